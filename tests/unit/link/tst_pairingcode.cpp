#include "link/PairingCode.h"

#include <QTest>

using peerlink::pairingCode;

class TestPairingCode : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The expected codes are base32 of SHA-256 of the two fingerprints, smaller first, as
    // Python's hashlib and base64 make them: both computers must agree across versions.
    void isTheSameOnBothSides_data() {
        QTest::addColumn<QByteArray>("mine");
        QTest::addColumn<QByteArray>("theirs");
        QTest::addColumn<QByteArray>("code");
        QTest::newRow("a's and b's")
            << QByteArray(64, 'a') << QByteArray(64, 'b') << QByteArray("7IG27P2D");
        QTest::newRow("digits and letters")
            << QByteArray("0123456789abcdef").repeated(4)
            << QByteArray("fedcba9876543210").repeated(4) << QByteArray("NVH76OXS");
    }
    void isTheSameOnBothSides() {
        QFETCH(QByteArray, mine);
        QFETCH(QByteArray, theirs);
        QFETCH(QByteArray, code);
        QCOMPARE(pairingCode(mine, theirs), code);
        QCOMPARE(pairingCode(theirs, mine), code);
    }

    void differsForAnotherCertificate() {
        const QByteArray mine(64, 'a');
        QVERIFY(pairingCode(mine, QByteArray(64, 'b')) != pairingCode(mine, QByteArray(64, 'c')));
        QVERIFY(pairingCode(mine, QByteArray(64, 'b')) !=
                pairingCode(QByteArray(64, 'c'), QByteArray(64, 'b')));
    }
};

QTEST_GUILESS_MAIN(TestPairingCode)
#include "tst_pairingcode.moc"
