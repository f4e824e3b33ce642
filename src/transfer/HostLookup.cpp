/*
 * Resolves host names to IPv4 addresses on a detached thread and passes each result to the
 * receiver's event loop. lookUp() starts the thread or, while one runs, leaves the host in next,
 * which run() takes up after posting its current result. The mutex guards this shared state but is
 * not held during the resolver call, so neither lookUp() nor the destructor waits for a name
 * server.
 */
#include "HostLookup.h"

#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>

namespace transfer {

namespace {

LookupResult resolve(const QByteArray& host) {
    // The resolver would read only up to the NUL: that would be another host.
    if (host.contains('\0'))
        return {EAI_NONAME, {}};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    const int code = ::getaddrinfo(host.constData(), nullptr, &hints, &results);
    if (code != 0)
        return {code, {}};
    LookupResult result;
    for (const addrinfo* entry = results; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in address;
            std::memcpy(&address, entry->ai_addr, sizeof address);
            const PeerAddress each(ntohl(address.sin_addr.s_addr));
            if (!result.addresses.contains(each))
                result.addresses.append(each);
        }
    }
    ::freeaddrinfo(results);
    // Keeps code 0 tied to at least one address, even if the resolver succeeds without a usable
    // entry.
    if (result.addresses.isEmpty())
        result.code = EAI_NONAME;
    return result;
}

} // namespace

OutgoingConnection::Lookup::Lookup(QObject* receiver, Done done)
    : m_shared(std::make_shared<Shared>(receiver, std::move(done))) {}

// The receiver must still exist here: until the null is set under the mutex, the thread may post
// to it.
OutgoingConnection::Lookup::~Lookup() {
    const std::lock_guard lock(m_shared->mutex);
    m_shared->receiver = nullptr;
}

void OutgoingConnection::Lookup::lookUp(const QByteArray& host) {
    const std::lock_guard lock(m_shared->mutex);
    // With A under way, asking for B and then C leaves only C in next; asking for A again clears
    // it.
    if (m_shared->running) {
        if (m_shared->underWay == host)
            m_shared->next.reset();
        else
            m_shared->next = host;
        return;
    }
    m_shared->running = true;
    m_shared->underWay = host;
    try {
        // The thread's own shared_ptr keeps Shared alive after the Lookup is gone.
        std::thread([shared = m_shared] { run(*shared); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had now: the lookup fails as the resolver does when it is short
        // of resources, still as a later event.
        m_shared->running = false;
        m_shared->post(host, LookupResult{EAI_AGAIN, {}});
    }
}

void OutgoingConnection::Lookup::Shared::post(const QByteArray& host, const LookupResult& result) {
    if (receiver != nullptr)
        QMetaObject::invokeMethod(
            receiver, [done = done, host, result] { done(host, result); }, Qt::QueuedConnection);
}

void OutgoingConnection::Lookup::run(Shared& shared) {
    // Read without the mutex: it was set before the thread started, and only this thread changes
    // it while running is true.
    QByteArray host = shared.underWay;
    for (;;) {
        const LookupResult result = resolve(host);
        const std::lock_guard lock(shared.mutex);
        shared.post(host, result);
        // Checking next and clearing running under one lock means a concurrent lookUp() either
        // leaves its host in time or starts a new thread.
        if (!shared.next || shared.receiver == nullptr) {
            shared.running = false;
            return;
        }
        host = *std::exchange(shared.next, std::nullopt);
        shared.underWay = host;
    }
}

} // namespace transfer
