/*
 * Runs the clipboard over a Wayland connection of its own, driven by socket notifiers. A read goes
 * from requestText() through a sync to startRead(), which takes the text from our own source or
 * opens a pipe to the owner; each way out, be it success, silence or a lost connection, passes
 * through finishRead(), which answers once. A write puts a new source in place of the last.
 * m_reading, m_sync and m_read hold the state of the one read that may be under way, and m_lost
 * bars further use of the connection.
 */
#include "WaylandClipboard.h"

#include "DataControlDevice.h"
#include "DataControlSource.h"
#include "PipeReader.h"
#include "WaylandGlobals.h"

#include <QSocketNotifier>

#include <wayland-client.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

const wl_callback_listener WaylandClipboard::syncListener{
    [](void* data, wl_callback*, uint32_t) { static_cast<WaylandClipboard*>(data)->synced(); }};

std::unique_ptr<WaylandClipboard> WaylandClipboard::open(QObject* parent) {
    // With neither variable set, wl_display_connect() would still try the default socket name;
    // such a session is taken as not being Wayland.
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_SOCKET"))
        return nullptr;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr)
        return nullptr;
    std::unique_ptr<WaylandClipboard> clipboard(new WaylandClipboard(display, parent));
    // On failure the destructor closes the connection, so it has to cope with members that were
    // not made yet.
    if (!clipboard->bindDevice())
        return nullptr;
    return clipboard;
}

WaylandClipboard::WaylandClipboard(wl_display* display, QObject* parent)
    : Clipboard(parent)
    , m_display(display) {
    m_readSilence.setSingleShot(true);
    m_readSilence.setInterval(silenceBoundMs);
    connect(&m_readSilence, &QTimer::timeout, this, &WaylandClipboard::readSilent);
}

WaylandClipboard::~WaylandClipboard() {
    m_writers.clear();
    if (m_sync != nullptr)
        wl_callback_destroy(m_sync);
    // What was made from the connection goes before it. The globals outlast the source and the
    // device, which were made with their manager, and the notifiers go before their socket is
    // closed. The flush sends the requests the destructors queued.
    m_read.reset();
    m_source.reset();
    m_device.reset();
    m_globals.reset();
    m_events.reset();
    m_flushWhenWritable.reset();
    wl_display_flush(m_display);
    wl_display_disconnect(m_display);
}

// Waits for the compositor at start only: the globals and the current selection.
bool WaylandClipboard::bindDevice() {
    m_globals = WaylandGlobals::bind(m_display);
    if (!m_globals)
        return false;
    m_device = std::make_unique<DataControlDevice>(m_globals->protocol(), m_globals->manager(),
                                                   m_globals->seat());
    // The device was only requested above; this round trip brings in the selection it starts with.
    // The read notifier is made afterwards, so the two do not compete for events.
    if (wl_display_roundtrip(m_display) < 0)
        return false;
    m_events =
        std::make_unique<QSocketNotifier>(wl_display_get_fd(m_display), QSocketNotifier::Read);
    connect(m_events.get(), &QSocketNotifier::activated, this, &WaylandClipboard::eventsArrived);
    return true;
}

// The connection ------------------------------------------------------------------------

void WaylandClipboard::eventsArrived() {
    if (wl_display_dispatch(m_display) < 0)
        connectionLost();
}

bool WaylandClipboard::flush() {
    if (m_lost)
        return false;
    if (wl_display_flush(m_display) >= 0)
        return true;
    if (errno != EAGAIN) {
        connectionLost();
        return false;
    }
    // The socket is full: the rest goes once it drains.
    if (!m_flushWhenWritable) {
        m_flushWhenWritable =
            std::make_unique<QSocketNotifier>(wl_display_get_fd(m_display), QSocketNotifier::Write);
        connect(m_flushWhenWritable.get(), &QSocketNotifier::activated, this, [this] {
            // A writable socket would wake the notifier over and over; flush() turns it on again
            // if the socket is still full.
            m_flushWhenWritable->setEnabled(false);
            flush();
        });
    }
    m_flushWhenWritable->setEnabled(true);
    // True although part is still buffered: the connection stands and the notifier sends the rest.
    return true;
}

