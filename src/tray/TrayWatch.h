#pragma once

#include <QObject>
#include <memory>

namespace tray {

// Tells that the desktop's tray may have come or gone, so that the tray host asks Qt again;
// Qt itself reports neither. Emitted from the event loop.
class TrayWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void changed();
};

// The watch of the XEmbed tray, the owner of the _NET_SYSTEM_TRAY_S<n> selection, on an X11
// display; null elsewhere.
std::unique_ptr<TrayWatch> createXEmbedTrayWatch(QObject* parent = nullptr);

} // namespace tray
