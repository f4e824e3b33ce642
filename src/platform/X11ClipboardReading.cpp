// The X11 clipboard's reading: the selection converted, its answer taken whole or in INCR
// pieces, given up after a silence or a bound in all, or once another owner holds the clipboard.

#include "X11Clipboard.h"

#include "X11Properties.h"

#include <algorithm>
#include <array>
#include <utility>

namespace platform {

using x11::XcbPointer;

bool X11Clipboard::requestText() {
    const xcb_window_t owner = clipboardOwner();
    if (m_read) {
        // A press waits for the owner it asked, but an owner that answers slowly, or never
        // ends, holds up only its own text: once another program, or this one, has taken the
        // clipboard, that text is no longer the one to send, and the new owner is asked.
        if (owner == m_read->owner)
            return false;
        dropRead();
    }
    // The server's word, not m_owned: another program's take may have come just now, its
    // clear not yet handled, and then the text held is an older one.
    if (m_owned && owner == m_window) {
        QByteArray text = textServedAs(m_served.bytes(), false);
        QMetaObject::invokeMethod(
            this, [this, text] { Q_EMIT textRead(text); }, Qt::QueuedConnection);
        return true;
    }
    m_read.emplace();
    m_read->owner = owner;
    m_read->property = m_atoms.answers[m_reads++ % m_atoms.answers.size()];
    m_readTime.start();
    convert();
    return true;
}

xcb_window_t X11Clipboard::clipboardOwner() const {
    XcbPointer<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, m_atoms.clipboard), nullptr));
    return owner ? owner->owner : XCB_NONE;
}

// Gives up the read without an answer: the request that replaces it answers for both. Its
// owner's late answers come to a property no longer read.
void X11Clipboard::dropRead() {
    xcb_delete_property(m_connection, m_window, m_read->property);
    xcb_flush(m_connection);
    m_readSilence.stop();
    m_readTime.stop();
    m_read.reset();
}

void X11Clipboard::convert() {
    m_read->incremental = false;
    m_read->type = XCB_NONE;
    m_read->gathered.clear();
    // What an earlier read given up left there is no answer to this one.
    xcb_delete_property(m_connection, m_window, m_read->property);
    // With no owner, the server itself answers at once that nothing was converted.
    xcb_convert_selection(m_connection, m_window, m_atoms.clipboard, readTargets()[m_read->target],
                          m_read->property, XCB_CURRENT_TIME);
    xcb_flush(m_connection);
    m_readSilence.start();
}

void X11Clipboard::selectionNotified(const xcb_selection_notify_event_t& notify) {
    if (!m_read || m_read->incremental || notify.selection != m_atoms.clipboard ||
        notify.target != readTargets()[m_read->target])
        return;
    if (notify.property == XCB_NONE) {
        convertToNextTarget();
        return;
    }
    if (notify.property != m_read->property)
        return;
    const auto reply = takeAnswer(readBound);
    if (!reply)
        return;
    if (reply->type == m_atoms.incr) {
        // Deleting the property, as reading it just did, asks the owner for the first piece.
        m_read->incremental = true;
        m_readSilence.start();
        return;
    }
    if (!isText(reply->type)) {
        convertToNextTarget();
        return;
    }
    finishRead(bytesOf(*reply), reply->type);
}

// The owner's answer, taken off the read's property; none, with the read ended, when there is
// no answer or it holds more than `bound` bytes.
XcbPointer<xcb_get_property_reply_t> X11Clipboard::takeAnswer(qsizetype bound) {
    auto reply = getProperty(m_connection, m_window, m_read->property, true, bound);
    if (reply && reply->type != XCB_NONE && reply->bytes_after == 0)
        return reply;
    // What was left beyond the bound would stay on our window.
    if (reply && reply->bytes_after > 0)
        xcb_delete_property(m_connection, m_window, m_read->property);
    finishRead(std::nullopt);
    return nullptr;
}

void X11Clipboard::convertToNextTarget() {
    if (++m_read->target < readTargets().size())
        convert();
    else
        finishRead(std::nullopt);
}

// Some owners answer every target with the one kind of data they hold, an image say.
bool X11Clipboard::isText(xcb_atom_t type) const {
    const std::array<xcb_atom_t, 6> texts{m_atoms.utf8String, XCB_ATOM_STRING,
                                          m_atoms.text,       m_atoms.compoundText,
                                          m_atoms.plainText,  m_atoms.plainTextUtf8};
    return std::ranges::find(texts, type) != texts.end();
}

void X11Clipboard::answerPieceArrived() {
    const auto reply = takeAnswer(readBound - m_read->gathered.size());
    if (!reply)
        return;
    m_read->type = reply->type;
    if (xcb_get_property_value_length(reply.get()) == 0) {
        if (isText(m_read->type))
            finishRead(std::move(m_read->gathered), m_read->type);
        else
            convertToNextTarget();
        return;
    }
    m_read->gathered += bytesOf(*reply);
    m_readSilence.start();
}

void X11Clipboard::readSilent() {
    if (!m_read)
        return;
    xcb_delete_property(m_connection, m_window, m_read->property);
    xcb_flush(m_connection);
    finishRead(std::nullopt);
}

void X11Clipboard::finishRead(std::optional<QByteArray> bytes, xcb_atom_t type) {
    m_readSilence.stop();
    m_readTime.stop();
    m_read.reset();
    if (!bytes) {
        QMetaObject::invokeMethod(this, &Clipboard::noText, Qt::QueuedConnection);
        return;
    }
    QByteArray text = textServedAs(std::move(*bytes), type == XCB_ATOM_STRING);
    QMetaObject::invokeMethod(
        this, [this, text = std::move(text)] { Q_EMIT textRead(text); }, Qt::QueuedConnection);
}

} // namespace platform
