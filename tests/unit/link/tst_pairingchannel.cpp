// A pairing between two ends of this library over real TLS on loopback, in a network namespace
// of the test's own: the asking end connects to a link listener, which hands the connection
// over to the asked end.
#include "PrivateNetwork.h"
#include "link/IdentityFile.h"
#include "link/LinkConfiguration.h"
#include "link/LinkListener.h"
#include "link/LinkSender.h"
#include "link/PairingChannel.h"

#include <QSignalSpy>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using peerlink::Identity;
using peerlink::LinkListener;
using peerlink::PairingChannel;
using Outcome = PairingChannel::Outcome;
using namespace std::chrono_literals;

namespace {

constexpr int waitMs = 20000;
const QHostAddress loopback(QHostAddress::LocalHost);

Identity newIdentity() {
    QTemporaryDir folder;
    return std::get<Identity>(peerlink::identityFile::load(folder.path()));
}

// How one end answers: confirm, refuse, or never.
enum class Answer { Confirm, Refuse, None };

// One end's pairing and what it told.
struct End {
    std::unique_ptr<PairingChannel> channel;
    QByteArray code;
    QByteArray agreed;
    std::optional<Outcome> outcome;

    void watch(Answer answer) {
        QObject::connect(channel.get(), &PairingChannel::ready,
                         [this, answer](const QByteArray& c) {
                             code = c;
                             if (answer == Answer::Confirm)
                                 channel->confirm();
                             else if (answer == Answer::Refuse)
                                 channel->refuse();
                         });
        QObject::connect(channel.get(), &PairingChannel::agreed,
                         [this](const QByteArray& fingerprint) { agreed = fingerprint; });
        QObject::connect(channel.get(), &PairingChannel::ended, [this](Outcome o) { outcome = o; });
    }
    bool over() const { return !agreed.isEmpty() || outcome.has_value(); }
};

} // namespace

Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(std::optional<Outcome>)

class TestPairingChannel : public QObject {
    Q_OBJECT
public:
    explicit TestPairingChannel(bool isolated)
        : m_isolated(isolated) {}

private Q_SLOTS:
    void initTestCase() {
        if (!m_isolated)
            QSKIP("no private network namespace could be had");
        m_asking = newIdentity();
        m_asked = newIdentity();
    }

