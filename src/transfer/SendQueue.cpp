#include "SendQueue.h"

#include <cerrno>
#include <sys/socket.h>

namespace transfer {

void SendQueue::push(const QByteArray& text) {
    if (text.isEmpty())
        return;
    if (m_waiting + text.size() > waitingBound) {
        // The text the peer already has a part of is finished: a cut text would read as a
        // different one.
        const bool frontBegun = m_frontWritten > 0;
        while (m_texts.size() > (frontBegun ? 1u : 0u)) {
            m_waiting -= m_texts.back().size();
            m_texts.pop_back();
        }
    }
    m_texts.push_back(text);
    // A text gathered piece by piece (the clipboard's incremental transfer) may hold twice its
    // size: waiting, it holds only its bytes, so that the bound is one of memory too.
    m_texts.back().squeeze();
    m_waiting += text.size();
}

int SendQueue::writeTo(int descriptor) {
    while (!m_texts.empty()) {
        const QByteArray& front = m_texts.front();
        const ssize_t sent = ::send(descriptor, front.constData() + m_frontWritten,
                                    front.size() - m_frontWritten, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            const int code = errno;
            if (code == EINTR)
                continue;
            return code == EAGAIN || code == EWOULDBLOCK ? 0 : code;
        }
        if (sent == 0)
            return 0;
        m_frontWritten += sent;
        m_waiting -= sent;
        if (m_frontWritten == front.size()) {
            m_texts.pop_front();
            m_frontWritten = 0;
        }
    }
    return 0;
}

} // namespace transfer
