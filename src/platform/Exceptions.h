#pragma once

#include <QByteArray>
#include <exception>
#include <utility>

namespace platform {

// Every error the program raises carries its message as bytes in the locale's 8-bit
// encoding: that is what the error box shows and what the messages quote (file lines,
// host names) without any conversion.
class Exception : public std::exception {
public:
    explicit Exception(QByteArray message)
        : m_message(std::move(message)) {}
    const QByteArray& Message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_message.constData(); }

private:
    QByteArray m_message;
};

#define LEMORA_EXCEPTION_CLASS(Name, Base)                                                         \
    class Name : public Base {                                                                     \
    public:                                                                                        \
        using Base::Base;                                                                          \
    }

LEMORA_EXCEPTION_CLASS(EConvertError, Exception);
LEMORA_EXCEPTION_CLASS(EStringListError, Exception);
LEMORA_EXCEPTION_CLASS(EStreamError, Exception);
LEMORA_EXCEPTION_CLASS(EFOpenError, EStreamError);
LEMORA_EXCEPTION_CLASS(EFCreateError, EStreamError);
LEMORA_EXCEPTION_CLASS(EWriteError, EStreamError);
LEMORA_EXCEPTION_CLASS(ESocketError, Exception);
LEMORA_EXCEPTION_CLASS(EClipboardException, Exception);

#undef LEMORA_EXCEPTION_CLASS

} // namespace platform
