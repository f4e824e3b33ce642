#include "TrayIcon.h"

#include "QtTrayHost.h"
#include "TrayHost.h"

#include <QImage>
#include <QImageReader>
#include <QMenu>
#include <QPixmap>

namespace tray {

namespace {

const char* resourceName(TrayIcon::Status status) {
    switch (status) {
    case TrayIcon::Status::Ready:
        return "ready";
    case TrayIcon::Status::Sent:
        return "sent";
    case TrayIcon::Status::Received:
        return "received";
    case TrayIcon::Status::Taken:
        return "taken";
    }
    return "ready";
}

QIcon loadPicture(const char* name) {
    // PNG is built into Qt: a reader told not to guess asks no image format plugin (GIF, ICO,
    // JPEG), and start-up loads none of them.
    QImageReader reader(QStringLiteral(":/icons/%1.png").arg(QLatin1String(name)), "png");
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    return QIcon(QPixmap::fromImage(image));
}

std::size_t indexOf(TrayIcon::Status status) {
    return static_cast<std::size_t>(status);
}

} // namespace

TrayIcon::TrayIcon(QObject* parent)
    : TrayIcon(std::make_unique<QtTrayHost>(), parent) {}

TrayIcon::TrayIcon(std::unique_ptr<TrayHost> host, QObject* parent)
    : QObject(parent)
    , m_host(std::move(host)) {
    for (const Status status : {Status::Ready, Status::Sent, Status::Received, Status::Taken})
        m_pictures[indexOf(status)] = picture(status);
    m_host->setToolTip(QStringLiteral("Lemora"));
    connect(m_host.get(), &TrayHost::activated, this, &TrayIcon::pressed);
    connect(m_host.get(), &TrayHost::availabilityChanged, this, &TrayIcon::trayAvailabilityChanged);
    // A tray that turns out to draw the menu takes it from an icon already shown.
    connect(m_host.get(), &TrayHost::drawsMenusKnown, this, [this](bool drawsMenus) {
        if (m_visible && drawsMenus)
            m_host->setMenu(m_menu);
    });
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::setDetail(const QString& detail) {
    m_host->setToolTip(detail.isEmpty() ? QStringLiteral("Lemora")
                                        : QStringLiteral("Lemora — ") + detail);
}

void TrayIcon::setMenu(QMenu* menu) {
    m_menu = menu;
    if (m_visible && m_host->drawsMenus())
        m_host->setMenu(menu);
}

void TrayIcon::setStatus(Status status) {
    const QIcon& shown = m_pictures[indexOf(status)];
    // A picture that could not be loaded leaves the icon as it was.
    if (shown.isNull())
        return;
    m_status = status;
    if (m_visible)
        m_host->setPicture(shown);
}

void TrayIcon::show() {
    if (m_visible)
        return;
    // A tray that draws the menu itself takes it from the icon as it appears.
    if (m_host->drawsMenus())
        m_host->setMenu(m_menu);
    m_host->setPicture(m_status ? m_pictures[indexOf(*m_status)] : QIcon());
    m_host->setVisible(true);
    m_visible = true;
}

void TrayIcon::hide() {
    if (!m_visible)
        return;
    m_host->setVisible(false);
    m_visible = false;
}

bool TrayIcon::isTrayAvailable() {
    return m_host->isAvailable();
}

void TrayIcon::popUpMenu(const QPoint& at) {
    if (!m_menu || m_host->drawsMenus())
        return;
    m_menu->exec(at);
}

QIcon TrayIcon::picture(Status status) {
    return loadPicture(resourceName(status));
}

QIcon TrayIcon::applicationIcon() {
    return loadPicture("application");
}

void TrayIcon::pressed(int reason) {
    if (!m_visible)
        return;
    void (TrayIcon::*signal)() = nullptr;
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        signal = &TrayIcon::leftPressed;
        break;
    case QSystemTrayIcon::Context:
        signal = &TrayIcon::rightPressed;
        break;
    default:
        return;
    }
    // The window answers a press by opening the menu, from which the icon may be hidden; neither
    // may happen inside the tray's own signal. A press still waiting when the icon is hidden is
    // dropped, since the window has left the tray by then.
    QMetaObject::invokeMethod(
        this,
        [this, signal] {
            if (m_visible)
                Q_EMIT(this->*signal)();
        },
        Qt::QueuedConnection);
}

} // namespace tray
