/*
 * Keeps the set bytes beside their decoded text, so that bytes() can return them exactly while the
 * field still shows that text.
 */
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
    m_bytesAsText = QString::fromLocal8Bit(bytes);
    setText(m_bytesAsText);
}

void HostEdit::focusMoved(QWidget* from, QWidget* to) {
    if (from == this && to != nullptr && to->window() == window())
        Q_EMIT left();
}
