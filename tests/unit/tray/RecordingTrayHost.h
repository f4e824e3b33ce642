#pragma once

#include "tray/TrayHost.h"
#include "tray/TrayIconView.h"

#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

// A tray that records what is asked of each icon it made, so tests can read back what the
// desktop would show and press the icons themselves.
class RecordingTrayHost : public tray::TrayHost {
public:
    struct Icon {
        bool shown = false;
        int timesShown = 0;
        qint64 picture = 0; // cacheKey of the picture shown; 0 for none
        QString tip;
        QPointer<QMenu> menu;
        tray::TrayIconView* view = nullptr;
        bool alive = true;

        void press(QSystemTrayIcon::ActivationReason reason) const {
            if (alive && view->onActivated)
                view->onActivated(reason);
        }
    };

    explicit RecordingTrayHost(bool drawsMenus = false)
        : m_drawsMenus(drawsMenus) {}

    std::unique_ptr<tray::TrayIconView> createIcon() override {
        m_icons.push_back(std::make_shared<Icon>());
        auto view = std::make_unique<View>(m_icons.back());
        m_icons.back()->view = view.get();
        return view;
    }
    bool drawsMenus() override { return m_drawsMenus; }

    // Every icon made, in order; shared so that tests keep them after the host is handed over.
    const std::vector<std::shared_ptr<Icon>>& icons() const { return m_icons; }
    int shownCount() const {
        int count = 0;
        for (const auto& icon : m_icons)
            count += icon->alive && icon->shown;
        return count;
    }

private:
    class View : public tray::TrayIconView {
    public:
        explicit View(std::shared_ptr<Icon> icon)
            : m_icon(std::move(icon)) {}
        ~View() override {
            m_icon->alive = false;
            m_icon->shown = false;
        }
        void setPicture(const QIcon& icon) override {
            m_icon->picture = icon.isNull() ? 0 : icon.cacheKey();
        }
        void setTip(const QString& tip) override { m_icon->tip = tip; }
        void setMenu(QMenu* menu) override { m_icon->menu = menu; }
        void setShown(bool shown) override {
            if (shown && !m_icon->shown)
                ++m_icon->timesShown;
            m_icon->shown = shown;
        }

    private:
        std::shared_ptr<Icon> m_icon;
    };

    bool m_drawsMenus;
    std::vector<std::shared_ptr<Icon>> m_icons;
};
