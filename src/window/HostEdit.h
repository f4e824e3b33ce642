#pragma once

#include <QByteArray>
#include <QLineEdit>

// The destination host field. Its text is bytes in the locale's 8-bit encoding: bytes that
// were set and not edited since come back exactly as they were, also where they are not valid
// text, so a host read from the settings file is written back unchanged.
class HostEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit HostEdit(QWidget* parent = nullptr);

    QByteArray bytes() const;
    void setBytes(const QByteArray& bytes);
    // How a host's bytes show, here and wherever the host is shown: what is not valid text
    // shows replaced.
    static QString textOf(const QByteArray& bytes);

Q_SIGNALS:
    // The focus moved from this field to another control of its window. The window losing
    // activation or a popup opening is no exit: the user has not left the field.
    void left();

private:
    void focusMoved(QWidget* from, QWidget* to);

    QByteArray m_bytes;
    QString m_bytesAsText;
};
