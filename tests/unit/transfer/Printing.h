/*
 * Gives QTest readable text for a SocketError; the result is allocated with qstrdup() because
 * QTest releases it with delete[].
 */
#pragma once

#include "transfer/SocketError.h"

#include <QByteArray>
#include <QtGlobal>

namespace transfer {

// How QCOMPARE shows a socket error that differs.
inline char* toString(const SocketError& error) {
    // Indexed by the operation's numeric value, so the order must follow the enum.
    constexpr const char* operations[] = {"Create",  "Lookup",     "NoHost", "Connect", "Send",
                                          "Receive", "Disconnect", "Accept", "Bind",    "Listen"};
    return qstrdup(QByteArray(operations[static_cast<int>(error.operation)]) + " " +
                   QByteArray::number(error.code) + " (" + error.description() + ")");
}

} // namespace transfer
