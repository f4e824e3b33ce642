#include "HostEdit.h"

#include <QApplication>
#include <limits>

HostEdit::HostEdit(QWidget* parent)
    : QLineEdit(parent) {
    // QLineEdit's default limit of 32767 characters would cut a longer host, and bytes() would
    // then take it for edited.
    setMaxLength(std::numeric_limits<int>::max());
    connect(qApp, &QApplication::focusChanged, this, &HostEdit::focusMoved);
}

QByteArray HostEdit::bytes() const {
    const QString current = text();
    if (current == m_bytesAsText)
        return m_bytes;
    return current.toLocal8Bit();
}

void HostEdit::setBytes(const QByteArray& bytes) {
    m_bytes = bytes;
    m_bytesAsText = textOf(bytes);
    setText(m_bytesAsText);
}

QString HostEdit::textOf(const QByteArray& bytes) {
    return QString::fromLocal8Bit(bytes);
}

void HostEdit::focusMoved(QWidget* from, QWidget* to) {
    if (from == this && to != nullptr && to->window() == window())
        Q_EMIT left();
}
