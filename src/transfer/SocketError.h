#pragma once

#include <QByteArray>
#include <QMetaType>

namespace transfer {

// The port both ends of a transfer use.
constexpr quint16 transferPort = 9999;

// A socket operation that failed, with the system's own error number.
struct SocketError {
    enum class Operation {
        Create,     // no socket could be had: "ソケットが作成できません"
        Lookup,     // code is the resolver's EAI_ value
        NoHost,     // the host is empty, so nothing could be looked up; code is 0
        Connect,    // immediate or asynchronous refusal of the connect request
        Send,       // a write of a made connection failed
        Receive,    // a read failed
        Disconnect, // a made connection was lost (reset, timed out)
        Accept,     // the listener could not take a waiting request
        Bind,
        Listen,
    };

    Operation operation = Operation::Connect;
    int code = 0;

    // The system's description of the number, without trailing blanks and full stops.
    QByteArray description() const;
    // The message the error box shows for this failure: "Windows ソケットエラー： %s (%d)
    // [API '%s']" for one raised at once (bind, listen, connect, lookup, recv),
    // "非同期ソケットエラー %d" for one carried by an event (accept, send, disconnect),
    // "ソケットが作成できません" when no socket could be had and "アドレスが指定されていません"
    // for an empty host.
    QByteArray message() const;

    friend bool operator==(const SocketError&, const SocketError&) = default;
};

} // namespace transfer

Q_DECLARE_METATYPE(transfer::SocketError)
