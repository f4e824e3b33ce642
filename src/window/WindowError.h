#pragma once

#include <QByteArray>
#include <stdexcept>

// A failure of one of the window's own steps, carrying the message the error box shows as
// bytes in the locale's 8-bit encoding.
class WindowError : public std::runtime_error {
public:
    explicit WindowError(const QByteArray& message)
        : std::runtime_error(message.toStdString()) {}
};
