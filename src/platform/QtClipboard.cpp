/*
 * Reads and sets the clipboard through QClipboard, as bytes. A read looks at the mime data at
 * once, but its outcome, textRead or noText, goes out through the event loop, so a caller is not
 * answered before requestText() has returned.
 */
#include "QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace platform {

namespace {

const QString plainText = QStringLiteral("text/plain");
// A type that names its character set is taken as the owner's bytes, unchanged.
const QString plainTextWithCharset = QStringLiteral("text/plain;charset=utf-8");

} // namespace

bool QtClipboard::requestText() {
    if (hasText()) {
        // The text is captured now: a change of the clipboard before the event loop runs does not
        // alter the answer.
        QMetaObject::invokeMethod(
            this, [this, text = text()] { Q_EMIT textRead(text); }, Qt::QueuedConnection);
    } else {
        QMetaObject::invokeMethod(this, &Clipboard::noText, Qt::QueuedConnection);
    }
    return true;
}

QString QtClipboard::description() const {
    return QStringLiteral("the toolkit's clipboard (%1)").arg(QGuiApplication::platformName());
}

bool QtClipboard::hasText() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data != nullptr && (data->hasFormat(plainText) || data->hasFormat(plainTextWithCharset));
}

QByteArray QtClipboard::text() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr)
        return {};
    QByteArray bytes = data->hasFormat(plainTextWithCharset) ? data->data(plainTextWithCharset)
                                                             : data->data(plainText);
    // The text ends at its first NUL: "ab\0cd" is read as "ab".
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return bytes;
}

bool QtClipboard::setText(const QByteArray& text, std::optional<charset::CodePage>) {
    auto* data = new QMimeData;
    // setData keeps the bytes; setText would pass them through UTF-8 decoding.
    data->setData(plainText, text);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(data);
    // The clipboard owns `data` from setMimeData() on; the pointer is only compared here, to tell
    // whether the clipboard now holds it.
    return clipboard->mimeData() == data;
}

} // namespace platform