// The compositor has gone, or closed the connection over an error: nothing more comes.
void WaylandClipboard::connectionLost() {
    if (m_lost)
        return;
    m_lost = true;
    m_events->setEnabled(false);
    if (m_flushWhenWritable)
        m_flushWhenWritable->setEnabled(false);
    // A read under way is answered with no text, as its pipe or sync may bring nothing more.
    if (m_reading)
        finishRead(std::nullopt);
}

// Reading ---------------------------------------------------------------------------------

// A request may come by another way than the compositor's events (the session bus): the
// selection is read once the compositor has answered a sync sent after it.
bool WaylandClipboard::requestText() {
    // One read at a time: a second request is refused and the first one's answer stands.
    if (m_reading)
        return false;
    m_reading = true;
    // Started before the sync, so that a compositor that does not answer is bounded as well as a
    // silent owner.
    m_readSilence.start();
    if (m_lost) {
        finishRead(std::nullopt);
        return true;
    }
    m_sync = wl_display_sync(m_display);
    wl_callback_add_listener(m_sync, &syncListener, this);
    // If this finds the connection lost, connectionLost() ends the read and queues noText; the
    // request still counts as taken.
    flush();
    return true;
}

void WaylandClipboard::synced() {
    wl_callback_destroy(m_sync);
    m_sync = nullptr;
    startRead();
}

void WaylandClipboard::startRead() {
    // Our own text needs no pipe. No reader exists then, so finishRead() sees an empty type and
    // does not convert from Latin-1.
    if (m_source && !m_source->isCancelled()) {
        finishRead(m_source->bytes());
        return;
    }
    const DataControlOffer* selection = m_device->selection();
    const QByteArray type = selection != nullptr ? selection->textType() : QByteArray();
    int ends[2];
    // The type is tested first, so no pipe is left open where there is nothing to read. The ends
    // are non-blocking to keep the event loop running and are not passed on to programs started
    // meanwhile.
    if (type.isEmpty() || pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        finishRead(std::nullopt);
        return;
    }
    selection->receive(type, ends[1]);
    // The request carries a copy of the write end; ours would keep the pipe from ending.
    ::close(ends[1]);
    // The first callback starts the timer again, so the bound is on silence, not on the length of
    // the whole read.
    m_read = std::make_unique<PipeReader>(
        ends[0], type, [this] { m_readSilence.start(); },
        [this](std::optional<QByteArray> bytes) { finishRead(std::move(bytes)); });
    m_readSilence.start();
    flush();
}

void WaylandClipboard::readSilent() {
    if (m_reading)
        finishRead(std::nullopt);
}

void WaylandClipboard::finishRead(std::optional<QByteArray> bytes) {
    m_readSilence.stop();
    // Still set when the read ends before the compositor answered; destroying it keeps a late
    // answer from starting a read already finished.
    if (m_sync != nullptr) {
        wl_callback_destroy(m_sync);
        m_sync = nullptr;
    }
    // Taken before the reader goes, since the conversion below depends on it.
    const QByteArray type = m_read ? m_read->type() : QByteArray();
    m_read.reset();
    // Cleared before the answer is queued, so a handler of the answer can ask for the next read.
    m_reading = false;
    if (!bytes) {
        QMetaObject::invokeMethod(this, &Clipboard::noText, Qt::QueuedConnection);
        return;
    }
    QByteArray text = textServedAs(std::move(*bytes), type == "STRING");
    QMetaObject::invokeMethod(
        this, [this, text = std::move(text)] { Q_EMIT textRead(text); }, Qt::QueuedConnection);
}

// Writing ---------------------------------------------------------------------------------

bool WaylandClipboard::setText(const QByteArray& text, std::optional<charset::CodePage> codePage) {
    if (m_lost || m_device->isFinished())
        return false;
    auto source = std::make_unique<DataControlSource>(m_globals->protocol(), m_globals->manager(),
                                                      ServedText(text, codePage), m_writers);
    // The new source is made the selection before the old one is destroyed by the assignment, so
    // the clipboard is not empty in between.
    m_device->setSelection(*source);
    m_source = std::move(source);
    return flush();
}

} // namespace platform
