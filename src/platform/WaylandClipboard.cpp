#include "WaylandClipboard.h"

#include "DataControlProtocol.h"
#include "ServedText.h"

#include <QSocketNotifier>

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// The types a text is offered as, the most telling first.
constexpr const char* offeredTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain",
                                        "STRING", "TEXT"};
// The types asked for in turn until the owner offers one.
constexpr const char* readTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain",
                                     "TEXT", "STRING"};

constexpr qsizetype piece = 64 * 1024;

// A reader that has gone raises SIGPIPE on a write, which would end the program: the signal is
// held back for the write, and taken if the write raised it.
ssize_t writeWithoutSigpipe(int fd, const char* data, std::size_t size) {
    sigset_t pipeSignal;
    sigset_t before;
    sigset_t pending;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    sigpending(&pending);
    const bool pendingBefore = sigismember(&pending, SIGPIPE) == 1;
    const ssize_t written = ::write(fd, data, size);
    const int error = errno;
    if (written < 0 && error == EPIPE && !pendingBefore) {
        const timespec none{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return written;
}

// A notifier may be the one whose signal is being handled: it goes from the event loop.
void dropNotifier(std::unique_ptr<QSocketNotifier>& notifier) {
    if (!notifier)
        return;
    notifier->setEnabled(false);
    notifier.release()->deleteLater();
}

} // namespace

// Another program's offer, with the types it names.
struct WaylandClipboard::Offer {
    Offer(const DataControlProtocol& protocol, wl_proxy* offer)
        : protocol(protocol)
        , proxy(offer) {}
    ~Offer() { protocol.call.destroyOffer(proxy); }
    Offer(const Offer&) = delete;
    Offer& operator=(const Offer&) = delete;

    const DataControlProtocol& protocol;
    wl_proxy* proxy;
    std::vector<QByteArray> types;
};

// The read end of the pipe that the owner writes the text into.
struct WaylandClipboard::Read {
    Read(int readEnd, QByteArray asType)
        : fd(readEnd)
        , type(std::move(asType))
        , notifier(std::make_unique<QSocketNotifier>(readEnd, QSocketNotifier::Read)) {}
    ~Read() {
        dropNotifier(notifier);
        ::close(fd);
    }
    Read(const Read&) = delete;
    Read& operator=(const Read&) = delete;

    int fd;
    QByteArray type;
    std::unique_ptr<QSocketNotifier> notifier;
    QByteArray gathered;
};

// A text written to another program's pipe as the program takes it.
struct WaylandClipboard::Transfer {
    Transfer(int writeEnd, QByteArray text)
        : fd(writeEnd)
        , bytes(std::move(text))
        , notifier(std::make_unique<QSocketNotifier>(writeEnd, QSocketNotifier::Write)) {
        notifier->setEnabled(false);
        quiet.start();
    }
    ~Transfer() {
        dropNotifier(notifier);
        ::close(fd);
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    int fd;
    QByteArray bytes;
    qsizetype written = 0;
    std::unique_ptr<QSocketNotifier> notifier;
    QElapsedTimer quiet;
};

struct WaylandClipboard::Listeners {
    static WaylandClipboard* of(void* data) { return static_cast<WaylandClipboard*>(data); }

    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t version) {
        of(data)->globalAnnounced(registry, name, interface, version);
    }
    static void globalRemove(void*, wl_registry*, uint32_t) {}

    static void done(void* data, wl_callback*, uint32_t) { of(data)->synced(); }

    static constexpr wl_registry_listener registry{global, globalRemove};
    static constexpr wl_callback_listener sync{done};
};

std::unique_ptr<WaylandClipboard> WaylandClipboard::open(QObject* parent) {
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_SOCKET"))
        return nullptr;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr)
        return nullptr;
    std::unique_ptr<WaylandClipboard> clipboard(new WaylandClipboard(display, parent));
    if (!clipboard->bindGlobals())
        return nullptr;
    return clipboard;
}

WaylandClipboard::WaylandClipboard(wl_display* display, QObject* parent)
    : Clipboard(parent)
    , m_display(display) {
    m_readSilence.setSingleShot(true);
    m_readSilence.setInterval(silenceBoundMs);
    connect(&m_readSilence, &QTimer::timeout, this, &WaylandClipboard::readSilent);
    m_transferSweep.setInterval(silenceBoundMs / 5);
    connect(&m_transferSweep, &QTimer::timeout, this, &WaylandClipboard::dropSilentTransfers);
}

