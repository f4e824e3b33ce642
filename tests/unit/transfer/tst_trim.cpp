/*
 * Checks that trimmed() takes bytes from 0x00 to 0x20 off both ends of a byte string and leaves
 * everything else, including such bytes in the middle. Several inputs hold NUL or bytes from 0x80
 * up, so the way the literals are written matters.
 */
#include "transfer/Trim.h"

#include <QTest>

using transfer::trimmed;

class TestTrim : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void trim_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("result");
        QTest::newRow("spaces at both ends") << QByteArray("  abc  ") << QByteArray("abc");
        QTest::newRow("tab") << QByteArray("\tabc\t") << QByteArray("abc");
        QTest::newRow("CR LF at the end") << QByteArray("  abc\r\n") << QByteArray("abc");
        // The length is needed: without it QByteArray would stop at the first NUL and the input
        // would be empty.
        QTest::newRow("NUL at either end") << QByteArray("\0abc\0", 5) << QByteArray("abc");
        // The literal is split because a hex escape takes every hex digit that follows, so "\x20a"
        // would be one character.
        QTest::newRow("control bytes up to the space") << QByteArray("\x01\x1f\x20"
                                                                     "a\x1b\x0b")
                                                       << QByteArray("a");
        QTest::newRow("DEL is no blank") << QByteArray("\x7f"
                                                       "a\x7f")
                                         << QByteArray("\x7f"
                                                       "a\x7f");
        // The second byte, 0x40, lies above the space, so the pair stays while the plain space
        // after it goes.
        QTest::newRow("full-width space kept") << QByteArray("\x81\x40"
                                                             "abc\x81\x40 ")
                                               << QByteArray("\x81\x40"
                                                             "abc\x81\x40");
        // These fail if bytes are compared as signed char, where 0x80 and 0xff are negative.
        QTest::newRow("bytes from 0x80 kept") << QByteArray("\x80x\xff") << QByteArray("\x80x\xff");
        // Ten bytes lose one space at each end, leaving eight; the NUL inside must not end the
        // text.
        QTest::newRow("inside untouched")
            << QByteArray(" a \t\r\n\0 b ", 10) << QByteArray("a \t\r\n\0 b", 8);
        QTest::newRow("only blanks") << QByteArray(" \t\r\n\0", 5) << QByteArray("");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("nothing to remove") << QByteArray("abc") << QByteArray("abc");
    }
    void trim() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, result);
        QCOMPARE(trimmed(text), result);
    }
};

QTEST_APPLESS_MAIN(TestTrim)
#include "tst_trim.moc"
