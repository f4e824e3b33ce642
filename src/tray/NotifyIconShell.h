#pragma once

#include "NotifyIcon.h"
#include "TrayIconView.h"

#include <QObject>
#include <QPointer>
#include <map>
#include <memory>
#include <utility>

class QMenu;

namespace tray {

class TrayHost;

// The icons that windows ask the tray for, one per (window, identifier): adding shows the
// icon, modifying changes a shown icon, deleting hides it. A request that does not fit the
// icon's state fails and changes nothing. Presses on a shown icon are posted to its window as
// its callback message, so the window handles them one at a time in its own loop.
class NotifyIconShell : public QObject {
    Q_OBJECT
public:
    explicit NotifyIconShell(std::unique_ptr<TrayHost> host);
    ~NotifyIconShell() override;

    bool add(const NOTIFYICONDATA& data);
    bool modify(const NOTIFYICONDATA& data);
    bool remove(const NOTIFYICONDATA& data);

    void setMenu(HWND window, UINT id, QMenu* menu);
    // True when the tray draws this menu itself, so the window must not open it.
    bool drawsMenu(const QMenu* menu) const;

private:
    using Key = std::pair<HWND, UINT>;
    struct Icon;

    Icon* find(HWND window, UINT id) const;
    Icon& obtain(HWND window, UINT id);
    void apply(Icon& icon, const NOTIFYICONDATA& data);
    void pressed(Key key, QSystemTrayIcon::ActivationReason reason);
    void forget(QObject* window);

    std::unique_ptr<TrayHost> m_host;
    std::map<Key, std::unique_ptr<Icon>> m_icons;
};

} // namespace tray
