/*
 * Checks the free functions that socket error texts are built from: one trims a system
 * description, two build the Japanese sentences, and two fetch texts from the C library and the
 * resolver. Trimming and sentence building are checked with fixed strings. The fetched texts are
 * compared with the library's own answer, trimmed the same way, so those checks do not depend on
 * its wording.
 */
#include "transfer/SocketErrors.h"

#include <QTest>
#include <cerrno>
#include <cstring>
#include <netdb.h>

using namespace transfer;

class TestSocketErrors : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void trimmedDescription_data() {
        QTest::addColumn<QByteArray>("description");
        QTest::addColumn<QByteArray>("trimmed");
        QTest::newRow("plain") << QByteArray("Connection refused")
                               << QByteArray("Connection refused");
        QTest::newRow("full stop") << QByteArray("Bad address.") << QByteArray("Bad address");
        // Full stops and blanks go in whatever order they come: line end, space and full stop are
        // all taken here.
        QTest::newRow("full stop, space and line end")
            << QByteArray("No route to host. \r\n") << QByteArray("No route to host");
        // Seven bytes go from the end, one after another, until the x stops the cut.
        QTest::newRow("several, mixed") << QByteArray("x.. .\t. ") << QByteArray("x");
        QTest::newRow("inside untouched") << QByteArray("a. b\tc") << QByteArray("a. b\tc");
        QTest::newRow("leading untouched") << QByteArray(" .x") << QByteArray(" .x");
        QTest::newRow("delete character") << QByteArray("x\x7f") << QByteArray("x");
        // Every byte of these UTF-8 characters is 0x80 or above. Compared as signed char they
        // would be negative and be cut as control bytes.
        QTest::newRow("multi-byte character at the end")
            << QByteArray("接続が拒否されました") << QByteArray("接続が拒否されました");
        // With nothing to stop at, the cut must end at the start of the text and give an empty
        // result.
        QTest::newRow("only removable") << QByteArray(" .\r\n") << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void trimmedDescription() {
        QFETCH(QByteArray, description);
        QFETCH(QByteArray, trimmed);
        QCOMPARE(TrimmedErrorDescription(description), trimmed);
    }

    void socketErrorMessage_data() {
        QTest::addColumn<QByteArray>("description");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("operation");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("bind") << QByteArray("Address already in use") << 98 << QByteArray("bind")
                              << QByteArray("Windows ソケットエラー： Address already in use (98) "
                                            "[API 'bind']");
        // The spaces on both sides of the description stay when it is empty, hence the two spaces
        // before the bracket.
        QTest::newRow("no description") << QByteArray() << 1110 << QByteArray("listen")
                                        << QByteArray("Windows ソケットエラー：  (1110) [API "
                                                      "'listen']");
        QTest::newRow("resolver number")
            << QByteArray("Name or service not known") << -2 << QByteArray("ASync Lookup")
            << QByteArray("Windows ソケットエラー： Name or service not known (-2) [API 'ASync "
                          "Lookup']");
    }
    void socketErrorMessage() {
        QFETCH(QByteArray, description);
        QFETCH(int, code);
        QFETCH(QByteArray, operation);
        QFETCH(QByteArray, message);
        // The operation is passed as a C string; constData() stays valid because the fetched
        // QByteArray lives until the method ends.
        QCOMPARE(SocketErrorMessage(description, code, operation.constData()), message);
    }

    void asyncSocketErrorMessage() {
        // This form takes no description, so a number such as 10061, whatever system it comes
        // from, is simply printed.
        QCOMPARE(AsyncSocketErrorMessage(10061), QByteArray("非同期ソケットエラー 10061"));
        QCOMPARE(AsyncSocketErrorMessage(24), QByteArray("非同期ソケットエラー 24"));
    }

    // The system's own descriptions come through, by whichever strerror_r the C library has.
    void systemDescriptions() {
        QCOMPARE(SystemErrorText(ECONNREFUSED),
                 TrimmedErrorDescription(std::strerror(ECONNREFUSED)));
        // Resolver numbers have their own table, so gai_strerror and not strerror is the measure
        // here.
        QCOMPARE(ResolverErrorText(EAI_NONAME), TrimmedErrorDescription(gai_strerror(EAI_NONAME)));
    }
};

QTEST_APPLESS_MAIN(TestSocketErrors)
#include "tst_socketerrors.moc"