    // Each end keeps the other's fingerprint only when both users confirmed, and both showed
    // the same code; any other answer, or none within the bound, keeps nothing on either. A
    // side that refuses is told nothing; the asking one refuses once the asked one shows the
    // code, as a user would.
    void bothConfirmOrNothingIsKept_data() {
        QTest::addColumn<Answer>("asking");
        QTest::addColumn<Answer>("asked");
        QTest::addColumn<std::optional<Outcome>>("askingOutcome");
        QTest::addColumn<std::optional<Outcome>>("askedOutcome");
        const std::optional<Outcome> none;
        const std::optional refused(Outcome::Refused);
        const std::optional timedOut(Outcome::TimedOut);
        QTest::newRow("both confirm") << Answer::Confirm << Answer::Confirm << none << none;
        QTest::newRow("the asked refuses") << Answer::Confirm << Answer::Refuse << refused << none;
        QTest::newRow("the asking refuses") << Answer::Refuse << Answer::Confirm << none << refused;
        QTest::newRow("the asked never answers")
            << Answer::Confirm << Answer::None << refused << timedOut;
        QTest::newRow("the asking never answers")
            << Answer::None << Answer::Confirm << timedOut << refused;
    }
    void bothConfirmOrNothingIsKept() {
        QFETCH(Answer, asking);
        QFETCH(Answer, asked);
        QFETCH(std::optional<Outcome>, askingOutcome);
        QFETCH(std::optional<Outcome>, askedOutcome);
        LinkListener listener(m_asked);
        listener.setPort(0);
        End askedEnd;
        listener.setPairingHandler([&](QSslSocket* socket) {
            askedEnd.channel = std::make_unique<PairingChannel>(m_asked);
            askedEnd.channel->setBound(askedOutcome == Outcome::TimedOut ? 300ms : 20s);
            askedEnd.watch(asked);
            askedEnd.channel->adopt(socket);
        });
        QVERIFY(!listener.listen().has_value());
        End askingEnd;
        askingEnd.channel = std::make_unique<PairingChannel>(m_asking);
        askingEnd.channel->setBound(askingOutcome == Outcome::TimedOut ? 300ms : 20s);
        askingEnd.watch(asking == Answer::Refuse ? Answer::None : asking);
        askingEnd.channel->open(loopback, listener.localPort());
        if (asking == Answer::Refuse) {
            QTRY_VERIFY_WITH_TIMEOUT(!askedEnd.code.isEmpty(), waitMs);
            askingEnd.channel->refuse();
        }

        QTRY_VERIFY_WITH_TIMEOUT(askingEnd.over() || asking == Answer::Refuse, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(askedEnd.over() || asked == Answer::Refuse, waitMs);
        QCOMPARE(askingEnd.code, askedEnd.code);
        QCOMPARE(askingEnd.code.size(), 8);
        QCOMPARE(askingEnd.outcome, askingOutcome);
        QCOMPARE(askedEnd.outcome, askedOutcome);
        const bool both = asking == Answer::Confirm && asked == Answer::Confirm;
        QCOMPARE(askingEnd.agreed, both ? m_asked.fingerprint() : QByteArray());
        QCOMPARE(askedEnd.agreed, both ? m_asking.fingerprint() : QByteArray());
        QCOMPARE(listener.peerCount(), 0);
    }

    // The asking end meets no pairing: nothing listens, or a listener that takes none, or a
    // peer that answers what is no answer.
    void whatIsNoPairingEndsIt_data() {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("nothing listens") << QStringLiteral("none") << Outcome::Failed;
        QTest::newRow("a listener that takes no pairing")
            << QStringLiteral("no handler") << Outcome::Refused;
        QTest::newRow("an answer that is no answer")
            << QStringLiteral("garbage") << Outcome::Refused;
    }
    void whatIsNoPairingEndsIt() {
        QFETCH(QString, peer);
        QFETCH(Outcome, outcome);
        LinkListener listener(m_asked);
        listener.setPort(0);
        std::unique_ptr<QSslSocket> held;
        if (peer == QStringLiteral("garbage")) {
            listener.setPairingHandler([&](QSslSocket* socket) {
                held.reset(socket);
                held->write("N");
            });
        }
        QVERIFY(!listener.listen().has_value());
        const quint16 port = listener.localPort();
        if (peer == QStringLiteral("none"))
            listener.close();
        End asking;
        asking.channel = std::make_unique<PairingChannel>(m_asking);
        asking.watch(Answer::Confirm);
        asking.channel->open(loopback, port);
        QTRY_VERIFY_WITH_TIMEOUT(asking.over(), waitMs);
        QCOMPARE(asking.outcome, std::optional(outcome));
        QVERIFY(asking.agreed.isEmpty());
    }

    // A link sender is no pairing: the listener still hears its texts, and a pairing asked of a
    // listener leaves its link peers alone.
    void linkAndPairingShareThePort() {
        LinkListener listener(m_asked);
        listener.setPort(0);
        int pairings = 0;
        std::unique_ptr<QSslSocket> held;
        listener.setPairingHandler([&](QSslSocket* socket) {
            ++pairings;
            held.reset(socket);
        });
        QList<QByteArray> texts;
        connect(&listener, &LinkListener::textReceived, this,
                [&](const QByteArray& text) { texts.append(text); });
        QVERIFY(!listener.listen().has_value());
        peerlink::LinkSender sender(m_asking);
        sender.open(loopback, listener.localPort());
        QVERIFY(sender.send("text"));
        QTRY_COMPARE_WITH_TIMEOUT(texts, QList<QByteArray>{"text"}, waitMs);
        End asking;
        asking.channel = std::make_unique<PairingChannel>(m_asking);
        asking.watch(Answer::None);
        asking.channel->open(loopback, listener.localPort());
        QTRY_VERIFY_WITH_TIMEOUT(!asking.code.isEmpty(), waitMs);
        QCOMPARE(pairings, 1);
        QVERIFY(sender.send("again"));
        QTRY_COMPARE_WITH_TIMEOUT(texts.size(), 2, waitMs);
    }

private:
    bool m_isolated;
    Identity m_asking;
    Identity m_asked;
};

int main(int argc, char** argv) {
    return RunInPrivateNetwork<TestPairingChannel>(argc, argv);
}

#include "tst_pairingchannel.moc"
