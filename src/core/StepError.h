#pragma once

#include <QByteArray>
#include <stdexcept>

namespace core {

// A failure of one of the program's own steps (opening the connection or the listener),
// carrying the message the error box shows as bytes in the locale's 8-bit encoding.
class StepError : public std::runtime_error {
public:
    explicit StepError(const QByteArray& message)
        : std::runtime_error(message.toStdString()) {}
};

} // namespace core
