/*
 * Sets up an unseen window that owns the clipboard selection and asks others for theirs, and
 * routes the X events concerning it. The constructor interns the atoms, makes the window, prepares
 * the timers that bound each kind of waiting, and last installs the event filter. From then on
 * nativeEventFilter() sorts events by type and window: requests and losses of ownership on the
 * serving side, notifications and arriving pieces on the reading side, and the end of the
 * hand-over to a clipboard manager.
 */
#include "X11Clipboard.h"

#include "X11Properties.h"
#include "x11/Atoms.h"

#include <QCoreApplication>

#include <algorithm>
#include <string>
#include <utility>

namespace platform {

// m_piece is in bytes, while the server states its limit in units of four: 65535 units give 65535
// * 4 - 64 = 262076 bytes, and 10000000 units would give 39999936, which is cut to 16777216.
X11Clipboard::X11Clipboard(xcb_connection_t* connection, QObject* parent)
    : Clipboard(parent)
    , m_connection(connection)
    , m_atoms(internAtoms(connection))
    , m_window(xcb_generate_id(connection))
    // Room for the request's own header, with BIG-REQUESTS' longer one; no single request
    // larger than a piece holds up the connection for long.
    , m_piece(std::min<qsizetype>(qsizetype{xcb_get_maximum_request_length(connection)} * 4 - 64,
                                  16 * 1024 * 1024)) {
    // Changes of the window's own properties tell of arriving pieces and of the server's time.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // The window has nothing to show, so it is input-only, for which X requires depth and border
    // width to be 0.
    xcb_create_window(connection, 0, m_window,
                      xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root, -10, -10, 1,
                      1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    xcb_flush(connection);

    // Two bounds end a read through the same slot: one on silence, one on the time it takes
    // altogether.
    m_readSilence.setSingleShot(true);
    m_readSilence.setInterval(silenceBoundMs);
    connect(&m_readSilence, &QTimer::timeout, this, &X11Clipboard::readSilent);
    m_readTime.setSingleShot(true);
    m_readTime.setInterval(readTimeBoundMs);
    connect(&m_readTime, &QTimer::timeout, this, &X11Clipboard::readSilent);
    // This timer repeats, five times within one silence bound, so the transfers are looked at no
    // more than about a fifth of the bound after one falls silent.
    m_transferSweep.setInterval(silenceBoundMs / 5);
    connect(&m_transferSweep, &QTimer::timeout, this, &X11Clipboard::dropSilentTransfers);
    // A coarse timer may end the wait up to a twentieth early, before the bound.
    m_handOver.setTimerType(Qt::PreciseTimer);
    m_handOver.setSingleShot(true);
    m_handOver.setInterval(handOverBoundMs);
    connect(&m_handOver, &QTimer::timeout, this, &X11Clipboard::endHandOver);
    // The hand-over can end in three ways, all in endHandOver(): this timer, the longer-named one
    // above, or the manager's notification.
    m_handOverStart.setSingleShot(true);
    m_handOverStart.setInterval(handOverStartMs);
    connect(&m_handOverStart, &QTimer::timeout, this, &X11Clipboard::endHandOver);

    m_holdBound.setSingleShot(true);
    m_holdBound.setInterval(holdBoundMs);
    connect(&m_holdBound, &QTimer::timeout, this, &X11Clipboard::answerReaders);

    // Installed last, when all that the handlers use is ready. The filter's base class removes it
    // again on destruction.
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11Clipboard::~X11Clipboard() {
    // endTransfer() has to take the entry out of m_transfers, or this loop would not end.
    while (!m_transfers.empty())
        endTransfer(m_transfers.begin());
    // The selection goes with the window that owns it.
    xcb_destroy_window(m_connection, m_window);
    xcb_flush(m_connection);
}

// Asked in one round trip: each would otherwise wait for the server in turn at start-up.
X11Clipboard::Atoms X11Clipboard::internAtoms(xcb_connection_t* connection) {
    Atoms atoms{};
    // Each name stands beside the member that receives its atom, so the two cannot drift apart
    // when a line is added.
    const std::pair<const char*, xcb_atom_t Atoms::*> named[] = {
        {"CLIPBOARD", &Atoms::clipboard},
        {"TARGETS", &Atoms::targets},
        {"TIMESTAMP", &Atoms::timestamp},
        {"MULTIPLE", &Atoms::multiple},
        {"ATOM_PAIR", &Atoms::atomPair},
        {"INCR", &Atoms::incr},
        {"UTF8_STRING", &Atoms::utf8String},
        {"TEXT", &Atoms::text},
        {"COMPOUND_TEXT", &Atoms::compoundText},
        {"text/plain", &Atoms::plainText},
        {"text/plain;charset=utf-8", &Atoms::plainTextUtf8},
        {"CLIPBOARD_MANAGER", &Atoms::clipboardManager},
        {"SAVE_TARGETS", &Atoms::saveTargets},
        {"_LEMORA_SAVE_TARGETS", &Atoms::saveTargetsList},
        {"_LEMORA_TAKE_TIME", &Atoms::takeTime},
    };
    std::vector<std::string> names;
    for (const auto& [name, member] : named)
        names.emplace_back(name);
    // The answer atoms follow the named ones: after the 15 names above, _LEMORA_ANSWER_0 comes
    // back as interned[15].
    for (std::size_t i = 0; i < atoms.answers.size(); ++i)
        names.push_back("_LEMORA_ANSWER_" + std::to_string(i));
    const std::vector<xcb_atom_t> interned = x11::internAtoms(connection, names);
    // Hands the atoms out in the order the names were gathered; both loops have to keep that
    // order.
    std::size_t next = 0;
    for (const auto& [name, member] : named)
        atoms.*member = interned[next++];
    for (xcb_atom_t& answer : atoms.answers)
        answer = interned[next++];
    return atoms;
}

// The types asked for in turn until the owner gives one.
std::array<xcb_atom_t, 5> X11Clipboard::readTargets() const {
    // STRING is predefined by the X protocol and so is missing from the interned names.
    return {m_atoms.utf8String, XCB_ATOM_STRING, m_atoms.text, m_atoms.plainTextUtf8,
            m_atoms.plainText};
}

// The filter sees the whole application's native events. True consumes one; false leaves it to the
// toolkit, as is done for other windows' events.
bool X11Clipboard::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client, as a selection's owner does with
    // SelectionNotify: 0x9f becomes 0x1f, which is XCB_SELECTION_NOTIFY.
    switch (event->response_type & 0x7f) {
    case XCB_SELECTION_REQUEST: {
        const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
        if (request->owner != m_window)
            return false;
        answerRequest(*request);
        return true;
    }
    case XCB_SELECTION_CLEAR: {
        const auto* clear = reinterpret_cast<const xcb_selection_clear_event_t*>(event);
        if (clear->owner != m_window)
            return false;
        if (clear->selection == m_atoms.clipboard)
            selectionCleared();
        return true;
    }
    case XCB_SELECTION_NOTIFY: {
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
        if (notify->requestor != m_window)
            return false;
        // Two conversations share this event; the selection tells the manager's answer about the
        // hand-over from an owner's answer to a read.
        if (notify->selection == m_atoms.clipboardManager)
            endHandOver();
        else
            selectionNotified(*notify);
        return true;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        // In an INCR transfer the reader deletes the property to ask for the next piece, so a
        // deletion on its window moves the transfer on.
        if (change->window != m_window) {
            // A requestor's window: its own client may want the event too.
            if (change->state == XCB_PROPERTY_DELETE)
                requestorTookPiece(*change);
            return false;
        }
        if (change->atom == m_atoms.takeTime) {
            // The event carries the server's time, which dates the ownership. It is taken only
            // while the selection is still ours and its time is unknown, for which
            // XCB_CURRENT_TIME stands.
            if (m_owned && m_takenAt == XCB_CURRENT_TIME)
                m_takenAt = change->time;
        } else if (m_read && m_read->incremental && change->atom == m_read->property &&
                   change->state == XCB_PROPERTY_NEW_VALUE) {
            // Only a new value is a piece; the deletion that asks for the next one raises an event
            // on this property as well.
            answerPieceArrived();
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace platform
