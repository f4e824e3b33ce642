#pragma once

#include "OutgoingConnection.h"
#include "PeerAddress.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace transfer {

// What a lookup found.
struct LookupResult {
    int code = 0; // 0, or the resolver's EAI_ value
    // Every IPv4 address the host has, the one connected to first; never empty when the code
    // is 0.
    QList<PeerAddress> addresses;
};

// Host lookups, one at a time, on a thread of their own. Nothing ever waits for one: the
// connection's destruction leaves a lookup under way to run on to its end, its result then
// finding no receiver. A lookup asked for while one is under way waits for it, and only the
// latest one asked for runs next (none, when it is the host under way): a name server that
// never answers holds one thread, however often the connection is opened.
class OutgoingConnection::Lookup {
public:
    // `done` runs on the receiver's thread, from the event loop, with the host looked up.
    using Done = std::function<void(const QByteArray& host, const LookupResult&)>;

    Lookup(QObject* receiver, Done done);
    ~Lookup();
    Lookup(const Lookup&) = delete;
    Lookup& operator=(const Lookup&) = delete;

    void lookUp(const QByteArray& host);

private:
    // Shared by the lookup's thread and its owner, who may be gone by the time it ends.
    struct Shared {
        Shared(QObject* r, Done d)
            : receiver(r)
            , done(std::move(d)) {}
        // Called with the mutex held, so that the receiver cannot go in between.
        void post(const QByteArray& host, const LookupResult& result);

        std::mutex mutex;
        QObject* receiver;
        const Done done;
        bool running = false;
        QByteArray underWay;
        std::optional<QByteArray> next;
    };

    // Looks up the host under way, then the next one asked for meanwhile, on the lookup's
    // thread.
    static void run(Shared& shared);

    std::shared_ptr<Shared> m_shared;
};

} // namespace transfer
