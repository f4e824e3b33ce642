// The X11 clipboard's owning: the selection taken, other programs' requests answered (MULTIPLE
// and INCR included), and the text handed to a clipboard manager at the end.

#include "X11Clipboard.h"

#include "X11Properties.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform {

using x11::XcbPointer;

bool X11Clipboard::setText(const QByteArray& text, std::optional<charset::CodePage> codePage) {
    // Nobody has been given the text held yet: the rest of it takes its place, and readers see
    // one owner for the whole.
    if (m_holding && m_owned) {
        m_served = ServedText(text, codePage);
        return true;
    }
    // Stamped with the server's own time, a take is never refused as older than another
    // program's, so it fails only when the request itself does.
    XcbPointer<xcb_generic_error_t> error(xcb_request_check(
        m_connection, xcb_set_selection_owner_checked(m_connection, m_window, m_atoms.clipboard,
                                                      XCB_CURRENT_TIME)));
    if (error || xcb_connection_has_error(m_connection))
        return false;
    m_owned = true;
    m_served = ServedText(text, codePage);
    // The event this change brings is stamped no earlier than the take: TIMESTAMP answers it.
    m_takenAt = XCB_CURRENT_TIME;
    xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_window, m_atoms.takeTime,
                        XCB_ATOM_INTEGER, 32, 0, nullptr);
    xcb_flush(m_connection);
    return true;
}

void X11Clipboard::selectionCleared() {
    // The clear of an earlier take may arrive after the next one: only the owner now counts.
    XcbPointer<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, m_atoms.clipboard), nullptr));
    if (owner && owner->owner == m_window)
        return;
    m_owned = false;
    m_served = ServedText();
    // Another program has the clipboard now: those who waited are refused.
    answerReaders();
}

void X11Clipboard::holdReaders() {
    if (!m_owned)
        return;
    m_holding = true;
    m_holdBound.start();
}

void X11Clipboard::answerReaders() {
    m_holding = false;
    m_holdBound.stop();
    for (const xcb_selection_request_event_t& request : std::exchange(m_held, {}))
        answerRequest(request);
}

// What the text is offered as, and when it was taken, do not change as it grows.
bool X11Clipboard::mustWait(const xcb_selection_request_event_t& request) const {
    return m_holding && m_owned && request.selection == m_atoms.clipboard &&
           request.target != m_atoms.targets && request.target != m_atoms.timestamp;
}

void X11Clipboard::handOver() {
    if (m_handingOver)
        return;
    // The text is as whole as it will get.
    answerReaders();
    XcbPointer<xcb_get_selection_owner_reply_t> manager(xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, m_atoms.clipboardManager), nullptr));
    if (!m_owned || !manager || manager->owner == XCB_NONE) {
        QMetaObject::invokeMethod(this, &Clipboard::handedOver, Qt::QueuedConnection);
        return;
    }
    // The manager asks for each target named here, as any other program does, and answers
    // once it holds them; meanwhile the event loop goes on serving it.
    const xcb_atom_t saved[] = {m_atoms.utf8String, m_atoms.plainTextUtf8, XCB_ATOM_STRING,
                                m_atoms.text, m_atoms.plainText};
    changeProperty(m_window, m_atoms.saveTargetsList, XCB_ATOM_ATOM, 32, std::size(saved), saved);
    xcb_convert_selection(m_connection, m_window, m_atoms.clipboardManager, m_atoms.saveTargets,
                          m_atoms.saveTargetsList, XCB_CURRENT_TIME);
    xcb_flush(m_connection);
    m_handingOver = true;
    m_handOver.start();
    m_handOverStart.start();
}

void X11Clipboard::endHandOver() {
    // A single-shot timer is no longer active by the time it times out: the flag tells.
    if (!std::exchange(m_handingOver, false))
        return;
    m_handOver.stop();
    m_handOverStart.stop();
    Q_EMIT handedOver();
}

