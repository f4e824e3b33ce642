#pragma once

#include "Clipboard.h"
#include "PipeWriters.h"

#include <QTimer>

#include <memory>
#include <optional>

class QSocketNotifier;
struct wl_callback;
struct wl_callback_listener;
struct wl_display;

namespace platform {

class DataControlDevice;
class DataControlSource;
class PipeReader;
class WaylandGlobals;

// The clipboard of a Wayland session through the compositor's data-control protocol (the
// standard one where the compositor offers it, else the wlroots one), over a
// connection of this object's own: it is read and set whatever window has the focus, where
// XWayland's X11 clipboard sees a Wayland program's copy only while an X11 window has it. Its
// events are read from the event loop. A read asks the owner for the text through a pipe and
// gathers it as it comes; a write offers the same types with the same bytes as the X11
// clipboard does, and writes each request's answer as its reader takes it.
class WaylandClipboard : public Clipboard {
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
    WaylandClipboard(wl_display* display, QObject* parent);
    bool bindDevice();

    // The connection.
    void eventsArrived();
    bool flush();
    void connectionLost();

    // Reading.
    static const wl_callback_listener syncListener;
    void synced();
    void startRead();
    void readSilent();
    void finishRead(std::optional<QByteArray> bytes);

    wl_display* m_display;
    std::unique_ptr<QSocketNotifier> m_events;
    std::unique_ptr<QSocketNotifier> m_flushWhenWritable;
    bool m_lost = false;
    std::unique_ptr<WaylandGlobals> m_globals;
    std::unique_ptr<DataControlDevice> m_device;

    // A read waits for the compositor's answer to a sync first, so that every change of the
    // selection it made before the request has been taken in.
    bool m_reading = false;
    wl_callback* m_sync = nullptr;
    std::unique_ptr<PipeReader> m_read;
    QTimer m_readSilence;

    // The text set here, while it holds the clipboard; the selection the device holds is
    // another program's.
    std::unique_ptr<DataControlSource> m_source;
    PipeWriters m_writers;
};

} // namespace platform
