#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <netinet/in.h>
#include <optional>

class QSocketNotifier;

// A name server on 127.0.0.1:53 of the test's own network (see UsePrivateResolver). Names it
// was given an address for are answered with it, names it holds wait for the test to answer,
// and every other name does not exist.
class NameServer : public QObject {
public:
    struct Query {
        QByteArray packet;
        sockaddr_in from;
        QByteArray name;
    };

    NameServer();
    ~NameServer() override;
    bool isUp() const { return m_descriptor >= 0; }

    void resolve(const QByteArray& name, in_addr address) { m_addresses.insert(name, address); }
    void hold(const QByteArray& name) { m_held.insert(name); }

    // The queries held so far and not yet answered, in the order they came.
    QList<Query> waiting() const { return m_waiting; }
    // Answers a held query with the address, or that the name does not exist.
    void answer(const Query& query, std::optional<in_addr> address);
    // Whether the resolver asked anything a second time: it waited in vain for an answer.
    bool askedAgain() const { return m_askedAgain; }

private:
    void readQueries();

    int m_descriptor = -1;
    QSocketNotifier* m_notifier = nullptr;
    QMap<QByteArray, in_addr> m_addresses;
    QSet<QByteArray> m_held;
    QList<Query> m_waiting;
    QSet<QByteArray> m_seen;
    bool m_askedAgain = false;
};
