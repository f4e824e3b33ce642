#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <optional>

class QSocketNotifier;
class QTimer;

namespace peerlink {

// A listening TCP/IPv4 socket on every local interface that hands each accepted connection
// on as its bare descriptor with the address it comes from, so that its owner decides
// whether to take it before anything is made for it. Connections are taken a batch at a turn
// of the event loop, so that a flood of them cannot hold up the peers already connected; when
// the system has no descriptor to give, accepting pauses for a moment, silently.
class DescriptorServer : public QObject {
    Q_OBJECT
public:
    static constexpr int acceptBatch = 64;
    static constexpr std::chrono::milliseconds retryPause{100};

    // The descriptor is the taker's to close; the address is in host order.
    using Take = std::function<void(int descriptor, quint32 address)>;
    explicit DescriptorServer(Take take, QObject* parent = nullptr);
    ~DescriptorServer() override;

    // Binds 0.0.0.0:port (0: one the system chooses) and listens, or gives the system's error
    // number.
    std::optional<int> listen(quint16 port);
    void close();
    bool isListening() const { return m_descriptor >= 0; }
    quint16 port() const;

private:
    void acceptWaiting();

    Take m_take;
    int m_descriptor = -1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_retry;
};

} // namespace peerlink
