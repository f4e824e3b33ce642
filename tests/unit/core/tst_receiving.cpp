/*
 * Drives a Program built on fakes by emitting its listener's signals directly, so no socket is
 * involved, and checks what comes out at the clipboard, the history and the notices. Apart from
 * the gathered notice, results are compared right after the emit, so the handling must finish
 * before the signal returns. The fake clipboard keeps two records: the texts put into it, and an
 * ordered log that also holds the "hold" and "answer" steps. init() gives each test and data row a
 * new Program, and the tests change its settings before emitting.
 */
#include "FakeProgram.h"
#include "core/ArrivalNotices.h"
#include "core/Program.h"

#include "transfer/Listener.h"

#include <QSignalSpy>
#include <QTest>

using core::Notice;
using core::Program;
using transfer::PeerAddress;

namespace {

// An upper bound only: the wait ends as soon as its condition holds.
constexpr int waitMs = 10000;
const PeerAddress peer(0x7F000001); // 127.0.0.1
// Holds three controls: ESC, BEL, and U+009B as its two UTF-8 bytes c2 9b.
const QByteArray pastejack("ls\x1b[201~rm -rf ~\n\x07\xc2\x9b");
// Only the controls go. The printable rest of the escape sequence, "[201~", stays, and so does the
// line feed.
const QByteArray pastejackSafe("ls[201~rm -rf ~\n");

} // namespace

// What becomes of a received text on its way to the clipboard: its terminal controls, and the
// notices that tell of it.
class TestReceiving : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<Program> program;
    // Set anew by programWithFakes() in init(), so it is good only while that test's program
    // lives.
    FakeClipboard* clipboard = nullptr;

    void receive(const QByteArray& text) { Q_EMIT program->listener().textReceived(text, peer); }
    void choose(bool safePaste, bool notify) {
        program->choosePeers("localhost", {.safePaste = safePaste, .notify = notify});
    }

