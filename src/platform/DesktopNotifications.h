#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class NotificationsProxy;

namespace platform {

// The desktop's notification service on the session bus, asked without waiting. A desktop
// without one shows nothing and says nothing: a notice is a courtesy, never a failure.
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifications(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                                  QObject* parent = nullptr);
    ~DesktopNotifications() override;

    // Shows a notice in place of the one shown before; with `offerTake`, clicking it (or its
    // action) asks for the text to be put into the clipboard.
    void show(const QString& summary, const QString& body, bool offerTake);

Q_SIGNALS:
    // The user chose the action of the notice shown last.
    void takeChosen();

private:
    void notify(const QString& summary, const QString& body, bool offerTake);
    void actionInvoked(uint id, const QString& action);

    std::unique_ptr<NotificationsProxy> m_proxy;
    // Whether the service reads the body as markup, once it has said.
    std::optional<bool> m_markup;
    bool m_asking = false;
    // The notice waiting for the service's capabilities.
    struct Pending {
        QString summary;
        QString body;
        bool offerTake;
    };
    std::optional<Pending> m_pending;
    uint m_shownId = 0;
};

} // namespace platform
