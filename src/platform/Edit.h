#pragma once

#include "Form.h"

#include <QByteArray>
#include <QLineEdit>

namespace platform {

// A one-line edit whose text is bytes in the locale's 8-bit encoding. Bytes that were set
// and not edited since come back exactly as they were, also where they are not valid text.
class TEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TEdit(QWidget* parent = nullptr);

    QByteArray Text() const;
    void SetText(const QByteArray& text);

    // Runs when the focus moves from this field to another control of its window; the window
    // losing activation or a popup opening is not an exit.
    TNotifyEvent OnExit;

private:
    void focusMoved(QWidget* from, QWidget* to);

    QByteArray m_bytes;
    QString m_bytesAsText;
};

} // namespace platform
