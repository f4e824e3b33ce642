#pragma once

#include "TrayHost.h"

#include <optional>

namespace tray {

// The desktop's own notification area, as Qt finds it.
class QtTrayHost : public TrayHost {
public:
    std::unique_ptr<TrayIconView> createIcon() override;
    bool drawsMenus() override;

private:
    std::optional<bool> m_drawsMenus;
};

} // namespace tray