void X11Clipboard::answerRequest(const xcb_selection_request_event_t& request) {
    // A requestor that names no property is an obsolete one: the target is the property.
    const xcb_atom_t property = request.property != XCB_NONE ? request.property : request.target;
    // The manager has started reading what it was asked to save: it has the whole bound.
    if (m_handingOver && request.selection == m_atoms.clipboard)
        m_handOverStart.stop();
    if (mustWait(request)) {
        if (m_held.size() < heldRequestLimit) {
            m_held.push_back(request);
            return;
        }
        answerReaders();
    }
    bool converted = false;
    if (m_owned && request.selection == m_atoms.clipboard && !isBeforeTake(request.time)) {
        converted =
            request.target == m_atoms.multiple
                ? request.property != XCB_NONE && convertMultiple(request.requestor, property)
                : convertTo(request.requestor, request.target, property);
    }
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = converted ? property : XCB_NONE;
    // An event is sent as 32 bytes, more than this one's fields.
    char event[32] = {};
    std::memcpy(event, &notify, sizeof notify);
    xcb_discard_reply(m_connection, xcb_send_event_checked(m_connection, 0, request.requestor,
                                                           XCB_EVENT_MASK_NO_EVENT, event)
                                        .sequence);
    xcb_flush(m_connection);
}

bool X11Clipboard::convertMultiple(xcb_window_t requestor, xcb_atom_t property) {
    const auto reply = getProperty(m_connection, requestor, property, false, 64 * 1024);
    if (!reply || reply->format != 32)
        return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    std::vector<xcb_atom_t> pairs(atoms, atoms + xcb_get_property_value_length(reply.get()) / 4);
    qsizetype budget = multipleByteLimit;
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
        const qsizetype cost = pairs[i] == m_atoms.multiple ? 0 : costOf(pairs[i]);
        const bool allowed = i / 2 < multiplePairLimit && cost <= budget;
        if (pairs[i] == m_atoms.multiple || !allowed ||
            !convertTo(requestor, pairs[i], pairs[i + 1])) {
            pairs[i + 1] = XCB_NONE;
            continue;
        }
        budget -= cost;
    }
    changeProperty(requestor, property, m_atoms.atomPair, 32, static_cast<uint32_t>(pairs.size()),
                   pairs.data());
    return true;
}

bool X11Clipboard::convertTo(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property) {
    if (target == m_atoms.targets) {
        const xcb_atom_t offered[] = {m_atoms.targets,    m_atoms.timestamp,     m_atoms.multiple,
                                      m_atoms.utf8String, m_atoms.plainTextUtf8, XCB_ATOM_STRING,
                                      m_atoms.text,       m_atoms.plainText};
        changeProperty(requestor, property, XCB_ATOM_ATOM, 32, std::size(offered), offered);
        return true;
    }
    if (target == m_atoms.timestamp) {
        changeProperty(requestor, property, XCB_ATOM_INTEGER, 32, 1, &m_takenAt);
        return true;
    }
    const auto form = formFor(target);
    return form && write(requestor, property, form->type, *form->bytes);
}

std::optional<X11Clipboard::Form> X11Clipboard::formFor(xcb_atom_t target) {
    // The owner of TEXT chooses its encoding and names it in the type: STRING, which every
    // reader knows, where it holds the text; else UTF-8, not one character replaced.
    if (target == m_atoms.text && m_served.latin1HoldsText())
        return Form{XCB_ATOM_STRING, &m_served.latin1()};
    if (target == m_atoms.utf8String || target == m_atoms.text)
        return Form{m_atoms.utf8String, &m_served.utf8()};
    if (target == m_atoms.plainTextUtf8)
        return Form{target, &m_served.utf8()};
    if (target == XCB_ATOM_STRING)
        return Form{target, &m_served.latin1()};
    if (target == m_atoms.plainText)
        return Form{target, &m_served.bytes()};
    return std::nullopt;
}

qsizetype X11Clipboard::costOf(xcb_atom_t target) {
    const auto form = formFor(target);
    return form ? form->bytes->size() : 0;
}

bool X11Clipboard::write(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
                         const QByteArray& bytes) {
    if (bytes.size() > m_piece)
        return startTransfer(requestor, property, type, bytes);
    changeProperty(requestor, property, type, 8, static_cast<uint32_t>(bytes.size()),
                   bytes.constData());
    return true;
}

