/*
 * Offers the tray through free functions that all work on one NotifyIconShell shared by the whole
 * program. It is made with a QtTrayHost at first use, unless UseTrayHost has put another in place
 * before.
 */
#include "NotifyIcon.h"

#include "NotifyIconShell.h"
#include "QtTrayHost.h"

#include <QMenu>

namespace tray {

namespace {

std::unique_ptr<NotifyIconShell>& installedShell() {
    static std::unique_ptr<NotifyIconShell> shell;
    return shell;
}

NotifyIconShell& shell() {
    auto& installed = installedShell();
    if (!installed)
        installed = std::make_unique<NotifyIconShell>(std::make_unique<QtTrayHost>());
    return *installed;
}

} // namespace

bool Shell_NotifyIcon(DWORD message, const NOTIFYICONDATA* data) {
    // A null record or an unknown message gives false without creating the shell.
    if (data == nullptr)
        return false;
    switch (message) {
    case NIM_ADD:
        return shell().add(*data);
    case NIM_MODIFY:
        return shell().modify(*data);
    case NIM_DELETE:
        return shell().remove(*data);
    default:
        return false;
    }
}

void SetNotifyIconMenu(HWND hWnd, UINT uID, QMenu* menu) {
    shell().setMenu(hWnd, uID, menu);
}

void TrackPopupMenu(QMenu* menu, const QPoint& at) {
    // A menu the tray draws itself must not open a second time here.
    if (menu == nullptr || shell().drawsMenu(menu))
        return;
    menu->exec(at);
}

void UseTrayHost(std::unique_ptr<TrayHost> host) {
    // The former shell is destroyed with its icons and menu settings, so callers have to add and
    // set them again.
    installedShell() = std::make_unique<NotifyIconShell>(std::move(host));
}

} // namespace tray
