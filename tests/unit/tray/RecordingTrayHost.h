#pragma once

#include "tray/TrayHost.h"

#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QString>

// A tray that records what is asked of its one icon, so that tests can read back what the
// desktop would show, and press the icon themselves.
class RecordingTrayHost : public tray::TrayHost {
public:
    explicit RecordingTrayHost(bool drawsMenus = false)
        : m_drawsMenus(drawsMenus) {}

    void setPicture(const QIcon& picture) override { m_picture = picture; }
    void setToolTip(const QString& tip) override { m_toolTip = tip; }
    void setVisible(bool visible) override {
        if (visible && !m_visible) {
            ++m_timesShown;
            m_menuWhenShown = m_menu;
        }
        m_visible = visible;
    }
    bool drawsMenus() override { return m_drawsMenus; }
    void setMenu(QMenu* menu) override { m_menu = menu; }
    bool isAvailable() override { return m_available; }

    // The desktop answers late that the tray draws menus.
    void learnDrawsMenus() {
        m_drawsMenus = true;
        Q_EMIT drawsMenusKnown(true);
    }
    // A press as the desktop's tray reports it, whether or not the icon is visible.
    void press(QSystemTrayIcon::ActivationReason reason) { Q_EMIT activated(reason); }
    // The desktop's tray comes or goes; the icon stays as it was asked to be.
    void setAvailable(bool available) {
        if (available == m_available)
            return;
        m_available = available;
        Q_EMIT availabilityChanged(available);
    }

    bool isVisible() const { return m_visible; }
    int timesShown() const { return m_timesShown; }
    // The cacheKey of the picture asked for last; 0 for none.
    qint64 picture() const { return m_picture.isNull() ? 0 : m_picture.cacheKey(); }
    // What that picture looks like at the tray's size; a null image for none.
    QImage pictureImage() const {
        if (m_picture.isNull())
            return {};
        return m_picture.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    }
    QString toolTip() const { return m_toolTip; }
    // The menu handed over last, and the one the icon had when it was last shown.
    QMenu* menu() const { return m_menu; }
    QMenu* menuWhenShown() const { return m_menuWhenShown; }

private:
    bool m_drawsMenus;
    bool m_available = true;
    bool m_visible = false;
    int m_timesShown = 0;
    QIcon m_picture;
    QString m_toolTip;
    QPointer<QMenu> m_menu;
    QPointer<QMenu> m_menuWhenShown;
};
