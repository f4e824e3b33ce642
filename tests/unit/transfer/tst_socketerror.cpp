/*
 * Checks the two texts a SocketError, built from an operation and an error number, gives:
 * message(), the full Japanese sentence, and description(), the system's text alone. Qt Test calls
 * each _data method first and then its partner once per row. The message rows hold fixed texts
 * with Linux numbers, while the description rows ask the C library at run time and so hold for
 * other wordings too.
 */
#include "transfer/SocketError.h"

#include <QTest>
#include <cerrno>
#include <cstring>
#include <netdb.h>

using transfer::SocketError;
using Operation = SocketError::Operation;

// Lets the enum be stored in a QVariant, which addColumn and QFETCH need. It must stand at global
// scope, before the first use in the class.
Q_DECLARE_METATYPE(SocketError::Operation)

class TestSocketError : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The operation picks the form of the sentence. Bind, Listen, Connect, Receive and Lookup give
    // text, number and API name; Accept, Send and Disconnect give the number alone; NoHost and
    // Create give a fixed sentence without a number.
    void message_data() {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("bind") << Operation::Bind << EADDRINUSE
                              << QByteArray("Windows ソケットエラー： Address already in use (98) "
                                            "[API 'bind']");
        QTest::newRow("listen") << Operation::Listen << EOPNOTSUPP
                                << QByteArray("Windows ソケットエラー： Operation not supported "
                                              "(95) [API 'listen']");
        QTest::newRow("connect, address not available")
            << Operation::Connect << EADDRNOTAVAIL
            << QByteArray("Windows ソケットエラー： Cannot assign requested address (99) [API "
                          "'connect']");
        QTest::newRow("recv") << Operation::Receive << EBADF
                              << QByteArray("Windows ソケットエラー： Bad file descriptor (9) "
                                            "[API 'recv']");
        // A lookup's number belongs to the resolver, not to errno, so its text comes from a
        // different table and its minus sign must survive.
        QTest::newRow("lookup, the resolver's number")
            << Operation::Lookup << EAI_NONAME
            << QByteArray("Windows ソケットエラー： Name or service not known (-2) [API 'ASync "
                          "Lookup']");
        QTest::newRow("empty host")
            << Operation::NoHost << 0 << QByteArray("アドレスが指定されていません");
        QTest::newRow("accept") << Operation::Accept << EMFILE
                                << QByteArray("非同期ソケットエラー 24");
        QTest::newRow("send") << Operation::Send << EPIPE << QByteArray("非同期ソケットエラー 32");
        QTest::newRow("disconnect")
            << Operation::Disconnect << ECONNRESET << QByteArray("非同期ソケットエラー 104");
        QTest::newRow("no socket")
            << Operation::Create << EMFILE << QByteArray("ソケットが作成できません");
        // A number the system has no text for still shows as the system words it.
        QTest::newRow("unknown number")
            << Operation::Connect << 4242
            << QByteArray("Windows ソケットエラー： Unknown error 4242 (4242) [API 'connect']");
    }
    void message() {
        QFETCH(Operation, operation);
        QFETCH(int, code);
        QFETCH(QByteArray, message);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE((SocketError{operation, code}.message()), message);
    }

    // The system's own texts, without what trails them: glibc's resolver texts and the
    // messages of other C libraries end in full stops or line ends.
    void descriptionIsTheSystemsText_data() {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("systemText");
        QTest::newRow("errno") << Operation::Connect << ECONNREFUSED
                               << QByteArray(std::strerror(ECONNREFUSED));
        QTest::newRow("resolver") << Operation::Lookup << EAI_AGAIN
                                  << QByteArray(gai_strerror(EAI_AGAIN));
        // message() hides the number for Create, yet description() must still give the errno text.
        QTest::newRow("errno of a failed socket()")
            << Operation::Create << ENFILE << QByteArray(std::strerror(ENFILE));
    }
    void descriptionIsTheSystemsText() {
        QFETCH(Operation, operation);
        QFETCH(int, code);
        QFETCH(QByteArray, systemText);
        const QByteArray description = SocketError{operation, code}.description();
        // An empty text would pass startsWith, and back() below needs at least one character.
        QVERIFY(!description.isEmpty());
        QVERIFY(systemText.startsWith(description));
        const QByteArray trailing = systemText.mid(description.size());
        // What was cut off may hold only blanks, control bytes, full stops or DEL: a system text
        // "Bad address.\n" described as "Bad address" leaves ".\n". The cast matters because a
        // signed char from 0x80 up is negative and would count as a control byte.
        for (const char c : trailing)
            QVERIFY(static_cast<unsigned char>(c) <= 0x20 || c == '.' || c == 0x7F);
        // The last byte kept must not be a removable one, which proves that the cut went far
        // enough.
        const char last = description.back();
        QVERIFY(static_cast<unsigned char>(last) > 0x20 && last != '.' && last != 0x7F);
    }

    void emptyHostHasNoSystemText() {
        QCOMPARE((SocketError{Operation::NoHost, 0}.description()), QByteArray());
    }
};

QTEST_APPLESS_MAIN(TestSocketError)
#include "tst_socketerror.moc"
