#pragma once

#include "Clipboard.h"
#include "DataControlProtocol.h"
#include "ServedText.h"

#include <QElapsedTimer>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;
struct wl_callback;
struct wl_display;
struct wl_proxy;
struct wl_registry;
struct wl_seat;

namespace platform {

// The clipboard of a Wayland session through the compositor's data-control protocol (the
// standard one where the compositor offers it, else the wlroots one), over a
// connection of this object's own: it is read and set whatever window has the focus, where
// XWayland's X11 clipboard sees a Wayland program's copy only while an X11 window has it. Its
// events are read from the event loop. A read asks the owner for the text through a pipe and
// gathers it as it comes; a write offers the same types with the same bytes as the X11
// clipboard does, and writes each request's answer as its reader takes it.
class WaylandClipboard : public Clipboard, private DataControlProtocol::Events {
    Q_OBJECT
public:
    // The clipboard of the compositor that WAYLAND_DISPLAY names; null where none answers or
    // it offers no data-control.
    static std::unique_ptr<WaylandClipboard> open(QObject* parent = nullptr);
    ~WaylandClipboard() override;

    bool requestText() override;
    bool isReading() const override { return m_reading; }
    QString description() const override {
        return QStringLiteral("the compositor's data-control protocol");
    }
    using Clipboard::setText;
    [[nodiscard]] bool setText(const QByteArray& text,
                               std::optional<charset::CodePage> codePage) override;

private:
    struct Read;
    struct Transfer;
    struct Offer;
    // The compositor's events, handed to the members.
    struct Listeners;

    WaylandClipboard(wl_display* display, QObject* parent);
    bool bindGlobals();

    // The connection.
    void eventsArrived();
    bool flush();
    void connectionLost();

    // The compositor's events.
    void globalAnnounced(wl_registry* registry, uint32_t name, const char* interface,
                         uint32_t version);
    void offerIntroduced(wl_proxy* offer) override;
    void offerHasType(wl_proxy* offer, const char* type) override;
    void selectionChanged(wl_proxy* offer) override;
    void primarySelectionChanged(wl_proxy* offer) override;
    void deviceFinished() override;
    void sendRequested(wl_proxy* source, const char* type, int32_t fd) override;
    void sourceCancelled(wl_proxy* source) override;

    // Reading.
    void synced();
    void startRead();
    void readMore();
    void readSilent();
    void finishRead(std::optional<QByteArray> bytes);

    // Writing.
    void writeMore(Transfer* transfer);
    void endTransfer(Transfer* transfer);
    void dropSilentTransfers();

    wl_display* m_display;
    std::unique_ptr<QSocketNotifier> m_events;
    std::unique_ptr<QSocketNotifier> m_flushWhenWritable;
    bool m_lost = false;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    // The managers of both protocols that the compositor announced; the one used is bound.
    uint32_t m_standardManagerName = 0;
    uint32_t m_wlrootsManagerName = 0;
    const DataControlProtocol* m_protocol = nullptr;
    wl_proxy* m_manager = nullptr;
    wl_proxy* m_device = nullptr;

    // Offers introduced and not yet made the selection, and the selection's own.
    std::vector<std::unique_ptr<Offer>> m_offers;
    std::unique_ptr<Offer> m_selection;

    // A read waits for the compositor's answer to a sync first, so that every change of the
    // selection it made before the request has been taken in.
    bool m_reading = false;
    wl_callback* m_sync = nullptr;
    std::unique_ptr<Read> m_read;
    QTimer m_readSilence;

    wl_proxy* m_source = nullptr;
    ServedText m_served;
    std::vector<std::unique_ptr<Transfer>> m_transfers;
    QTimer m_transferSweep;
};

} // namespace platform
