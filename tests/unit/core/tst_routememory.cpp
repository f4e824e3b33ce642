#include "core/RouteMemory.h"

#include <QTest>

using core::RouteMemory;
using Kind = peerlink::LinkError::Kind;
using Way = RouteMemory::Way;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Way)

namespace {

const transfer::PeerAddress peer(0xc0000207);
const transfer::PeerAddress other(0xc0000208);
const RouteMemory::Clock::time_point start{1h};

} // namespace

// What each link attempt tells of an address, and when a raw one is looked at again.
class TestRouteMemory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void anUnknownAddressTriesTheLink() {
        const RouteMemory memory;
        QCOMPARE(memory.way(peer), Way::Unknown);
        QVERIFY(memory.triesLink(peer, start));
    }

    void eachFailureTellsWhatItFound_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<Way>("found");
        // Asked again at once: its Lemora may be starting.
        QTest::newRow("refused") << Kind::Refused << Way::Unknown;
        QTest::newRow("unreachable") << Kind::Unreachable << Way::Unknown;
        QTest::newRow("no answer") << Kind::NoAnswer << Way::Raw;
        QTest::newRow("not a link") << Kind::NotALink << Way::Raw;
        // A Lemora answered in each of these: it is still one.
        QTest::newRow("another certificate") << Kind::WrongCertificate << Way::Link;
        QTest::newRow("lost") << Kind::Lost << Way::Link;
        QTest::newRow("cut") << Kind::Cut << Way::Link;
    }
    void eachFailureTellsWhatItFound() {
        QFETCH(Kind, kind);
        QFETCH(Way, found);
        RouteMemory memory;
        memory.linked(peer);
        memory.failed(peer, kind, start);
        QCOMPARE(memory.way(peer), found);
        QCOMPARE(memory.triesLink(peer, start + 1s), found != Way::Raw);
        QCOMPARE(memory.way(other), Way::Unknown);
    }

    // A computer that installs Lemora later is found once the raw address is looked at again,
    // and a link found replaces the raw finding at once.
    void aRawAddressIsTriedAgainAfterAWhile() {
        RouteMemory memory;
        memory.failed(peer, Kind::NotALink, start);
        QVERIFY(!memory.triesLink(peer, start + RouteMemory::recheck - 1ms));
        QVERIFY(memory.triesLink(peer, start + RouteMemory::recheck));
        // Found raw again: the while starts anew.
        memory.failed(peer, Kind::NoAnswer, start + RouteMemory::recheck);
        QVERIFY(!memory.triesLink(peer, start + RouteMemory::recheck + 1min));
        memory.linked(peer);
        QVERIFY(memory.triesLink(peer, start + RouteMemory::recheck + 1min));
        QCOMPARE(memory.way(peer), Way::Link);
    }

    void pastItsBoundTheMemoryStartsAfresh() {
        RouteMemory memory;
        for (quint32 i = 0; i < RouteMemory::bound; ++i)
            memory.failed(transfer::PeerAddress(i + 1), Kind::NotALink, start);
        QCOMPARE(memory.way(transfer::PeerAddress(1)), Way::Raw);
        memory.failed(peer, Kind::NotALink, start);
        QCOMPARE(memory.way(peer), Way::Raw);
        QCOMPARE(memory.way(transfer::PeerAddress(1)), Way::Unknown);
    }
};

QTEST_GUILESS_MAIN(TestRouteMemory)
#include "tst_routememory.moc"