WaylandClipboard::~WaylandClipboard() {
    m_transfers.clear();
    if (m_sync != nullptr)
        wl_callback_destroy(m_sync);
    m_read.reset();
    m_selection.reset();
    m_offers.clear();
    if (m_source != nullptr)
        m_protocol->call.destroySource(m_source);
    if (m_device != nullptr)
        m_protocol->call.destroyDevice(m_device);
    if (m_manager != nullptr)
        m_protocol->call.destroyManager(m_manager);
    if (m_seat != nullptr)
        wl_seat_destroy(m_seat);
    if (m_registry != nullptr)
        wl_registry_destroy(m_registry);
    m_events.reset();
    m_flushWhenWritable.reset();
    wl_display_flush(m_display);
    wl_display_disconnect(m_display);
}

// Waits for the compositor at start only: the globals and the current selection.
bool WaylandClipboard::bindGlobals() {
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &Listeners::registry, this);
    if (wl_display_roundtrip(m_display) < 0 || m_seat == nullptr)
        return false;
    // The standard protocol where the compositor offers both.
    const bool standard = m_standardManagerName != 0;
    if (!standard && m_wlrootsManagerName == 0)
        return false;
    m_protocol = standard ? &DataControlProtocol::standard : &DataControlProtocol::wlroots;
    m_manager = static_cast<wl_proxy*>(
        wl_registry_bind(m_registry, standard ? m_standardManagerName : m_wlrootsManagerName,
                         &m_protocol->manager, 1));
    m_device = m_protocol->call.getDevice(m_manager, m_seat);
    m_protocol->call.listenToDevice(m_device, this);
    if (wl_display_roundtrip(m_display) < 0)
        return false;
    m_events =
        std::make_unique<QSocketNotifier>(wl_display_get_fd(m_display), QSocketNotifier::Read);
    connect(m_events.get(), &QSocketNotifier::activated, this, &WaylandClipboard::eventsArrived);
    return true;
}

void WaylandClipboard::globalAnnounced(wl_registry* registry, uint32_t name, const char* interface,
                                       uint32_t) {
    // Version 1 of each is all the program uses. The first seat is the user's.
    if (m_seat == nullptr && std::strcmp(interface, wl_seat_interface.name) == 0) {
        m_seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, DataControlProtocol::standard.manager.name) == 0) {
        m_standardManagerName = name;
    } else if (std::strcmp(interface, DataControlProtocol::wlroots.manager.name) == 0) {
        m_wlrootsManagerName = name;
    }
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
            m_flushWhenWritable->setEnabled(false);
            flush();
        });
    }
    m_flushWhenWritable->setEnabled(true);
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
    if (m_reading)
        finishRead(std::nullopt);
}

// The compositor's events -----------------------------------------------------------------

void WaylandClipboard::offerIntroduced(wl_proxy* offer) {
    m_offers.push_back(std::make_unique<Offer>(*m_protocol, offer));
    m_protocol->call.listenToOffer(offer, this);
}

void WaylandClipboard::offerHasType(wl_proxy* offer, const char* type) {
    const auto found = std::find_if(m_offers.begin(), m_offers.end(),
                                    [&](const auto& o) { return o->proxy == offer; });
    if (found != m_offers.end())
        (*found)->types.emplace_back(type);
}

// The new selection's offer was introduced just before; offers introduced earlier are done
// with, as is the previous selection's.
void WaylandClipboard::selectionChanged(wl_proxy* offer) {
    m_selection.reset();
    const auto found = std::find_if(m_offers.begin(), m_offers.end(),
                                    [&](const auto& o) { return o->proxy == offer; });
    if (found != m_offers.end())
        m_selection = std::move(*found);
    m_offers.clear();
}

// The program does not use the primary selection, which the standard protocol always reports.
void WaylandClipboard::primarySelectionChanged(wl_proxy* offer) {
    const auto found = std::find_if(m_offers.begin(), m_offers.end(),
                                    [&](const auto& o) { return o->proxy == offer; });
    if (found != m_offers.end())
        m_offers.erase(found);
}

// The seat has gone: the clipboard can no longer be read or set.
void WaylandClipboard::deviceFinished() {
    m_selection.reset();
    m_offers.clear();
    m_protocol->call.destroyDevice(m_device);
    m_device = nullptr;
}

void WaylandClipboard::sourceCancelled(wl_proxy* source) {
    if (source != m_source)
        return;
    m_protocol->call.destroySource(m_source);
    m_source = nullptr;
    m_served = ServedText();
}

// Reading ---------------------------------------------------------------------------------

// A request may come by another way than the compositor's events (the session bus): the
// selection is read once the compositor has answered a sync sent after it.
bool WaylandClipboard::requestText() {
    if (m_reading)
        return false;
    m_reading = true;
    m_readSilence.start();
    if (m_lost) {
        finishRead(std::nullopt);
        return true;
    }
    m_sync = wl_display_sync(m_display);
    wl_callback_add_listener(m_sync, &Listeners::sync, this);
    flush();
    return true;
}

