#include "SocketError.h"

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
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F || c == '.';
}

QByteArray withoutTrailingJunk(const char* text) {
    const QByteArray description(text);
    qsizetype end = description.size();
    while (end > 0 && isTrailingJunk(description[end - 1]))
        --end;
    return description.left(end);
}

QByteArray raisedAtOnce(const SocketError& error, const char* operation) {
    return QByteArrayLiteral("Windows ソケットエラー： ") + error.description() + " (" +
           QByteArray::number(error.code) + ") [API '" + operation + "']";
}

} // namespace

QByteArray SocketError::description() const {
    // An empty host was never handed to the resolver, which has no text for it.
    if (operation == Operation::NoHost)
        return {};
    if (operation == Operation::Lookup)
        return withoutTrailingJunk(gai_strerror(code));
    std::array<char, 256> buffer{};
    return withoutTrailingJunk(
        strerrorResult(strerror_r(code, buffer.data(), buffer.size()), buffer.data()));
}

QByteArray SocketError::message() const {
    switch (operation) {
    case Operation::Create:
        return QByteArrayLiteral("ソケットが作成できません");
    case Operation::NoHost:
        return QByteArrayLiteral("アドレスが指定されていません");
    case Operation::Lookup:
        return raisedAtOnce(*this, "ASync Lookup");
    case Operation::Connect:
        return raisedAtOnce(*this, "connect");
    case Operation::Receive:
        return raisedAtOnce(*this, "recv");
    case Operation::Bind:
        return raisedAtOnce(*this, "bind");
    case Operation::Listen:
        return raisedAtOnce(*this, "listen");
    case Operation::Send:
    case Operation::Disconnect:
    case Operation::Accept:
        break;
    }
    return QByteArrayLiteral("非同期ソケットエラー ") + QByteArray::number(code);
}

} // namespace transfer
