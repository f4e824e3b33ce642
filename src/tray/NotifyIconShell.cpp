/*
 * Keeps one record per (window, id) and carries requests from there to the views made by the tray
 * host. A record is created by the first add or setMenu, whichever comes first, and stays until
 * its window is destroyed; removing an icon only hides it. Presses travel the other way: the view
 * calls pressed, which finds the record by its key and posts the icon's callback message to the
 * window.
 */
#include "NotifyIconShell.h"

#include "TrayHost.h"
#include "TrayIconView.h"

#include <QIcon>
#include <QMenu>
#include <cstring>

namespace tray {

using platform::LPARAM;

// The view is null until the first add, so a record may hold just a menu. After a removal shown is
// false, but view and menu are kept for the next add.
struct NotifyIconShell::Icon {
    QPointer<QWidget> window;
    UINT id = 0;
    std::unique_ptr<TrayIconView> view;
    bool shown = false;
    bool notifies = false;
    UINT callbackMessage = 0;
    QPointer<QMenu> menu;
};

namespace {

// What the window hears for each kind of press; 0 for those it is not told of.
LPARAM mouseMessage(QSystemTrayIcon::ActivationReason reason) {
    // A plain click is told as the button going down; there is no message for its release.
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return platform::WM_LBUTTONDOWN;
    case QSystemTrayIcon::Context:
        return platform::WM_RBUTTONDOWN;
    case QSystemTrayIcon::DoubleClick:
        return platform::WM_LBUTTONDBLCLK;
    case QSystemTrayIcon::MiddleClick:
        return platform::WM_MBUTTONDOWN;
    default:
        return 0;
    }
}

QString tipText(const char (&tip)[64]) {
    // A tip that fills all 64 bytes has no terminator, so the search is bounded and the full size
    // is then the length.
    const void* end = std::memchr(tip, '\0', sizeof tip);
    const qsizetype length =
        end != nullptr ? static_cast<const char*>(end) - tip : qsizetype(sizeof tip);
    return QString::fromLocal8Bit(tip, length);
}

} // namespace

NotifyIconShell::NotifyIconShell(std::unique_ptr<TrayHost> host)
    : m_host(std::move(host)) {}

NotifyIconShell::~NotifyIconShell() = default;

NotifyIconShell::Icon* NotifyIconShell::find(HWND window, UINT id) const {
    const auto it = m_icons.find({window, id});
    return it == m_icons.end() ? nullptr : it->second.get();
}

NotifyIconShell::Icon& NotifyIconShell::obtain(HWND window, UINT id) {
    if (Icon* icon = find(window, id))
        return *icon;
    // The icon lives as long as its window: a window that goes takes its icons with it.
    connect(window, &QObject::destroyed, this, &NotifyIconShell::forget, Qt::UniqueConnection);
    auto icon = std::make_unique<Icon>();
    icon->window = window;
    icon->id = id;
    // Taken before the pointer moves into the map. The record itself stays where it is on the
    // heap, so the reference holds.
    Icon& made = *icon;
    m_icons.emplace(Key{window, id}, std::move(icon));
    return made;
}

bool NotifyIconShell::add(const NOTIFYICONDATA& data) {
    if (data.hWnd == nullptr)
        return false;
    Icon& icon = obtain(data.hWnd, data.uID);
    // A second add fails and leaves the visible icon as it is; changes go through modify.
    if (icon.shown)
        return false;
    if (!icon.view) {
        icon.view = m_host->createIcon();
        const Key key{data.hWnd, data.uID};
        // The key is captured and not the record, so a press after the record has gone finds
        // nothing instead of a dangling pointer.
        icon.view->onActivated = [this, key](QSystemTrayIcon::ActivationReason reason) {
            pressed(key, reason);
        };
        // The menu may have been set before there was a view to give it to.
        if (icon.menu && m_host->drawsMenus())
            icon.view->setMenu(icon.menu);
    }
    // An icon shows a picture and a tip only when asked to with this request.
    icon.view->setPicture(QIcon());
    icon.view->setTip(QString());
    // An icon added again without NIF_MESSAGE stays silent, even if it sent messages before its
    // removal.
    icon.notifies = false;
    apply(icon, data);
    icon.shown = true;
    icon.view->setShown(true);
    return true;
}

bool NotifyIconShell::modify(const NOTIFYICONDATA& data) {
    Icon* icon = find(data.hWnd, data.uID);
    if (icon == nullptr || !icon->shown)
        return false;
    apply(*icon, data);
    return true;
}

bool NotifyIconShell::remove(const NOTIFYICONDATA& data) {
    Icon* icon = find(data.hWnd, data.uID);
    if (icon == nullptr || !icon->shown)
        return false;
    icon->shown = false;
    icon->view->setShown(false);
    return true;
}

void NotifyIconShell::apply(Icon& icon, const NOTIFYICONDATA& data) {
    // Each flag stands for itself: a modify with only NIF_TIP keeps the picture and the callback
    // message.
    if (data.uFlags & NIF_MESSAGE) {
        icon.notifies = true;
        icon.callbackMessage = data.uCallbackMessage;
    }
    if (data.uFlags & NIF_ICON)
        icon.view->setPicture(data.hIcon != nullptr ? *data.hIcon : QIcon());
    if (data.uFlags & NIF_TIP)
        icon.view->setTip(tipText(data.szTip));
}

void NotifyIconShell::setMenu(HWND window, UINT id, QMenu* menu) {
    if (window == nullptr)
        return;
    Icon& icon = obtain(window, id);
    // A menu already set is not handed to the tray again. If the old menu was deleted, the
    // QPointer is null and a new one counts as a change.
    if (icon.menu == menu)
        return;
    icon.menu = menu;
    if (icon.view && m_host->drawsMenus())
        icon.view->setMenu(menu);
}

bool NotifyIconShell::drawsMenu(const QMenu* menu) const {
    if (menu == nullptr || !m_host->drawsMenus())
        return false;
    // An icon counts once it has a view, even while it is hidden.
    for (const auto& [key, icon] : m_icons)
        if (icon->menu == menu && icon->view)
            return true;
    return false;
}

void NotifyIconShell::pressed(Key key, QSystemTrayIcon::ActivationReason reason) {
    Icon* icon = find(key.first, key.second);
    // A hidden icon, or one that was never given a callback message, drops the press.
    if (icon == nullptr || !icon->shown || !icon->notifies || !icon->window)
        return;
    const LPARAM message = mouseMessage(reason);
    if (message == 0)
        return;
    platform::PostMessage(icon->window, icon->callbackMessage, icon->id, message);
}

void NotifyIconShell::forget(QObject* window) {
    // Compares the key's address, because the record's QPointer is already null when destroyed is
    // emitted. One window may own several icons, so the whole map is searched, and erase gives the
    // next position.
    for (auto it = m_icons.begin(); it != m_icons.end();) {
        if (it->first.first == window)
            it = m_icons.erase(it);
        else
            ++it;
    }
}

} // namespace tray
