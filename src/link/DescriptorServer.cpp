#include "DescriptorServer.h"

#include <utility>

namespace peerlink {

DescriptorServer::DescriptorServer(Take take, QObject* parent)
    : QTcpServer(parent)
    , m_take(std::move(take)) {}

void DescriptorServer::incomingConnection(qintptr descriptor) {
    m_take(descriptor);
}

} // namespace peerlink
