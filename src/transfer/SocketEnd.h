#pragma once

// How sockets are read from and ended: the outgoing connection's, and those of the listener's
// peers when the program closes them.

namespace transfer {

// How a connection ended, as discardIncoming() tells it; else the error number.
constexpr int stillOpen = 0;
constexpr int endOfStream = -1;

// The connecting side never reads what may arrive; it only must not pile up.
int discardIncoming(int descriptor);
// The peer reads every byte the system has taken, then the end of the stream. Bytes that came
// from the peer and were not read would turn the close into a reset: they are taken off first.
void closeOrderly(int descriptor);
// Ends a connection over a text that could not be written whole: the peer must not take what
// it has of it for a whole text.
void closeWithReset(int descriptor);

} // namespace transfer
