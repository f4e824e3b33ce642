#pragma once

#include "GlobalShortcut.h"

#include <functional>
#include <memory>

namespace platform {

class PortalGlobalShortcut;

// The desktop portal's shortcut where the portal offers one, and another way to the key (the
// X11 grab) where it does not or once it has refused or failed. Nothing waits for the portal:
// it is asked at construction, and the key is taken when it has answered. While it has not,
// neither way holds the key, since the desktop may take the same key for the portal.
class FallbackGlobalShortcut : public GlobalShortcut {
    Q_OBJECT
public:
    // Asks whether the portal offers shortcuts, answering from the event loop unless the
    // context has gone: PortalGlobalShortcut::probe() with the bus and the application id.
    using Probe = std::function<void(QObject* context, std::function<void(bool)> answer)>;

    FallbackGlobalShortcut(std::unique_ptr<PortalGlobalShortcut> portal, const Probe& probe,
                           std::unique_ptr<GlobalShortcut> fallback, QObject* parent = nullptr);
    ~FallbackGlobalShortcut() override;

    // True while the portal's answer is awaited; then as the way chosen answers.
    bool registerShortcut() override;
    void unregisterShortcut() override;
    bool isRegistered() const override;
    QString description() const override;

    // Whether the key goes through the fallback for the rest of the run.
    bool isFallingBack() const { return m_way == Way::Fallback; }

private:
    enum class Way { Asking, Portal, Fallback };

    void portalAnswered(bool available);
    void fallBack();

    // Owned; deleted once the fallback has taken over.
    PortalGlobalShortcut* m_portal;
    std::unique_ptr<GlobalShortcut> m_fallback;
    Way m_way = Way::Asking;
    bool m_wanted = false;
};

} // namespace platform
