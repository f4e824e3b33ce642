#pragma once

#include <QTcpServer>
#include <functional>

namespace peerlink {

// A TCP server that hands each accepted connection on as its bare descriptor, so that its
// owner decides whether to take it before anything is made for it.
class DescriptorServer : public QTcpServer {
    Q_OBJECT
public:
    using Take = std::function<void(qintptr descriptor)>;
    explicit DescriptorServer(Take take, QObject* parent = nullptr);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    Take m_take;
};

} // namespace peerlink
