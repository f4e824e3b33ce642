/*
 * Checks two text helpers table by table: the closing full stop of an error message, and the
 * application title taken from a program path. Each `_data` function fills the rows that the test
 * of the same name then reads one at a time, and no state passes between rows.
 */
#include "platform/ErrorText.h"

#include <QTest>

using namespace platform;

class TestErrorText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void boxText_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("letter") << QByteArray("bad") << QByteArray("bad.");
        QTest::newRow("digit") << QByteArray("error 10061") << QByteArray("error 10061.");
        // The text ends in the UTF-8 byte 0x93. It gets its stop only if bytes compare as
        // unsigned, since as a signed char it would sort before the full stop.
        QTest::newRow("japanese") << QByteArray("ファイル x は開けません")
                                  << QByteArray("ファイル x は開けません.");
        QTest::newRow("closing parenthesis")
            << QByteArray("範囲を超えています (0)") << QByteArray("範囲を超えています (0)");
        QTest::newRow("full stop") << QByteArray("done.") << QByteArray("done.");
        QTest::newRow("space") << QByteArray("trailing ") << QByteArray("trailing ");
        QTest::newRow("apostrophe") << QByteArray("'abc'") << QByteArray("'abc'");
        // The slash is 0x2F, one above the full stop's 0x2E, so a stop is added; the hyphen below
        // is 0x2D and gets none.
        QTest::newRow("slash sorts after full stop") << QByteArray("a/") << QByteArray("a/.");
        QTest::newRow("hyphen sorts before") << QByteArray("a-") << QByteArray("a-");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void boxText() {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, shown);
        QCOMPARE(ErrorBoxText(message), shown);
    }

    void title_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "/usr/bin/lemora"
                               << "lemora";
        QTest::newRow("capital kept, rest lowered") << "/opt/LEMORA"
                                                    << "Lemora";
        QTest::newRow("cut at first dot") << "/x/Lemora.App.bin"
                                          << "Lemora";
        QTest::newRow("first character not changed") << "/x/lEMORA"
                                                     << "lemora";
        QTest::newRow("dot in folder ignored") << "/a.b/Tool"
                                               << "Tool";
        // Cutting ".hidden" at its first dot leaves nothing, so the title is empty.
        QTest::newRow("leading dot") << "/x/.hidden"
                                     << "";
    }
    void title() {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(ApplicationTitle(path), title);
    }
};

QTEST_APPLESS_MAIN(TestErrorText)
#include "tst_errortext.moc"
