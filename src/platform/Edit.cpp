/*
 * Keeps the bytes last set beside their decoded text, so that Text() can return them unchanged,
 * and watches the application's focus for OnExit.
 */
#include "Edit.h"

#include "Application.h"

#include <QApplication>
#include <limits>

namespace platform {

TEdit::TEdit(QWidget* parent)
    : QLineEdit(parent) {
    // QLineEdit otherwise cuts text at 32767 characters.
    setMaxLength(std::numeric_limits<int>::max());
    connect(qApp, &QApplication::focusChanged, this, &TEdit::focusMoved);
}

QByteArray TEdit::Text() const {
    const QString current = text();
    // Compared by content, so an edit that was undone gives the original bytes again.
    if (current == m_bytesAsText)
        return m_bytes;
    return current.toLocal8Bit();
}

void TEdit::SetText(const QByteArray& text) {
    m_bytes = text;
    m_bytesAsText = QString::fromLocal8Bit(text);
    setText(m_bytesAsText);
}

void TEdit::focusMoved(QWidget* from, QWidget* to) {
    if (from != this || to == nullptr || to->window() != window())
        return;
    CallHandler([this] {
        if (OnExit)
            OnExit(this);
    });
}

} // namespace platform
