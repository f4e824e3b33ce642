/*
 * Runs a WaylandClipboard as a real client of a compositor that the test controls, and checks what
 * is read, what is served and who owns the selection. A test stores its compositor in the fixture
 * first, because open() takes the socket name from it. Then either the compositor plays the owner
 * and readText() gives what the clipboard made of it, or the clipboard sets a text and the
 * compositor asks for it through a pipe that readToEnd() drains. After setText() a test waits for
 * the compositor's change count before it looks at the result. Everything runs in one event loop,
 * so the helpers wait by spinning it and do not block.
 */
#include "TestCompositor.h"
#include "platform/WaylandClipboard.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using charset::CodePage;
using platform::Clipboard;
using platform::WaylandClipboard;

// The data tables carry these types as columns, and addColumn() and QFETCH find a column's type
// through its metatype.
Q_DECLARE_METATYPE(std::optional<CodePage>)
Q_DECLARE_METATYPE(std::optional<QByteArray>)
Q_DECLARE_METATYPE(TestCompositor::Typed)

namespace {

// The longest a single wait may take, in milliseconds. A wait ends as soon as its condition holds,
// so the full time is spent when an answer stays out.
constexpr int waitMs = 5000;

// Each case over either protocol.
template <typename... Values>
void overEitherProtocol(const char* name, const Values&... values) {
    // One call makes two rows, such as "copies, wlroots" and "copies, standard". The table's first
    // column must be the int protocol, followed by columns for the values in the same order.
    for (const auto& [protocol, protocolName] :
         {std::pair{TestCompositor::Wlroots, "wlroots"}, {TestCompositor::Standard, "standard"}}) {
        // Qt Test checks the type of what is streamed against the column, so the enumerator is
        // turned into an int and callers wrap their texts in std::optional. With no values, as in
        // theNewestCopyWins, the fold is empty and the row holds the protocol alone.
        QTestData& row = QTest::addRow("%s, %s", name, protocolName) << int{protocol};
        ((row << values), ...);
    }
}

// The text a read gives, or none where it reports no text.
std::optional<QByteArray> readText(WaylandClipboard& clipboard) {
    // The spies exist before the request, so an answer given while requestText() still runs is
    // counted too.
    QSignalSpy text(&clipboard, &Clipboard::textRead);
    QSignalSpy none(&clipboard, &Clipboard::noText);
    // A refused request, a wait that runs out and a noText signal all end as no text.
    if (!clipboard.requestText() ||
        !QTest::qWaitFor([&] { return text.count() + none.count() > 0; }, waitMs) || text.isEmpty())
        return std::nullopt;
    return text.at(0).at(0).toByteArray();
}

// All that a pipe gives until its writer closes it, the event loop running meanwhile.
std::optional<QByteArray> readToEnd(int fd) {
    // Without O_NONBLOCK a read from an empty pipe would block this thread and with it the event
    // loop that qWaitFor() has to keep running.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    QByteArray bytes;
    // Called again and again until it gives true. A read of 0 bytes means that the write end is
    // closed; -1, as from a pipe that is empty for now, goes back to the event loop.
    const bool ended = QTest::qWaitFor(
        [&] {
            char buffer[4096];
            ssize_t got;
            while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
                bytes.append(buffer, got);
            return got == 0;
        },
        waitMs);
    ::close(fd);
    // A pipe closed without a byte gives an empty array, and one still open after the wait gives
    // none, so the two cannot be mixed up in a comparison.
    return ended ? std::optional(bytes) : std::nullopt;
}

} // namespace

// The compositor's clipboard, against a compositor of the test's own that offers the wlroots
// data-control protocol, the standard one, or both.
class TestWaylandClipboard : public QObject {
    Q_OBJECT
    QTemporaryDir runtimeDir;
    // Set by each test before it calls open(), and dropped after each row by cleanup().
    std::unique_ptr<TestCompositor> compositor;

    // The variable is set anew for each client, since each row has a compositor and so a socket of
    // its own. The result is null where the compositor offers neither protocol.
    std::unique_ptr<WaylandClipboard> open() {
        qputenv("WAYLAND_DISPLAY", compositor->socketName());
        return WaylandClipboard::open();
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(runtimeDir.isValid());
        // The XDG rules want the runtime folder open to its user alone.
        QCOMPARE(chmod(QFile::encodeName(runtimeDir.path()).constData(), 0700), 0);
        // A Wayland display name without a slash is looked up in this folder, so it has to be in
        // place before the first client connects.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
    }
    // Runs after a failed row as well. The clipboards are locals of the test functions, so they
    // are gone before their compositor is.
    void cleanup() { compositor.reset(); }

