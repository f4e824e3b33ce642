#include "XvfbServer.h"

#include "platform/Clipboard.h"
#include "platform/X11Clipboard.h"
#include "x11/XcbPointer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>

#include <xcb/xcb.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <poll.h>
#include <thread>
#include <utility>
#include <vector>

using namespace platform;
using x11::XcbPointer;

namespace {

constexpr int waitMs = 10000;
// For another program to read a text of up to 20 MiB on a busy machine.
constexpr int readAsMs = 30000;
// What read() gives when the clipboard offers no text.
const QByteArray noText = QByteArrayLiteral("<no text>");

// What another program gets when it asks for the clipboard in `target` (xclip reads it).
// Our side answers from the event loop, so the loop runs while xclip waits.
QByteArray readAs(const QString& target) {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-o", "-t", target});
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, readAsMs))
        return QByteArrayLiteral("<xclip did not finish>");
    return xclip.readAllStandardOutput();
}

// Another program on the test's display, with a connection and a window of its own: it asks
// for the clipboard, or takes it and then answers nothing.
class OtherProgram {
public:
    OtherProgram()
        : m_connection(xcb_connect(nullptr, nullptr))
        , m_window(xcb_generate_id(m_connection)) {
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, 0, m_window,
                          xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root, 0, 0, 1,
                          1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                          XCB_CW_EVENT_MASK, &events);
        xcb_flush(m_connection);
    }
    ~OtherProgram() { xcb_disconnect(m_connection); }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    xcb_connection_t* connection() const { return m_connection; }

    xcb_atom_t atom(const char* name) const {
        XcbPointer<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            m_connection,
            xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(qstrlen(name)), name), nullptr));
        return reply->atom;
    }

    // Takes the clipboard (or another selection); the requests that come for it are only
    // counted.
    void takeClipboard(const char* selection = "CLIPBOARD") {
        xcb_set_selection_owner(m_connection, m_window, atom(selection), XCB_CURRENT_TIME);
        XcbPointer<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, atom(selection)), nullptr));
        QVERIFY(owner && owner->owner == m_window);
    }

    xcb_window_t clipboardOwner() const {
        XcbPointer<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, atom("CLIPBOARD")), nullptr));
        return owner ? owner->owner : XCB_NONE;
    }

    int requestsHeard() {
        while (XcbPointer<xcb_generic_event_t> event{xcb_poll_for_event(m_connection)}) {
            if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST)
                ++m_requests;
        }
        return m_requests;
    }

    // Asks for the clipboard in `target` into `property` and waits, the test's event loop
    // running, for the answer: the property's type and bytes, or nullopt when refused.
    std::optional<std::pair<xcb_atom_t, QByteArray>>
    convert(xcb_atom_t target, xcb_atom_t property, xcb_timestamp_t time = XCB_CURRENT_TIME) {
        ask(target, property, time);
        XcbPointer<xcb_generic_event_t> event;
        if (!QTest::qWaitFor(
                [&] {
                    while ((event = XcbPointer<xcb_generic_event_t>(
                                xcb_poll_for_event(m_connection)))) {
                        if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY)
                            return true;
                    }
                    return false;
                },
                waitMs))
            return std::nullopt;
        if (reinterpret_cast<xcb_selection_notify_event_t*>(event.get())->property == XCB_NONE)
            return std::nullopt;
        return propertyOf(property);
    }

    // The next answer to a request: its target, and the property's bytes (nullopt when
    // refused).
    std::optional<std::pair<xcb_atom_t, std::optional<QByteArray>>> nextAnswer() {
        XcbPointer<xcb_generic_event_t> event;
        if (!QTest::qWaitFor(
                [&] {
                    while ((event = XcbPointer<xcb_generic_event_t>(
                                xcb_poll_for_event(m_connection)))) {
                        if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY)
                            return true;
                    }
                    return false;
                },
                waitMs))
            return std::nullopt;
        const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event.get());
        if (notify->property == XCB_NONE)
            return std::pair{notify->target, std::optional<QByteArray>()};
        return std::pair{notify->target, std::optional(propertyOf(notify->property).second)};
    }

    // A reader that asks and then never takes what it is given.
    void ask(xcb_atom_t target, xcb_atom_t property, xcb_timestamp_t time = XCB_CURRENT_TIME) {
        xcb_convert_selection(m_connection, m_window, atom("CLIPBOARD"), target, property, time);
        xcb_flush(m_connection);
    }

    std::pair<xcb_atom_t, QByteArray> propertyOf(xcb_atom_t property) const {
        XcbPointer<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(m_connection,
                                   xcb_get_property(m_connection, 0, m_window, property,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
                                   nullptr));
        return {reply->type,
                QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                           xcb_get_property_value_length(reply.get()))};
    }

    void setAtoms(xcb_atom_t property, xcb_atom_t type, const std::vector<xcb_atom_t>& atoms) {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, property, type, 32,
                            static_cast<uint32_t>(atoms.size()), atoms.data());
        xcb_flush(m_connection);
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_window;
    int m_requests = 0;
};

