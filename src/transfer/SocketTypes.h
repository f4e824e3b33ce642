#pragma once

#include <QtGlobal>
#include <functional>

class QObject;

namespace transfer {

class TCustomWinSocket;

// The port both ends of a transfer use.
constexpr quint16 TRANSFER_PORT = 9999;

enum class TErrorEvent {
    eeGeneral,
    eeSend,
    eeReceive,
    eeConnect,
    eeDisconnect,
    eeAccept,
    eeLookup
};

// A handler that sets ErrorCode to 0 declares the error handled: nothing is raised.
using TSocketErrorEvent = std::function<void(QObject* Sender, TCustomWinSocket* Socket,
                                             TErrorEvent ErrorEvent, int& ErrorCode)>;
using TSocketNotifyEvent = std::function<void(QObject* Sender, TCustomWinSocket* Socket)>;

} // namespace transfer