    void usesTheStandardProtocolFirst_data() {
        QTest::addColumn<int>("protocols");
        QTest::addColumn<QList<QByteArray>>("bound");
        QTest::newRow("wlroots") << int{TestCompositor::Wlroots}
                                 << QList<QByteArray>{"zwlr_data_control_manager_v1"};
        QTest::newRow("standard") << int{TestCompositor::Standard}
                                  << QList<QByteArray>{"ext_data_control_manager_v1"};
        // The flags are summed into one int. Two managers are on offer here and a single one may
        // be bound.
        QTest::newRow("both") << TestCompositor::Wlroots + TestCompositor::Standard
                              << QList<QByteArray>{"ext_data_control_manager_v1"};
        QTest::newRow("neither") << 0 << QList<QByteArray>{};
    }
    // An empty list of managers stands for two expectations at once: nothing is bound, and open()
    // gives null.
    void usesTheStandardProtocolFirst() {
        QFETCH(int, protocols);
        QFETCH(QList<QByteArray>, bound);
        compositor = std::make_unique<TestCompositor>(protocols);
        const auto clipboard = open();
        QCOMPARE(clipboard != nullptr, !bound.isEmpty());
        QCOMPARE(compositor->boundManagers(), bound);
        if (clipboard) {
            // Binding a manager is not enough: a copy must also come through the protocol that was
            // chosen.
            compositor->holdSelection({{"UTF8_STRING", "abc"}});
            QCOMPARE(readText(*clipboard), std::optional<QByteArray>("abc"));
        }
    }

    // Another program's copy, just made: the read sees it even though its events have not been
    // dispatched yet. The types are taken in the order of preference.
    void readsAnotherProgramsCopy_data() {
        QTest::addColumn<int>("protocols");
        QTest::addColumn<TestCompositor::Typed>("typed");
        QTest::addColumn<std::optional<QByteArray>>("text");
        // The é is the two bytes C3 A9 here and the single byte E9 in the STRING rows, so the
        // result shows which type was read and whether it was converted.
        const QByteArray cafe = QStringLiteral("caf\u00e9").toUtf8();
        overEitherProtocol(
            "UTF-8 before STRING",
            TestCompositor::Typed{{"STRING", "caf\xe9?"}, {"text/plain;charset=utf-8", cafe}},
            std::optional(cafe));
        overEitherProtocol("STRING read as Latin-1", TestCompositor::Typed{{"STRING", "caf\xe9"}},
                           std::optional(cafe));
        overEitherProtocol("text/plain before TEXT",
                           TestCompositor::Typed{{"TEXT", "text"}, {"text/plain", "plain"}},
                           std::optional(QByteArray("plain")));
        // The length is given because a plain literal would end at the NUL. Of the five bytes, the
        // read keeps the two before it.
        overEitherProtocol("cut at a NUL",
                           TestCompositor::Typed{{"UTF8_STRING", QByteArray("ab\0cd", 5)}},
                           std::optional(QByteArray("ab")));
        overEitherProtocol("no text type", TestCompositor::Typed{{"image/png", "\x89PNG"}},
                           std::optional<QByteArray>());
        overEitherProtocol("nothing copied", TestCompositor::Typed{}, std::optional<QByteArray>());
    }
    // The older copy is read first, so the clipboard already knows a selection when the new one
    // comes. Nothing waits between the second holdSelection() and the read; a read from stale
    // state would give "older", also where no text is expected.
    void readsAnotherProgramsCopy() {
        QFETCH(int, protocols);
        QFETCH(TestCompositor::Typed, typed);
        QFETCH(std::optional<QByteArray>, text);
        compositor = std::make_unique<TestCompositor>(protocols);
        const auto clipboard = open();
        QVERIFY(clipboard);
        compositor->holdSelection({{"UTF8_STRING", "older"}});
        QCOMPARE(readText(*clipboard), std::optional<QByteArray>("older"));
        compositor->holdSelection(typed);
        QCOMPARE(readText(*clipboard), text);
    }

    // An owner that stops writing, before its first byte or after some: the read is given up
    // once the owner has been silent for the bound, and the next read asks again.
    void anOwnerThatFallsSilent_data() {
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("never writes") << QByteArray();
        QTest::newRow("stops after a piece") << QByteArray("the start of a longer text");
    }
    void anOwnerThatFallsSilent() {
        QFETCH(QByteArray, written);
        compositor = std::make_unique<TestCompositor>(TestCompositor::Standard);
        const auto clipboard = open();
        QVERIFY(clipboard);
        compositor->holdSilentSelection({{"UTF8_STRING", written}});
        // Spies of its own rather than readText(), which gives up after waitMs and does not know
        // the silence bound.
        QSignalSpy text(clipboard.get(), &Clipboard::textRead);
        QSignalSpy none(clipboard.get(), &Clipboard::noText);
        QVERIFY(clipboard->requestText());
        QVERIFY(clipboard->isReading());
        // The clipboard needs the whole silence bound before it gives up, so the wait is that
        // bound with waitMs on top.
        QTRY_COMPARE_WITH_TIMEOUT(none.count(), 1, WaylandClipboard::silenceBoundMs + waitMs);
        // The piece that did arrive is not passed on as a text.
        QVERIFY(text.isEmpty());
        QVERIFY(!clipboard->isReading());
        compositor->holdSelection({{"UTF8_STRING", "answered"}});
        QCOMPARE(readText(*clipboard), std::optional<QByteArray>("answered"));
    }