// An owner that answers UTF8_STRING by INCR and then writes a piece of 1 KiB each time a
// second has passed since the reader took the one before: never silent for long, and never at
// the end. Other targets it refuses.
class TricklingOwner {
public:
    static constexpr int pieceEveryMs = 1000;

    TricklingOwner() {
        m_program.takeClipboard();
        m_serve.setInterval(10);
        QObject::connect(&m_serve, &QTimer::timeout, [this] { serve(); });
        m_serve.start();
    }
    int pieces() const { return m_pieces; }

private:
    void serve() {
        xcb_connection_t* const c = m_program.connection();
        while (XcbPointer<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
            const int type = event->response_type & 0x7f;
            if (type == XCB_SELECTION_REQUEST)
                answer(*reinterpret_cast<const xcb_selection_request_event_t*>(event.get()));
            if (type == XCB_PROPERTY_NOTIFY) {
                const auto* change =
                    reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
                if (change->window == m_requestor && change->atom == m_property &&
                    change->state == XCB_PROPERTY_DELETE)
                    m_taken = true;
            }
        }
        if (m_taken && m_sincePiece.hasExpired(pieceEveryMs)) {
            const QByteArray piece(1024, 'p');
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_requestor, m_property,
                                m_program.atom("UTF8_STRING"), 8, piece.size(), piece.constData());
            xcb_flush(c);
            m_taken = false;
            m_sincePiece.start();
            ++m_pieces;
        }
    }

    void answer(const xcb_selection_request_event_t& request) {
        xcb_connection_t* const c = m_program.connection();
        const bool served = request.target == m_program.atom("UTF8_STRING");
        if (served) {
            m_requestor = request.requestor;
            m_property = request.property;
            m_taken = false;
            m_sincePiece.start();
            const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(c, m_requestor, XCB_CW_EVENT_MASK, &events);
            const uint32_t size = 1024 * 1024;
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_requestor, m_property,
                                m_program.atom("INCR"), 32, 1, &size);
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = served ? request.property : XCB_NONE;
        char event[32] = {};
        std::memcpy(event, &notify, sizeof notify);
        xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, event);
        xcb_flush(c);
    }

    OtherProgram m_program;
    QTimer m_serve;
    xcb_window_t m_requestor = XCB_NONE;
    xcb_atom_t m_property = XCB_NONE;
    bool m_taken = false;
    QElapsedTimer m_sincePiece;
    int m_pieces = 0;
};

// A clipboard manager that, asked to save, starts reading at once from a thread of its own (as
// a manager in another process would, whatever the test's event loop does) by asking for the
// targets, and then answers nothing.
class ManagerThatStallsReading {
public:
    ManagerThatStallsReading() {
        m_manager.takeClipboard("CLIPBOARD_MANAGER");
        m_thread = std::thread([this] { serve(); });
    }
    ~ManagerThatStallsReading() {
        m_stop = true;
        m_thread.join();
    }
    ManagerThatStallsReading(const ManagerThatStallsReading&) = delete;
    ManagerThatStallsReading& operator=(const ManagerThatStallsReading&) = delete;

    bool started() const { return m_started; }

private:
    void serve() {
        xcb_connection_t* const c = m_manager.connection();
        const xcb_atom_t saveTargets = m_manager.atom("SAVE_TARGETS");
        pollfd readable{xcb_get_file_descriptor(c), POLLIN, 0};
        while (!m_stop && !m_started) {
            while (XcbPointer<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
                const auto* request =
                    reinterpret_cast<const xcb_selection_request_event_t*>(event.get());
                if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST &&
                    request->target == saveTargets) {
                    m_manager.ask(m_manager.atom("TARGETS"), m_manager.atom("P"));
                    m_started = true;
                }
            }
            ::poll(&readable, 1, 20);
        }
    }

    OtherProgram m_manager;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_started = false;
    std::thread m_thread;
};

