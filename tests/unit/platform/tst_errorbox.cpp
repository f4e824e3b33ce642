/*
 * Checks how an error message is worded, titled and shown in a modal box, and how boxes asked for
 * later are queued. The wording and title tests are plain calls on static functions. The others
 * build a box object and observe it through a watcher that records real message boxes, or through
 * a hook that receives caption and text. Deferred boxes appear only once the event loop runs, so
 * those tests wait for them.
 */
#include "MessageBoxWatcher.h"

#include "platform/ErrorBox.h"

#include <QTest>

#include <algorithm>

using namespace platform;

Q_DECLARE_METATYPE(platform::ErrorBox::Kind)

class TestErrorBox : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void boxText_data() {
        // A full stop is added when the last byte sorts after the full stop itself, 2E, and
        // otherwise the message stays unchanged.
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("letter") << QByteArray("bad") << QByteArray("bad.");
        QTest::newRow("digit") << QByteArray("error 111") << QByteArray("error 111.");
        // The last UTF-8 byte here is 93. It has to be compared as unsigned: as a negative char it
        // would sort before 2E and the stop would be missing.
        QTest::newRow("japanese") << QByteArray("ファイル x は開けません")
                                  << QByteArray("ファイル x は開けません.");
        QTest::newRow("closing parenthesis")
            << QByteArray("範囲を超えています (0)") << QByteArray("範囲を超えています (0)");
        QTest::newRow("full stop") << QByteArray("done.") << QByteArray("done.");
        QTest::newRow("space") << QByteArray("trailing ") << QByteArray("trailing ");
        QTest::newRow("apostrophe") << QByteArray("'abc'") << QByteArray("'abc'");
        // Slash is 2F, one above the full stop, and the hyphen in the next row is 2D, one below,
        // so the two rows pin the boundary from both sides.
        QTest::newRow("slash sorts after full stop") << QByteArray("a/") << QByteArray("a/.");
        QTest::newRow("hyphen sorts before") << QByteArray("a-") << QByteArray("a-");
        // There is no last byte to look at, so the empty case needs its own check and gains no
        // stop.
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void boxText() {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, shown);
        QCOMPARE(ErrorBox::boxText(message), shown);
    }

    void applicationTitle_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "/usr/bin/lemora"
                               << "lemora";
        QTest::newRow("capital kept, rest lowered") << "/opt/LEMORA"
                                                    << "Lemora";
        // The cut is at the first dot and not the last, which would leave Lemora.app.
        QTest::newRow("cut at first dot") << "/x/Lemora.App.bin"
                                          << "Lemora";
        // Only the characters after the first are lowered; the first is not raised to a capital
        // either.
        QTest::newRow("first character not changed") << "/x/lEMORA"
                                                     << "lemora";
        // The folder has to be removed before the cut at the dot, or the cut would fall inside
        // a.b.
        QTest::newRow("dot in folder ignored") << "/a.b/Tool"
                                               << "Tool";
        // Cutting at the first dot leaves nothing, so a title can be empty.
        QTest::newRow("leading dot") << "/x/.hidden"
                                     << "";
    }
    void applicationTitle() {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(ErrorBox::applicationTitle(path), title);
    }

    void boxShowsTheMessageAsPlainText_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("text");
        // The added stop follows from > being 3E, above 2E. The tags must reach the box unescaped
        // and be shown literally.
        QTest::newRow("markup stays text") << QByteArray("<b>x</b>") << "<b>x</b>.";
        QTest::newRow("a quoted settings line")
            << QByteArray("'<img src=/dev/zero>' は無効な整数です")
            << "'<img src=/dev/zero>' は無効な整数です.";
        QTest::newRow("ends in a full stop") << QByteArray("done.") << "done.";
    }
    void boxShowsTheMessageAsPlainText() {
        QFETCH(QByteArray, message);
        QFETCH(QString, text);
        ErrorBox box(QStringLiteral("Lemora"));
        // The watcher has to exist before show is called: when show returns, the box has already
        // been recorded and closed.
        MessageBoxWatcher watcher;
        box.show(message);
        QCOMPARE(watcher.seen.size(), 1);
        const MessageBoxWatcher::Seen& seen = watcher.seen[0];
        QCOMPARE(seen.caption, QStringLiteral("Lemora"));
        QCOMPARE(seen.text, text);
        // With Qt's automatic format the img tag of the second row could be taken as rich text and
        // its source loaded, so the format is checked as well as the string.
        QCOMPARE(seen.format, Qt::PlainText);
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(seen.modality, Qt::ApplicationModal);
        QVERIFY(!watcher.anyOpen());
    }

    void showLaterWaitsForTheCurrentEvent() {
        ErrorBox box(QStringLiteral("Lemora"));
        QList<QPair<QString, QByteArray>> shown;
        box.hook = [&](const QString& caption, const QByteArray& text) {
            shown.append({caption, text});
        };
        box.showLater("not now");
        // Nothing may have been shown by the time showLater returns; the waiting macro below then
        // runs the event loop that delivers it.
        QVERIFY(shown.isEmpty());
        QTRY_COMPARE(shown.size(), 1);
        QCOMPARE(shown[0].first, QStringLiteral("Lemora"));
        QCOMPARE(shown[0].second, QByteArray("not now."));
    }

    // Two failures queued at once and a third while the first box is open; then, once every
    // box is closed, one more and a marker box that shows when everything queued before it has.
    void repeatedFailuresOfAKindShowOneBoxAtATime_data() {
        QTest::addColumn<ErrorBox::Kind>("kind");
        QTest::addColumn<QStringList>("texts");
        // "second" is dropped because one of its kind is already queued, and "while open" because
        // that box is still up. "after" shows again, since closing the box frees the kind.
        QTest::newRow("accept errors")
            << ErrorBox::Kind::Accept << QStringList{"first.", "after.", "marker."};
        QTest::newRow("clipboard writes")
            << ErrorBox::Kind::Clipboard << QStringList{"first.", "after.", "marker."};
        QTest::newRow("single errors each have a box")
            << ErrorBox::Kind::Single
            << QStringList{"first.", "second.", "while open.", "after.", "marker."};
    }
    void repeatedFailuresOfAKindShowOneBoxAtATime() {
        QFETCH(ErrorBox::Kind, kind);
        QFETCH(QStringList, texts);
        ErrorBox box(QStringLiteral("Lemora"));
        MessageBoxWatcher watcher;
        watcher.onOpen = [&](const MessageBoxWatcher::Seen& seen) {
            // The text already carries its added stop. Without this condition each box of the
            // Single kind would queue another as it opened, and the test would not end.
            if (seen.text == "first.")
                box.showLater("while open", kind);
        };
        box.showLater("first", kind);
        box.showLater("second", kind);
        // The last two texts are queued only later, so 3 texts give 1 box to wait for here and 5
        // give 3.
        const int busy = static_cast<int>(texts.size()) - 2;
        // Both parts matter: if a box were still open, "after" would be dropped as a repeat of its
        // kind.
        QTRY_VERIFY(watcher.answered == busy && !watcher.anyOpen());
        box.showLater("after", kind);
        box.showLater("marker");
        QTRY_VERIFY(watcher.answered == busy + 2 && !watcher.anyOpen());

        QStringList seen;
        for (const MessageBoxWatcher::Seen& one : watcher.seen)
            seen.append(one.text);
        // Both lists are sorted because a box queued while another is open may appear before or
        // after "second"; only which boxes were shown is compared.
        std::sort(seen.begin(), seen.end());
        std::sort(texts.begin(), texts.end());
        QCOMPARE(seen, texts);
    }
};

// Message boxes are widgets, so this test needs the full application object.
QTEST_MAIN(TestErrorBox)
#include "tst_errorbox.moc"
