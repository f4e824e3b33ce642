#pragma once

#include "SocketTypes.h"

#include <QByteArray>

namespace transfer {

// The error number of an empty Host, reported with the lookup kind.
constexpr int NO_ADDRESS_ERROR = 1110;

// The system's description of an error number, as the socket error message quotes it.
QByteArray SystemErrorText(int code);
// The resolver's description of one of its error numbers (the EAI_ values).
QByteArray ResolverErrorText(int code);

// A description without its trailing spaces, control characters and full stops.
QByteArray TrimmedErrorDescription(const QByteArray& description);

// "Windows ソケットエラー： %0:s (%1:d) [API '%2:s']": a socket operation failed at once.
QByteArray SocketErrorMessage(const QByteArray& description, int code, const char* operation);
// "非同期ソケットエラー %d": an error carried by an event that its handler left standing.
QByteArray AsyncSocketErrorMessage(int code);

// Calls an error handler of the window with the error number; gives back the number the
// handler left (0: handled). An error the handler raises is reported in its place and counts
// as handled, so that nothing unwinds into the socket code that called us.
int NotifyError(const TSocketErrorEvent& handler, QObject* sender, TCustomWinSocket* socket,
                TErrorEvent event, int code);

// Hands an error raised while a socket event is handled to the application's error report.
void ReportSocketError(const QByteArray& message);

} // namespace transfer
