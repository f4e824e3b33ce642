#pragma once

#include <memory>

namespace tray {

class TrayIconView;

// The desktop's notification area: makes icons for it and says how it shows their menus.
class TrayHost {
public:
    virtual ~TrayHost() = default;

    virtual std::unique_ptr<TrayIconView> createIcon() = 0;
    // True where the tray draws an icon's menu itself (a StatusNotifierItem host); false
    // where the program opens it (the XEmbed tray).
    virtual bool drawsMenus() = 0;
};

} // namespace tray