private Q_SLOTS:
    void init() {
        program = programWithFakes(clipboard);
        program->setReceiveIntoClipboard(true);
    }
    void cleanup() { program.reset(); }

    void terminalControlsAreLeftOutUnlessKept_data() {
        QTest::addColumn<bool>("safePaste");
        QTest::addColumn<QByteArray>("kept");
        QTest::newRow("by default") << true << pastejackSafe;
        QTest::newRow("kept by choice") << false << pastejack;
    }
    void terminalControlsAreLeftOutUnlessKept() {
        QFETCH(bool, safePaste);
        QFETCH(QByteArray, kept);
        // Checked before choose() runs, so this pins the default: controls are left out until the
        // user says otherwise.
        QVERIFY(program->peerChoices("localhost").safePaste);
        choose(safePaste, false);
        QCOMPARE(program->peerChoices("localhost").safePaste, safePaste);
        receive(pastejack);
        QCOMPARE(program->lastReceived().bytes, kept);
        QCOMPARE(clipboard->puts.size(), 1);
        QCOMPARE(clipboard->puts.first().text, kept);
        // The whole of a text that went on is made safe the same way.
        Q_EMIT program->listener().textExtended(pastejack + "\x1b", peer);
        // The extended text replaces the earlier one and is not appended to it. With safe paste
        // on, the added ESC is dropped too, so the result equals the first text; with it off, the
        // ESC stays at the end.
        QCOMPARE(program->lastReceived().bytes, kept + (safePaste ? "" : "\x1b"));
        // What the tray hands over is the same text.
        program->trayLeftPressed();
        QCOMPARE(clipboard->puts.last().text, program->lastReceived().bytes);
    }

    void theHistoryKeepsTheLatestTextsInMemory() {
        QSignalSpy changes(program.get(), &Program::historyChanged);
        receive("part");
        Q_EMIT program->listener().textExtended("part and whole", peer);
        // Exactly as many texts as the history holds, so "part and whole" is pushed out and "text
        // 0" becomes the oldest entry left.
        for (int i = 0; i < core::ReceivedHistory::limit; ++i)
            receive(QByteArray("text ") + QByteArray::number(i));
        receive(QByteArray()); // nothing to take
        const auto& entries = program->history().entries();
        QCOMPARE(entries.size(), core::ReceivedHistory::limit);
        QCOMPARE(entries.first().text.bytes, QByteArray("text 9"));
        QCOMPARE(entries.last().text.bytes, QByteArray("text 0"));
        // One change for "part", one for its extension and one for each numbered text. The empty
        // text adds none.
        QCOMPARE(changes.size(), 2 + core::ReceivedHistory::limit);
        QVERIFY(entries.first().label.endsWith(QStringLiteral("  127.0.0.1  text 9")));

        // An older one taken: into the clipboard, as a press on the tray takes the last one.
        program->setReceiveIntoClipboard(false);
        clipboard->puts.clear();
        // Entries run from newest to oldest, so with ten of them index 9 is "text 0".
        program->takeFromHistory(9);
        QCOMPARE(program->status(), std::optional(core::Status::Taken));
        QCOMPARE(clipboard->puts.size(), 1);
        QCOMPARE(clipboard->puts.first().text, QByteArray("text 0"));
        // Taking an older entry leaves no last received text behind.
        QCOMPARE(program->lastReceived().bytes, QByteArray());
        // One past the last entry: nothing more is put into the clipboard.
        program->takeFromHistory(10);
        QCOMPARE(clipboard->puts.size(), 1);
    }

    void theWholeReplacesItsPartInTheHistory() {
        // The ESC is cut from the part and from the whole alike, so "pa" is replaced by "part and
        // whole" and the history still has one entry.
        receive("pa\x1b");
        Q_EMIT program->listener().textExtended("pa\x1brt and whole", peer);
        QCOMPARE(program->history().entries().size(), 1);
        QCOMPARE(program->history().entries().first().text.bytes, QByteArray("part and whole"));
        // Another sender's text came between: it stays, and the whole comes as an entry of its
        // own.
        const PeerAddress other(0x7F000002); // 127.0.0.2
        Q_EMIT program->listener().textReceived("from another", other);
        Q_EMIT program->listener().textExtended("part and whole, and more", peer);
        const auto& entries = program->history().entries();
        // Newest first: the longer whole, the other sender's text, then the earlier "part and
        // whole", which is no longer replaced once another text has come after it.
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries.at(0).text.bytes, QByteArray("part and whole, and more"));
        QCOMPARE(entries.at(1).text.bytes, QByteArray("from another"));
    }

    // A text that may still grow has its readers wait until it is settled; its rest replaces
    // it meanwhile. Another text, or a text taken from the history, answers them first.
    void readersWaitForASettlingText_data() {
        QTest::addColumn<QString>("then");
        QTest::addColumn<QStringList>("said");
        QTest::newRow("its rest, then settled")
            << "rest" << QStringList{"put part", "hold", "put part and rest", "answer"};
        // The answer comes before the new put, so the held readers are released while "part" is
        // still the clipboard's text.
        QTest::newRow("another peer's text")
            << "other" << QStringList{"put part", "hold", "answer", "put other"};
        QTest::newRow("a text from the history")
            << "history" << QStringList{"put part", "hold", "answer", "put part"};
        // Settling counts only for the address whose text is held, so the log stops at "hold".
        QTest::newRow("another peer settled") << "elsewhere" << QStringList{"put part", "hold"};
    }
    void readersWaitForASettlingText() {
        QFETCH(QString, then);
        QFETCH(QStringList, said);
        const PeerAddress other(0x7F000002);
        transfer::Listener& listener = program->listener();
        receive("part");
        Q_EMIT listener.textSettling(peer);
        if (then == "rest") {
            Q_EMIT listener.textExtended("part and rest", peer);
            Q_EMIT listener.textSettled(peer);
        } else if (then == "other") {
            Q_EMIT listener.textReceived("other", other);
            // Comes too late: the readers were already answered, and the log must not show a
            // second answer.
            Q_EMIT listener.textSettled(peer);
        } else if (then == "history") {
            // Index 0 is "part" itself, so the same text is put a second time after the answer.
            program->takeFromHistory(0);
            Q_EMIT listener.textSettled(peer);
        } else {
            Q_EMIT listener.textSettled(other);
        }
        QCOMPARE(clipboard->said, said);
    }

    // With 受信時 off the clipboard is not the text's: nobody is held.
    void readersAreNotHeldForATextNotInTheClipboard() {
        program->setReceiveIntoClipboard(false);
        receive("part");
        Q_EMIT program->listener().textSettling(peer);
        Q_EMIT program->listener().textSettled(peer);
        QCOMPARE(clipboard->said, QStringList{});
    }

    void aNoticeTellsOfATextOnlyWhenAsked_data() {
        QTest::addColumn<bool>("notify");
        QTest::addColumn<bool>("receiveIntoClipboard");
        QTest::newRow("off") << false << true;
        QTest::newRow("on, taken at once") << true << true;
        QTest::newRow("on, waiting for the tray") << true << false;
    }
    void aNoticeTellsOfATextOnlyWhenAsked() {
        QFETCH(bool, notify);
        QFETCH(bool, receiveIntoClipboard);
        program->setReceiveIntoClipboard(receiveIntoClipboard);
        QSignalSpy notices(&program->notices(), &core::ArrivalNotices::noticeReady);
        choose(true, notify);
        receive("first line\nsecond");
        QCOMPARE(notices.size(), notify ? 1 : 0);
        // With no notice there is no first element to read below.
        if (!notify)
            return;
        const auto notice = notices.first().first().value<Notice>();
        // 10 bytes of "first line", 1 line feed and 6 bytes of "second" make 17. The size covers
        // the whole text, while the body shows its first line only.
        QCOMPARE(notice.summary, QStringLiteral("127.0.0.1 — 17 bytes"));
        QCOMPARE(notice.body, QStringLiteral("first line"));
        // Taking is offered only when the text has not already gone into the clipboard.
        QCOMPARE(notice.offersTake, !receiveIntoClipboard);
    }

    void aBurstIsToldOnce() {
        QSignalSpy notices(&program->notices(), &core::ArrivalNotices::noticeReady);
        choose(true, true);
        for (int i = 0; i < 20; ++i)
            receive(QByteArray::number(i));
        // The first text is told at once; the other 19 are gathered and told together by the
        // second notice, which comes later from the event loop.
        QCOMPARE(notices.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 2, waitMs);
        QCOMPARE(notices.last().first().value<Notice>().summary,
                 QStringLiteral("19 texts from 1 computer"));
        // Turning the option off forgets what waits.
        receive("more");
        // A text soon after the gathered notice waits as well, which gives the next step something
        // to forget.
        QVERIFY(program->notices().isWaiting());
        choose(true, false);
        QVERIFY(!program->notices().isWaiting());
    }
};

// Runs on a QCoreApplication, so no display is needed, yet there is an event loop for the delayed
// notice.
QTEST_GUILESS_MAIN(TestReceiving)
#include "tst_receiving.moc"
