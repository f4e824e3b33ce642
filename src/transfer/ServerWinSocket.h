#pragma once

#include "CustomWinSocket.h"

#include <QTimer>
#include <chrono>
#include <functional>

class QSocketNotifier;

namespace transfer {

// The listening socket: TCP/IPv4 on every local interface. It takes every waiting connection
// request and hands the new descriptor on; when the system refuses one (out of descriptors,
// say), it reports the error and tries again after a short pause.
class TServerWinSocket : public TCustomWinSocket {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds AcceptRetryPause{100};

    explicit TServerWinSocket(QObject* parent = nullptr);
    ~TServerWinSocket() override;

    // Binds 0.0.0.0:port and listens, or raises the error and stays closed.
    void listen(quint16 port);
    void close();
    bool isListening() const { return m_descriptor >= 0; }
    quint16 localPort() const;

    // Runs for each accepted connection with its non-blocking descriptor, which it then owns.
    std::function<void(int descriptor)> onAccepted;

    // How many accept failures there have been, reported or not.
    int acceptFailures() const { return m_acceptFailures; }

    // The listening side carries no text of its own.
    int SendText(const QByteArray& text) override;
    QByteArray ReceiveText() override;

private:
    void acceptWaiting();
    void acceptFailed(int code);

    int m_descriptor = -1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_retry;
    // While the error box of one accept failure is open, further failures show none.
    bool m_failureShown = false;
    int m_acceptFailures = 0;
};

} // namespace transfer
