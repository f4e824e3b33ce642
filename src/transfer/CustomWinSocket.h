#pragma once

#include <QByteArray>
#include <QObject>

namespace transfer {

// One connection, as the window's handlers see it.
class TCustomWinSocket : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Hands the bytes to the connection; gives how many it took (0 when it takes none).
    virtual int SendText(const QByteArray& text) = 0;
    // The bytes that arrived and have not been taken yet.
    virtual QByteArray ReceiveText() = 0;
};

} // namespace transfer