void WaylandClipboard::synced() {
    wl_callback_destroy(m_sync);
    m_sync = nullptr;
    startRead();
}

void WaylandClipboard::startRead() {
    if (m_source != nullptr) {
        finishRead(m_served.bytes());
        return;
    }
    QByteArray type;
    if (m_selection) {
        for (const char* wanted : readTypes) {
            const auto& types = m_selection->types;
            const auto offered = std::find_if(types.begin(), types.end(), [&](const QByteArray& t) {
                return t.compare(wanted, Qt::CaseInsensitive) == 0;
            });
            if (offered != types.end()) {
                type = *offered;
                break;
            }
        }
    }
    int ends[2];
    if (type.isEmpty() || pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        finishRead(std::nullopt);
        return;
    }
    m_protocol->call.receive(m_selection->proxy, type.constData(), ends[1]);
    // The request carries a copy of the write end; ours would keep the pipe from ending.
    ::close(ends[1]);
    m_read = std::make_unique<Read>(ends[0], type);
    connect(m_read->notifier.get(), &QSocketNotifier::activated, this, &WaylandClipboard::readMore);
    m_readSilence.start();
    flush();
}

void WaylandClipboard::readMore() {
    char buffer[piece];
    while (m_read) {
        const ssize_t got = ::read(m_read->fd, buffer, sizeof buffer);
        if (got > 0) {
            if (m_read->gathered.size() + got > readBound) {
                finishRead(std::nullopt);
                return;
            }
            m_read->gathered.append(buffer, got);
            m_readSilence.start();
        } else if (got == 0) {
            finishRead(std::move(m_read->gathered));
        } else if (errno == EAGAIN) {
            return;
        } else if (errno != EINTR) {
            finishRead(std::nullopt);
        }
    }
}

void WaylandClipboard::readSilent() {
    if (m_reading)
        finishRead(std::nullopt);
}

void WaylandClipboard::finishRead(std::optional<QByteArray> bytes) {
    m_readSilence.stop();
    if (m_sync != nullptr) {
        wl_callback_destroy(m_sync);
        m_sync = nullptr;
    }
    const QByteArray type = m_read ? m_read->type : QByteArray();
    m_read.reset();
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
    if (m_lost || m_device == nullptr)
        return false;
    wl_proxy* source = m_protocol->call.createSource(m_manager);
    for (const char* type : offeredTypes)
        m_protocol->call.offer(source, type);
    m_protocol->call.listenToSource(source, this);
    m_protocol->call.setSelection(m_device, source);
    // Requests the previous source still had on their way are answered by no one.
    if (m_source != nullptr)
        m_protocol->call.destroySource(m_source);
    m_source = source;
    m_served = ServedText(text, codePage);
    return flush();
}

void WaylandClipboard::sendRequested(wl_proxy* source, const char* type, int32_t fd) {
    const std::optional<QByteArray> bytes = source == m_source ? m_served.as(type) : std::nullopt;
    if (!bytes || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        ::close(fd);
        return;
    }
    auto& transfer = m_transfers.emplace_back(std::make_unique<Transfer>(fd, *bytes));
    Transfer* started = transfer.get();
    connect(started->notifier.get(), &QSocketNotifier::activated, this,
            [this, started] { writeMore(started); });
    if (!m_transferSweep.isActive())
        m_transferSweep.start();
    writeMore(started);
}

void WaylandClipboard::writeMore(Transfer* transfer) {
    while (transfer->written < transfer->bytes.size()) {
        const qsizetype size = std::min(piece, transfer->bytes.size() - transfer->written);
        const ssize_t written =
            writeWithoutSigpipe(transfer->fd, transfer->bytes.constData() + transfer->written,
                                static_cast<std::size_t>(size));
        if (written > 0) {
            transfer->written += written;
            transfer->quiet.start();
        } else if (written < 0 && errno == EAGAIN) {
            transfer->notifier->setEnabled(true);
            return;
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    // All written, or the reader has gone: closing the pipe tells the end.
    endTransfer(transfer);
}

void WaylandClipboard::endTransfer(Transfer* transfer) {
    const auto found = std::find_if(m_transfers.begin(), m_transfers.end(),
                                    [&](const auto& t) { return t.get() == transfer; });
    if (found != m_transfers.end())
        m_transfers.erase(found);
    if (m_transfers.empty())
        m_transferSweep.stop();
}

// A reader that stopped taking the text holds nothing for long.
void WaylandClipboard::dropSilentTransfers() {
    std::vector<Transfer*> silent;
    for (const auto& transfer : m_transfers) {
        if (transfer->quiet.hasExpired(silenceBoundMs))
            silent.push_back(transfer.get());
    }
    for (Transfer* transfer : silent)
        endTransfer(transfer);
}

} // namespace platform
