/*
 * Turns error numbers into the texts shown to the user and passes errors to a handler or to the
 * application's report. NotifyError comes first and gives back what the handler left; for a number
 * other than 0 the caller builds one of the two messages and hands it to ReportSocketError.
 */
#include "SocketErrors.h"

#include "platform/Application.h"
#include "platform/Exceptions.h"

#include <array>
#include <cstring>
#include <netdb.h>

namespace transfer {

namespace {

// glibc offers the GNU strerror_r, which gives the text; others the POSIX one, which fills
// the buffer and gives 0. Overloading on the result type takes whichever is there.
[[maybe_unused]] const char* strerrorResult(int result, const char* buffer) {
    return result == 0 ? buffer : "";
}
[[maybe_unused]] const char* strerrorResult(const char* text, const char*) {
    return text;
}

bool isTrailingJunk(char c) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control characters,
    // which would cut multi-byte text.
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F || c == '.';
}

} // namespace

QByteArray SystemErrorText(int code) {
    std::array<char, 256> buffer{};
    return TrimmedErrorDescription(
        QByteArray(strerrorResult(strerror_r(code, buffer.data(), buffer.size()), buffer.data())));
}

QByteArray ResolverErrorText(int code) {
    return TrimmedErrorDescription(gai_strerror(code));
}

QByteArray TrimmedErrorDescription(const QByteArray& description) {
    qsizetype end = description.size();
    // "Refused. \n" loses the newline, the space and the full stop and becomes "Refused"; a text
    // of such bytes alone becomes empty.
    while (end > 0 && isTrailingJunk(description[end - 1]))
        --end;
    return description.left(end);
}

QByteArray SocketErrorMessage(const QByteArray& description, int code, const char* operation) {
    return QByteArrayLiteral("Windows ソケットエラー： ") + description + " (" +
           QByteArray::number(code) + ") [API '" + operation + "']";
}

QByteArray AsyncSocketErrorMessage(int code) {
    return QByteArrayLiteral("非同期ソケットエラー ") + QByteArray::number(code);
}

int NotifyError(const TSocketErrorEvent& handler, QObject* sender, TCustomWinSocket* socket,
                TErrorEvent event, int code) {
    // With no handler the error stands, so the caller reports it.
    if (!handler)
        return code;
    try {
        // The handler gets this function's own copy of code by reference; setting it to 0 makes
        // the return value below 0.
        handler(sender, socket, event, code);
    } catch (...) {
        platform::ReportHandlerError(std::current_exception());
        return 0;
    }
    return code;
}

void ReportSocketError(const QByteArray& message) {
    platform::ReportHandlerError(std::make_exception_ptr(platform::ESocketError(message)));
}

} // namespace transfer
