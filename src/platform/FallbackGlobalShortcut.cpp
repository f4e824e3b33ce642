#include "FallbackGlobalShortcut.h"

#include "PortalGlobalShortcut.h"

namespace platform {

FallbackGlobalShortcut::FallbackGlobalShortcut(std::unique_ptr<PortalGlobalShortcut> portal,
                                               const Probe& probe,
                                               std::unique_ptr<GlobalShortcut> fallback,
                                               QObject* parent)
    : GlobalShortcut(parent)
    , m_portal(portal.release())
    , m_fallback(std::move(fallback)) {
    m_portal->setParent(this);
    connect(m_portal, &GlobalShortcut::activated, this, &GlobalShortcut::activated);
    connect(m_portal, &PortalGlobalShortcut::refused, this, &FallbackGlobalShortcut::fallBack);
    connect(m_fallback.get(), &GlobalShortcut::activated, this, &GlobalShortcut::activated);
    probe(this, [this](bool available) { portalAnswered(available); });
}

// The portal goes first: its session is closed before the fallback's key is released.
FallbackGlobalShortcut::~FallbackGlobalShortcut() {
    delete m_portal;
}

bool FallbackGlobalShortcut::registerShortcut() {
    m_wanted = true;
    switch (m_way) {
    case Way::Asking:
        return true;
    case Way::Portal:
        if (m_portal->registerShortcut())
            return true;
        fallBack();
        return m_fallback->isRegistered();
    case Way::Fallback:
        return m_fallback->registerShortcut();
    }
    return false;
}

void FallbackGlobalShortcut::unregisterShortcut() {
    m_wanted = false;
    if (m_portal != nullptr)
        m_portal->unregisterShortcut();
    m_fallback->unregisterShortcut();
}

bool FallbackGlobalShortcut::isRegistered() const {
    switch (m_way) {
    case Way::Asking:
        return false;
    case Way::Portal:
        return m_portal->isRegistered();
    case Way::Fallback:
        return m_fallback->isRegistered();
    }
    return false;
}

void FallbackGlobalShortcut::portalAnswered(bool available) {
    if (m_way != Way::Asking)
        return;
    if (!available) {
        fallBack();
        return;
    }
    m_way = Way::Portal;
    Q_EMIT descriptionChanged();
    if (m_wanted && !m_portal->registerShortcut())
        fallBack();
}

QString FallbackGlobalShortcut::description() const {
    switch (m_way) {
    case Way::Asking:
        return QStringLiteral("asking the desktop portal, else %1").arg(m_fallback->description());
    case Way::Portal:
        return m_portal->description();
    case Way::Fallback:
        return m_fallback->description();
    }
    return {};
}

// A portal that refused once is not asked again: a desktop that cannot bind the key now will
// not bind it at the next tick of the option either, and the user would be left without one.
void FallbackGlobalShortcut::fallBack() {
    if (m_way == Way::Fallback)
        return;
    m_way = Way::Fallback;
    if (m_portal != nullptr) {
        // It may be in its own signal's emission.
        m_portal->unregisterShortcut();
        m_portal->disconnect(this);
        m_portal->deleteLater();
        m_portal = nullptr;
    }
    if (m_wanted)
        m_fallback->registerShortcut();
    Q_EMIT descriptionChanged();
}

} // namespace platform
