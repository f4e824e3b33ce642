#pragma once

#include "PortListener.h"

#include <QByteArray>
#include <QObject>

#include <map>
#include <memory>

class QSocketNotifier;

// The floor of receiving: the least a Qt program does to bring a peer's bytes into the
// clipboard. It looks for no end of a text: at every read event it puts everything the
// connection has brought so far into the clipboard, so the whole text is there as soon as its
// last byte has been read.
class FloorReceiver : public QObject {
    Q_OBJECT

public:
    explicit FloorReceiver(quint16 port, QObject* parent = nullptr);
    ~FloorReceiver() override;

private:
    struct Peer {
        int descriptor = -1;
        QSocketNotifier* notifier = nullptr;
        QByteArray text;
    };

    void take(int descriptor);
    void readFrom(int descriptor);
    void drop(int descriptor);

    PortListener m_listener;
    std::map<int, std::unique_ptr<Peer>> m_peers;
};