std::vector<xcb_atom_t> atomsOf(const QByteArray& bytes) {
    const auto* atoms = reinterpret_cast<const xcb_atom_t*>(bytes.constData());
    return std::vector<xcb_atom_t>(atoms, atoms + bytes.size() / 4);
}

} // namespace

class TestClipboard : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<Clipboard> clipboard;
    std::unique_ptr<QProcess> owner;

    // Another program takes the clipboard and offers these bytes in one target.
    void offer(const QString& target, const QByteArray& bytes) {
        OtherProgram probe;
        const xcb_window_t before = probe.clipboardOwner();
        owner = std::make_unique<QProcess>();
        owner->start(QStringLiteral("xclip"),
                     {"-selection", "clipboard", "-i", "-quiet", "-t", target});
        QVERIFY(owner->waitForStarted());
        owner->write(bytes);
        owner->closeWriteChannel();
        // xclip takes the clipboard once it has read every byte. Not learnt by reading the text:
        // QTRY_* would count each slow read as one short step of its bound, and an xclip whose
        // reader was killed halfway through INCR pieces serves nobody again.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const xcb_window_t now = probe.clipboardOwner();
                return now != before && now != XCB_NONE;
            }(),
            waitMs);
    }

    // What our own read of the clipboard gives.
    QByteArray read() {
        QSignalSpy texts(clipboard.get(), &Clipboard::textRead);
        QSignalSpy none(clipboard.get(), &Clipboard::noText);
        if (!clipboard->requestText())
            return QByteArrayLiteral("<a read was still pending>");
        if (!QTest::qWaitFor([&] { return texts.count() + none.count() > 0; },
                             X11Clipboard::readTimeBoundMs + waitMs))
            return QByteArrayLiteral("<no answer at all>");
        if (!none.isEmpty())
            return noText;
        return texts.front().front().toByteArray();
    }

