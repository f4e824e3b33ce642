#pragma once

#include <QKeyCombination>
#include <QObject>
#include <memory>

namespace platform {

// A key combination taken for the whole desktop: while registered, pressing it anywhere,
// whatever lock is on, emits activated() once for every press and every repeat of a held key,
// and the press reaches no other program.
class GlobalShortcut : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Takes the combination; false when it cannot be had (another program holds it, or the
    // desktop offers no global keys). Where the desktop answers later, true once asked, and
    // isRegistered() follows the answer. Registering while registered changes nothing.
    virtual bool registerShortcut() = 0;
    virtual void unregisterShortcut() = 0;
    virtual bool isRegistered() const = 0;
    // How the key is had, for `lemora --verbose`; it may change once the desktop has answered
    // (descriptionChanged()).
    virtual QString description() const = 0;

Q_SIGNALS:
    // Emitted from the event loop, never from within the window system's event handling.
    void activated();
    void descriptionChanged();
};

// The implementation for this session: in a Wayland session, the desktop portal's shortcut
// where the portal offers one and the X11 key grab where it does not or fails; the X11 key grab
// on an X11 display; none elsewhere.
std::unique_ptr<GlobalShortcut> createGlobalShortcut(QKeyCombination keys,
                                                     QObject* parent = nullptr);

} // namespace platform
