#pragma once

#include <QObject>

class QSocketNotifier;

// A TCP listener on every local IPv4 address with the system's longest queue, as plain as a
// Qt program can have one: a socket and a notifier, no Qt Network. Reports each connection it
// takes; the receiver owns the descriptor from then on.
class PortListener : public QObject {
    Q_OBJECT

public:
    // Throws std::runtime_error when the port cannot be taken.
    explicit PortListener(quint16 port, QObject* parent = nullptr);
    ~PortListener() override;

Q_SIGNALS:
    void accepted(int descriptor);

private:
    void acceptWaiting();

    int m_descriptor = -1;
    QSocketNotifier* m_notifier = nullptr;
};