    // Two programs on the one seat: each one's copy replaces the other's, and the one replaced
    // is cancelled, so that a read gives the newest copy whoever made it.
    void theNewestCopyWins_data() {
        QTest::addColumn<int>("protocols");
        overEitherProtocol("copies");
    }
    // Both clipboards are clients of the same compositor. The number given to waitForChanges() is
    // a running total over both, 1, 2, 3, and the wait makes sure that the compositor has the new
    // copy before the other side reads.
    void theNewestCopyWins() {
        QFETCH(int, protocols);
        compositor = std::make_unique<TestCompositor>(protocols);
        const auto ours = open();
        const auto theirs = open();
        QVERIFY(ours && theirs);
        QVERIFY(theirs->setText("theirs, older"));
        QVERIFY(compositor->waitForChanges(1));
        QCOMPARE(readText(*ours), std::optional<QByteArray>("theirs, older"));
        QVERIFY(ours->setText("ours"));
        QVERIFY(compositor->waitForChanges(2));
        QCOMPARE(readText(*theirs), std::optional<QByteArray>("ours"));
        // Ours is cancelled: the read asks the new owner, not the text held.
        QVERIFY(theirs->setText("theirs, newer"));
        QVERIFY(compositor->waitForChanges(3));
        QCOMPARE(readText(*ours), std::optional<QByteArray>("theirs, newer"));
    }

    // A text set is offered in the five text types, each with its own bytes.
    void servesEachType_data() {
        QTest::addColumn<int>("protocols");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<std::optional<CodePage>>("codePage");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("served");
        // The line end is CR LF here and LF in the UTF-8 form below: the converted types are
        // served with LF, while text/plain gives these bytes as they stand.
        const QByteArray kana("\x83\x65\x83\x4c\x83\x58\x83\x67\r\n"); // テキスト in CP932
        const QByteArray kanaUtf8 = QStringLiteral("\u30c6\u30ad\u30b9\u30c8\n").toUtf8();
        const std::optional cp932(CodePage::Cp932);
        const std::optional windows1252(CodePage::Windows1252);
        overEitherProtocol("CP932 as UTF-8", kana, cp932, QByteArray("text/plain;charset=utf-8"),
                           kanaUtf8);
        overEitherProtocol("CP932 as UTF8_STRING", kana, cp932, QByteArray("UTF8_STRING"),
                           kanaUtf8);
        overEitherProtocol("CP932 as TEXT", kana, cp932, QByteArray("TEXT"), kanaUtf8);
        overEitherProtocol("CP932 as text/plain, the bytes", kana, cp932, QByteArray("text/plain"),
                           kana);
        overEitherProtocol("Windows-1252 as STRING", QByteArray("caf\xe9\r\n"), windows1252,
                           QByteArray("STRING"), QByteArray("caf\xe9\n"));
        // Without a code page the bytes count as UTF-8. STRING is Latin-1, which has é as E9 but
        // no euro sign, so that becomes a question mark.
        overEitherProtocol("UTF-8 as STRING", QStringLiteral("caf\u00e9 \u20ac").toUtf8(),
                           std::optional<CodePage>(), QByteArray("STRING"),
                           QByteArray("caf\xe9 ?"));
        // Serving does not cut at the NUL as reading does: all five bytes go out.
        overEitherProtocol("a NUL served whole", QByteArray("ab\0cd", 5), std::optional<CodePage>(),
                           QByteArray("UTF8_STRING"), QByteArray("ab\0cd", 5));
        // The pipe is still handed out, and closed with nothing written.
        overEitherProtocol("a type not offered", QByteArray("abc"), std::optional<CodePage>(),
                           QByteArray("image/png"), QByteArray());
    }
    void servesEachType() {
        QFETCH(int, protocols);
        QFETCH(QByteArray, bytes);
        QFETCH(std::optional<CodePage>, codePage);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, served);
        compositor = std::make_unique<TestCompositor>(protocols);
        const auto clipboard = open();
        QVERIFY(clipboard);
        QVERIFY(clipboard->setText(bytes, codePage));
        QVERIFY(compositor->waitForChanges(1));
        // Comparing the lists checks the order of the offer as well as its content.
        QCOMPARE(compositor->selectionTypes(),
                 (QList<QByteArray>{"text/plain;charset=utf-8", "UTF8_STRING", "text/plain",
                                    "STRING", "TEXT"}));
        // readToEnd() takes over the descriptor and closes it.
        const int fd = compositor->receive(type);
        QVERIFY(fd >= 0);
        QCOMPARE(readToEnd(fd), std::optional(served));
    }
};

// Gives the tests an event loop without a GUI application, which could itself try to connect to a
// display.
QTEST_GUILESS_MAIN(TestWaylandClipboard)
#include "tst_waylandclipboard.moc"
