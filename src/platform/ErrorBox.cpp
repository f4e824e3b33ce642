#include "ErrorBox.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

namespace platform {

namespace {

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

ErrorBox::ErrorBox(QString title, QObject* parent)
    : QObject(parent)
    , m_title(std::move(title)) {}

void ErrorBox::show(const QByteArray& message) {
    const QByteArray text = boxText(message);
    if (hook) {
        hook(m_title, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, m_title, QString::fromLocal8Bit(text), QMessageBox::Ok);
    // Left to guess, the box renders a message that looks like markup as HTML: a settings
    // line such as <img src=...> would load files.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void ErrorBox::showLater(const QByteArray& message, Kind kind) {
    if (kind != Kind::Single) {
        // One box of a kind waits or is open at a time: a failure that repeats while the user
        // has not yet answered the first adds nothing to read.
        if (m_open.contains(kind))
            return;
        m_open.insert(kind);
    }
    QTimer::singleShot(0, this, [this, message, kind] {
        show(message);
        m_open.remove(kind);
    });
}

QByteArray ErrorBox::boxText(const QByteArray& message) {
    if (message.isEmpty())
        return message;
    qsizetype lead = message.size() - 1;
    while (lead > 0 && isContinuationByte(message[lead]))
        --lead;
    if (static_cast<unsigned char>(message[lead]) > static_cast<unsigned char>('.'))
        return message + '.';
    return message;
}

QString ErrorBox::applicationTitle(const QString& executablePath) {
    QString name = QFileInfo(executablePath).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    return name.left(1) + name.mid(1).toLower();
}

} // namespace platform