bool X11Clipboard::startTransfer(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
                                 const QByteArray& bytes) {
    // The requestor's window may be one that this connection itself watches for other
    // events: the property changes are added to them, and they are restored at the end.
    xcb_generic_error_t* error = nullptr;
    XcbPointer<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, requestor), &error));
    std::free(error);
    if (!attributes)
        return false;
    const uint32_t events = attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_discard_reply(m_connection, xcb_change_window_attributes_checked(m_connection, requestor,
                                                                         XCB_CW_EVENT_MASK, &events)
                                        .sequence);
    // The size announced is a lower bound, which is all a reader may rely on.
    const auto size = static_cast<uint32_t>(std::min<qsizetype>(bytes.size(), UINT32_MAX));
    changeProperty(requestor, property, m_atoms.incr, 32, 1, &size);

    const auto same = std::find_if(m_transfers.begin(), m_transfers.end(), [&](const Transfer& t) {
        return t.requestor == requestor && t.property == property;
    });
    if (same != m_transfers.end())
        m_transfers.erase(same);
    // A window already in a transfer had its own events before that one began.
    const auto sibling = std::find_if(m_transfers.begin(), m_transfers.end(),
                                      [&](const Transfer& t) { return t.requestor == requestor; });
    const uint32_t ownEvents =
        sibling != m_transfers.end() ? sibling->requestorEventMask : attributes->your_event_mask;
    Transfer transfer{requestor, property, type, bytes, 0, ownEvents, {}};
    transfer.quiet.start();
    m_transfers.push_back(std::move(transfer));
    if (!m_transferSweep.isActive())
        m_transferSweep.start();
    return true;
}

void X11Clipboard::requestorTookPiece(const xcb_property_notify_event_t& change) {
    const auto transfer =
        std::find_if(m_transfers.begin(), m_transfers.end(), [&](const Transfer& t) {
            return t.requestor == change.window && t.property == change.atom;
        });
    if (transfer == m_transfers.end())
        return;
    const qsizetype piece =
        std::min<qsizetype>(m_piece, transfer->bytes.size() - transfer->written);
    changeProperty(transfer->requestor, transfer->property, transfer->type, 8,
                   static_cast<uint32_t>(piece), transfer->bytes.constData() + transfer->written);
    xcb_flush(m_connection);
    // The empty piece after the last one tells the end.
    if (piece == 0) {
        endTransfer(transfer);
        return;
    }
    transfer->written += piece;
    transfer->quiet.start();
}

void X11Clipboard::endTransfer(std::vector<Transfer>::iterator transfer) {
    const xcb_window_t requestor = transfer->requestor;
    const uint32_t ownEvents = transfer->requestorEventMask;
    m_transfers.erase(transfer);
    if (std::none_of(m_transfers.begin(), m_transfers.end(),
                     [&](const Transfer& t) { return t.requestor == requestor; })) {
        xcb_discard_reply(m_connection, xcb_change_window_attributes_checked(
                                            m_connection, requestor, XCB_CW_EVENT_MASK, &ownEvents)
                                            .sequence);
        xcb_flush(m_connection);
    }
    if (m_transfers.empty())
        m_transferSweep.stop();
}

// A reader that stopped taking pieces, or went away, holds nothing for long.
void X11Clipboard::dropSilentTransfers() {
    for (auto transfer = m_transfers.begin(); transfer != m_transfers.end();) {
        if (transfer->quiet.hasExpired(silenceBoundMs)) {
            const auto at = transfer - m_transfers.begin();
            endTransfer(transfer);
            transfer = m_transfers.begin() + at;
        } else {
            ++transfer;
        }
    }
}

// The ICCCM has an owner refuse a request for a time before it took the selection: that
// requestor asked about an earlier owner's content. Server time wraps, hence the difference.
bool X11Clipboard::isBeforeTake(xcb_timestamp_t time) const {
    return time != XCB_CURRENT_TIME && m_takenAt != XCB_CURRENT_TIME &&
           static_cast<int32_t>(time - m_takenAt) < 0;
}

// As with getProperty(), an error for a window gone meanwhile is discarded.
void X11Clipboard::changeProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                  uint8_t format, uint32_t length, const void* data) {
    xcb_discard_reply(m_connection,
                      xcb_change_property_checked(m_connection, XCB_PROP_MODE_REPLACE, window,
                                                  property, type, format, length, data)
                          .sequence);
}

} // namespace platform