private Q_SLOTS:
    void init() {
        clipboard = createClipboard();
        QVERIFY(dynamic_cast<X11Clipboard*>(clipboard.get()) != nullptr);
    }

    void cleanup() {
        clipboard.reset();
        if (owner) {
            owner->kill();
            owner->waitForFinished();
            owner.reset();
        }
    }

    void writeServesEachTypeItsForm_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("served");
        const QByteArray cp932("\x93\xfa\x96\x7b\x8c\xea");
        QTest::newRow("UTF-8") << QByteArray("日本語 abc\r\n") << "UTF8_STRING"
                               << QByteArray("日本語 abc\r\n");
        QTest::newRow("CP932 as UTF8_STRING") << cp932 << "UTF8_STRING" << QByteArray("日本語");
        QTest::newRow("CP932 as text/plain;charset=utf-8")
            << cp932 << "text/plain;charset=utf-8" << QByteArray("日本語");
        QTest::newRow("CP932 as TEXT") << cp932 << "TEXT" << QByteArray("日本語");
        QTest::newRow("UTF-8 as STRING: Latin-1")
            << QByteArray("café") << "STRING" << QByteArray("caf\xe9");
        QTest::newRow("STRING: what Latin-1 cannot hold is replaced")
            << QByteArray("é€日x") << "STRING" << QByteArray("\xe9??x");
        QTest::newRow("CP932 as STRING: decoded, then Latin-1")
            << cp932 << "STRING" << QByteArray("???");
        QTest::newRow("Windows-1252 as STRING")
            << QByteArray("caf\xe9 \x80") << "STRING" << QByteArray("caf\xe9 ?");
        QTest::newRow("CP932 as text/plain: the peer's bytes") << cp932 << "text/plain" << cp932;
        QTest::newRow("Windows-1252 as UTF8_STRING")
            << QByteArray("caf\xe9 ok") << "UTF8_STRING" << QByteArray("café ok");
        QTest::newRow("NUL inside: served whole")
            << QByteArray("ab\0cd", 5) << "UTF8_STRING" << QByteArray("ab\0cd", 5);
        QTest::newRow("empty") << QByteArray() << "UTF8_STRING" << QByteArray();
    }
    void writeServesEachTypeItsForm() {
        QFETCH(QByteArray, text);
        QFETCH(QString, target);
        QFETCH(QByteArray, served);
        QVERIFY(clipboard->setText(text));
        QCOMPARE(readAs(target), served);
        // Our own read takes the bytes held, up to the first NUL, with no conversion.
        const qsizetype nul = text.indexOf('\0');
        QCOMPARE(read(), nul >= 0 ? text.left(nul) : text);
    }

    // TEXT leaves the encoding to the owner, which names it in the type.
    void textIsStringWhereLatin1HoldsIt_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("served");
        QTest::newRow("ASCII") << QByteArray("abc") << "STRING" << QByteArray("abc");
        QTest::newRow("Latin-1") << QByteArray("café") << "STRING" << QByteArray("caf\xe9");
        QTest::newRow("beyond Latin-1")
            << QByteArray("café €") << "UTF8_STRING" << QByteArray("café €");
        QTest::newRow("CP932") << QByteArray("\x93\xfa\x96\x7b") << "UTF8_STRING"
                               << QByteArray("日本");
    }
    void textIsStringWhereLatin1HoldsIt() {
        QFETCH(QByteArray, text);
        QFETCH(QString, type);
        QFETCH(QByteArray, served);
        QVERIFY(clipboard->setText(text));
        OtherProgram other;
        const auto answer = other.convert(other.atom("TEXT"), other.atom("P"));
        QVERIFY(answer);
        QCOMPARE(answer->first, other.atom(type.toLatin1().constData()));
        QCOMPARE(answer->second, served);
    }

    // A request stamped before the take asks about what an earlier owner held.
    void aRequestFromBeforeTheTakeIsRefused() {
        QVERIFY(clipboard->setText("abc"));
        OtherProgram other;
        const auto taken = other.convert(other.atom("TIMESTAMP"), other.atom("P"));
        QVERIFY(taken);
        const xcb_timestamp_t takenAt = atomsOf(taken->second).at(0);
        QVERIFY(takenAt != XCB_CURRENT_TIME);
        QVERIFY(!other.convert(other.atom("UTF8_STRING"), other.atom("P"), takenAt - 1));
        const auto atTake = other.convert(other.atom("UTF8_STRING"), other.atom("P"), takenAt);
        QVERIFY(atTake);
        QCOMPARE(atTake->second, QByteArray("abc"));
        QVERIFY(other.convert(other.atom("UTF8_STRING"), other.atom("P"), takenAt + 1000));
    }

    // A text that may still grow: a reader's request for it waits, while what it is offered as
    // and when it was taken are told at once; the rest replaces it without a new take, and the
    // reader is given the whole once it is settled. Another program's take refuses those
    // still waiting.
    void heldReadersAreGivenTheWholeOfOneTake() {
        QVERIFY(clipboard->setText("part"));
        clipboard->holdReaders();
        OtherProgram reader;
        const xcb_atom_t utf8 = reader.atom("UTF8_STRING");
        const xcb_atom_t timestamp = reader.atom("TIMESTAMP");
        reader.ask(utf8, reader.atom("P"));
        // Answered in the order asked: the text's request has been heard and waits.
        reader.ask(timestamp, reader.atom("T"));
        const auto first = reader.nextAnswer();
        QVERIFY(first && first->second);
        QCOMPARE(first->first, timestamp);
        QVERIFY(clipboard->setText("part and the rest"));
        reader.ask(timestamp, reader.atom("T"));
        const auto again = reader.nextAnswer();
        QVERIFY(again && again->second);
        QCOMPARE(again->first, timestamp);
        QCOMPARE(*again->second, *first->second);
        clipboard->answerReaders();
        const auto text = reader.nextAnswer();
        QVERIFY(text);
        QCOMPARE(text->first, utf8);
        QCOMPARE(text->second, std::optional(QByteArray("part and the rest")));

        clipboard->holdReaders();
        reader.ask(utf8, reader.atom("P"));
        reader.ask(timestamp, reader.atom("T"));
        QVERIFY(reader.nextAnswer());
        OtherProgram rival;
        rival.takeClipboard();
        const auto refused = reader.nextAnswer();
        QVERIFY(refused);
        QCOMPARE(refused->first, utf8);
        QCOMPARE(refused->second, std::nullopt);
        // Held no more: a later text is taken and answered at once.
        QVERIFY(clipboard->setText("next"));
        QCOMPARE(readAs("UTF8_STRING"), QByteArray("next"));
    }

    // At the end the text goes to the clipboard manager. One that owns the manager's
    // selection but never starts to read (some do not speak SAVE_TARGETS) is given up at
    // once; one that starts and then stalls holds the program up for the bound and no longer.
    // Without a text to hand over nobody is asked.
    void handOverToAManagerThatNeverAnswers_data() {
        QTest::addColumn<bool>("startsReading");
        QTest::newRow("it never starts to read") << false;
        QTest::newRow("it starts, then stalls") << true;
    }
    void handOverToAManagerThatNeverAnswers() {
        QFETCH(bool, startsReading);
        std::optional<OtherProgram> silent;
        std::optional<ManagerThatStallsReading> stalling;
        if (startsReading) {
            stalling.emplace();
        } else {
            silent.emplace();
            silent->takeClipboard("CLIPBOARD_MANAGER");
        }
        QSignalSpy over(clipboard.get(), &Clipboard::handedOver);
        clipboard->handOver();
        QTRY_COMPARE_WITH_TIMEOUT(over.count(), 1, waitMs);
        if (silent)
            QCOMPARE(silent->requestsHeard(), 0);

        QVERIFY(clipboard->setText("abc"));
        QElapsedTimer waited;
        waited.start();
        clipboard->handOver();
        if (silent) {
            // Long before the bound, which a manager that had started would be given.
            QTRY_COMPARE_WITH_TIMEOUT(over.count(), 2, X11Clipboard::handOverBoundMs / 2);
            QCOMPARE(silent->requestsHeard(), 1);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(over.count(), 2, X11Clipboard::handOverBoundMs + waitMs);
        QVERIFY(stalling->started());
        // The bound's timer is a precise one, which fires no earlier than asked.
        QCOMPARE_GE(waited.elapsed(), X11Clipboard::handOverBoundMs);
    }

    void writeOffersTheTextTypesAndTheStandardOnes() {
        QVERIFY(clipboard->setText("abc"));
        const QList<QByteArray> targets = readAs("TARGETS").split('\n');
        for (const char* target : {"TARGETS", "TIMESTAMP", "MULTIPLE", "UTF8_STRING", "STRING",
                                   "TEXT", "text/plain", "text/plain;charset=utf-8"})
            QVERIFY2(targets.contains(target), target);

        OtherProgram other;
        const auto timestamp = other.convert(other.atom("TIMESTAMP"), other.atom("P"));
        QVERIFY(timestamp);
        QCOMPARE(timestamp->first, xcb_atom_t{XCB_ATOM_INTEGER});
        QVERIFY(atomsOf(timestamp->second).at(0) != XCB_CURRENT_TIME);

        // MULTIPLE: each pair converted, a target that cannot be had set to None.
        const xcb_atom_t pairs = other.atom("PAIRS"), p1 = other.atom("P1"), p2 = other.atom("P2");
        other.setAtoms(pairs, other.atom("ATOM_PAIR"),
                       {other.atom("UTF8_STRING"), p1, other.atom("image/png"), p2});
        const auto multiple = other.convert(other.atom("MULTIPLE"), pairs);
        QVERIFY(multiple);
        QCOMPARE(atomsOf(multiple->second),
                 (std::vector<xcb_atom_t>{other.atom("UTF8_STRING"), p1, other.atom("image/png"),
                                          XCB_NONE}));
        QCOMPARE(other.propertyOf(p1).second, QByteArray("abc"));
    }

    // One MULTIPLE request converts a bounded number of pairs and bytes; the rest are refused,
    // so that a client asking for thousands of copies of a large text cannot hold the program.
    void multipleIsBounded_data() {
        QTest::addColumn<qsizetype>("textSize");
        QTest::addColumn<int>("pairCount");
        QTest::addColumn<int>("converted");
        QTest::newRow("pairs past the limit") << qsizetype(3) << X11Clipboard::multiplePairLimit + 6
                                              << X11Clipboard::multiplePairLimit;
        const qsizetype large = X11Clipboard::multipleByteLimit / 3 - 1;
        QTest::newRow("bytes past the limit") << large << 5 << 3;
    }
    void multipleIsBounded() {
        QFETCH(qsizetype, textSize);
        QFETCH(int, pairCount);
        QFETCH(int, converted);
        QVERIFY(clipboard->setText(QByteArray(textSize, 'x')));
        OtherProgram other;
        std::vector<xcb_atom_t> pairs;
        for (int i = 0; i < pairCount; ++i) {
            pairs.push_back(other.atom("UTF8_STRING"));
            pairs.push_back(other.atom(("P" + QByteArray::number(i)).constData()));
        }
        const xcb_atom_t list = other.atom("PAIRS");
        other.setAtoms(list, other.atom("ATOM_PAIR"), pairs);
        const auto multiple = other.convert(other.atom("MULTIPLE"), list);
        QVERIFY(multiple);
        std::vector<xcb_atom_t> expected = pairs;
        for (int i = converted; i < pairCount; ++i)
            expected[2 * i + 1] = XCB_NONE;
        QCOMPARE(atomsOf(multiple->second), expected);
    }

    void writeReplacesEveryFormatOfThePreviousContent() {
        offer("text/html", "<b>old</b>");
        QVERIFY(clipboard->setText("new"));
        const QList<QByteArray> targets = readAs("TARGETS").split('\n');
        QVERIFY(!targets.contains("text/html"));
        QCOMPARE(readAs("text/html"), QByteArray());
        // The program that held the old content has lost the clipboard.
        QTRY_COMPARE_WITH_TIMEOUT(owner->state(), QProcess::NotRunning, waitMs);
    }

    // Past the most one request may carry: the text goes in INCR pieces, to each reader on
    // its own, and a reader that takes nothing holds up no other.
    void largeTextsGoInPieces() {
        QByteArray text(20 * 1024 * 1024, 'x');
        for (qsizetype i = 0; i < text.size(); i += 4099)
            text[i] = static_cast<char>('a' + i % 26);
        QVERIFY(clipboard->setText(text));
        OtherProgram stalled;
        stalled.ask(stalled.atom("UTF8_STRING"), stalled.atom("P"));
        QCOMPARE(readAs("UTF8_STRING"), text);
        QCOMPARE(readAs("STRING"), text);
    }

    // Another program takes the clipboard right after ours, and ours again before its clear
    // has been handled: the clipboard is ours, with the newer text.
    void aClearFromBeforeTheLatestTakeIsIgnored() {
        OtherProgram rival;
        QVERIFY(clipboard->setText("one"));
        rival.takeClipboard();
        QVERIFY(clipboard->setText("two"));
        QCOMPARE(readAs("UTF8_STRING"), QByteArray("two"));
        QCOMPARE(read(), QByteArray("two"));
        // Once taken for good, reads go to the new owner.
        offer("UTF8_STRING", "three");
        QCOMPARE(read(), QByteArray("three"));
    }

    // A press that comes after another program's take but before its clear has been handled
    // asks the new owner: the text held is older.
    void aTakeNotYetHeardOfIsHeeded() {
        QVERIFY(clipboard->setText("older"));
        OtherProgram rival;
        rival.takeClipboard();
        QSignalSpy texts(clipboard.get(), &Clipboard::textRead);
        QVERIFY(clipboard->requestText());
        QTRY_COMPARE_WITH_TIMEOUT(rival.requestsHeard(), 1, waitMs);
        QVERIFY(texts.isEmpty());
    }

    void readTakesAnotherProgramsText_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("offered");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("UTF8_STRING")
            << "UTF8_STRING" << QByteArray("日本語 abc\r\n") << QByteArray("日本語 abc\r\n");
        QTest::newRow("up to the first NUL")
            << "UTF8_STRING" << QByteArray("ab\0cd", 5) << QByteArray("ab");
        QTest::newRow("charset named: any byte unchanged")
            << "text/plain;charset=utf-8" << QByteArray("\x82\xa0\xff")
            << QByteArray("\x82\xa0\xff");
        QTest::newRow("text/plain") << "text/plain" << QByteArray("plain") << QByteArray("plain");
        QTest::newRow("STRING is Latin-1")
            << "STRING" << QByteArray("caf\xe9") << QByteArray("caf\xc3\xa9");
        QTest::newRow("TEXT") << "TEXT" << QByteArray("text") << QByteArray("text");
        QByteArray large(12 * 1024 * 1024, 'y');
        large.back() = 'z';
        QTest::newRow("INCR pieces") << "UTF8_STRING" << large << large;
    }
    void readTakesAnotherProgramsText() {
        QFETCH(QString, target);
        QFETCH(QByteArray, offered);
        QFETCH(QByteArray, text);
        offer(target, offered);
        QCOMPARE(read(), text);
    }

    void noTextOffered() {
        // Nobody owns the clipboard.
        QCOMPARE(read(), noText);
        offer("image/png", "\x89PNG\r\n");
        QCOMPARE(read(), noText);
    }

    // An owner that trickles its text, never silent for long and never at the end, holds up no
    // press once the clipboard is another's: the next press reads the new owner's text.
    void aTricklingOwnerGivesWayToTheNext_data() {
        QTest::addColumn<bool>("takenByUs");
        QTest::newRow("another program takes the clipboard") << false;
        QTest::newRow("this program takes it") << true;
    }
    void aTricklingOwnerGivesWayToTheNext() {
        QFETCH(bool, takenByUs);
        TricklingOwner trickling;
        QSignalSpy texts(clipboard.get(), &Clipboard::textRead);
        QSignalSpy none(clipboard.get(), &Clipboard::noText);
        QVERIFY(clipboard->requestText());
        QTRY_VERIFY_WITH_TIMEOUT(trickling.pieces() >= 1, waitMs);
        // The same owner: the press waits for it.
        QVERIFY(!clipboard->requestText());
        if (takenByUs)
            QVERIFY(clipboard->setText("ours"));
        else
            offer("UTF8_STRING", "theirs");
        QVERIFY(clipboard->requestText());
        QTRY_COMPARE_WITH_TIMEOUT(texts.count() + none.count(), 1, waitMs);
        QCOMPARE(texts.count(), 1);
        QCOMPARE(texts.front().front().toByteArray(), QByteArray(takenByUs ? "ours" : "theirs"));
    }

    // Nobody takes the clipboard from an owner that trickles: the read ends at its bound in
    // all, long after the owner's last silence would have ended it, and the next press asks
    // again.
    void aReadIsBoundedInAll() {
        TricklingOwner trickling;
        QSignalSpy texts(clipboard.get(), &Clipboard::textRead);
        QSignalSpy none(clipboard.get(), &Clipboard::noText);
        QVERIFY(clipboard->requestText());
        QTRY_COMPARE_WITH_TIMEOUT(none.count(), 1, X11Clipboard::readTimeBoundMs + waitMs);
        QVERIFY(texts.isEmpty());
        QCOMPARE_GT(trickling.pieces(),
                    X11Clipboard::silenceBoundMs / TricklingOwner::pieceEveryMs);
        QVERIFY(!clipboard->isReading());
        QVERIFY(clipboard->requestText());
    }

    // The read waits for the owner without holding up the event loop, asks once however often
    // it is requested meanwhile, and gives up after its bound.
    void anOwnerThatNeverAnswers() {
        OtherProgram silent;
        silent.takeClipboard();
        QSignalSpy texts(clipboard.get(), &Clipboard::textRead);
        QSignalSpy none(clipboard.get(), &Clipboard::noText);
        QVERIFY(clipboard->requestText());
        QVERIFY(clipboard->isReading());
        QVERIFY(!clipboard->requestText());
        QVERIFY(!clipboard->requestText());

        // Meanwhile the clipboard is taken and served to another program.
        QVERIFY(clipboard->setText("meanwhile"));
        QCOMPARE(readAs("UTF8_STRING"), QByteArray("meanwhile"));
        QVERIFY(clipboard->isReading());

        QTRY_COMPARE_WITH_TIMEOUT(none.count(), 1, X11Clipboard::silenceBoundMs + waitMs);
        QVERIFY(texts.isEmpty());
        QCOMPARE(silent.requestsHeard(), 1);
        QVERIFY(!clipboard->isReading());
        QCOMPARE(read(), QByteArray("meanwhile"));
    }
};

LEMORA_XVFB_TEST_MAIN(TestClipboard)
#include "tst_clipboard.moc"
