// The one bound on what peers hold across the raw port and the link port, with real sockets
// and real TLS on loopback, in a network namespace of the test's own.
#include "PrivateNetwork.h"
#include "core/HeldBudget.h"
#include "core/LinkPort.h"
#include "link/FrameReader.h"
#include "link/IdentityFile.h"
#include "link/LinkConfiguration.h"
#include "transfer/Listener.h"

#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int waitMs = 20000;
constexpr qsizetype mib = 1024 * 1024;
const QHostAddress loopback(QHostAddress::LocalHost);

} // namespace

class TestHeldBudget : public QObject {
    Q_OBJECT
public:
    explicit TestHeldBudget(bool isolated)
        : m_isolated(isolated) {}

private:
    bool m_isolated;
    QTemporaryDir m_folder;
    QTemporaryDir m_hoarderFolder;

private Q_SLOTS:
    void initTestCase() {
        if (!m_isolated)
            QSKIP("needs a network namespace of its own");
    }

    // A link peer holds a frame it never finishes; then a raw peer sends a text. Past the
    // bound the hoard goes, since its port holds the most, and the raw text lands whole;
    // within it, both stay.
    void aHoardOnTheLinkMakesRoomForARawText_data() {
        QTest::addColumn<qsizetype>("hoard");
        QTest::addColumn<bool>("hoardDropped");
        QTest::newRow("together past the bound") << 3 * mib << true;
        QTest::newRow("together within it") << 1 * mib << false;
    }
    void aHoardOnTheLinkMakesRoomForARawText() {
        QFETCH(qsizetype, hoard);
        QFETCH(bool, hoardDropped);
        transfer::Listener raw;
        raw.setPort(0);
        QVERIFY(!raw.listen().has_value());
        core::LinkPort link;
        link.setPort(0);
        link.open(m_folder.path(), false);
        QVERIFY2(link.isListening(), qPrintable(link.description()));
        core::HeldBudget budget(raw, link);
        budget.setBound(4 * mib);
        QList<QByteArray> landed;
        connect(&raw, &transfer::Listener::textReceived, this,
                [&landed](const QByteArray& text) { landed.append(text); });

        QSslSocket hoarder;
        hoarder.setSslConfiguration(peerlink::linkConfiguration(
            std::get<peerlink::Identity>(peerlink::identityFile::load(m_hoarderFolder.path()))));
        QSignalSpy encrypted(&hoarder, &QSslSocket::encrypted);
        hoarder.connectToHostEncrypted(loopback.toString(), link.localPort());
        QVERIFY(encrypted.wait(waitMs));
        hoarder.write(peerlink::frameHeader(8 * mib) + QByteArray(hoard, 'h'));
        QTRY_COMPARE_WITH_TIMEOUT(link.heldBytes(), hoard, waitMs);

        const QByteArray text(2 * mib, 't');
        QTcpSocket sender;
        sender.connectToHost(loopback, raw.localPort());
        QVERIFY(sender.waitForConnected(waitMs));
        sender.write(text);
        QTRY_COMPARE_WITH_TIMEOUT(landed.size(), 1, waitMs);
        QCOMPARE(landed.front(), text);
        QVERIFY(budget.heldBytes() <= 4 * mib);
        QCOMPARE(link.heldBytes(), hoardDropped ? 0 : hoard);
        if (hoardDropped)
            QTRY_COMPARE_WITH_TIMEOUT(hoarder.state(), QAbstractSocket::UnconnectedState, waitMs);
        else
            QCOMPARE(hoarder.state(), QAbstractSocket::ConnectedState);
    }
};

int main(int argc, char** argv) {
    return RunInPrivateNetwork<TestHeldBudget>(argc, argv);
}

#include "tst_heldbudget.moc"
