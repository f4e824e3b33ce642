#include "MainWindow.h"

#include "HostEdit.h"
#include "core/ArrivalNotices.h"
#include "platform/Clipboard.h"
#include "platform/DesktopNotifications.h"
#include "platform/ErrorBox.h"
#include "platform/GlobalShortcut.h"
#include "tray/TrayIcon.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <algorithm>

namespace {

// The window's own font, built in: IPAPGothic's glyphs for the characters the window shows.
// A build without it, or a character it lacks, takes the installed fonts that follow.
const QString& windowFontFamily() {
    static const QString family = [] {
        const int id =
            QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/lemora-window-gothic.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.front();
    }();
    return family;
}

QFont designFont(int pixelHeight) {
    QFont font;
    QStringList families{QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP"),
                         QStringLiteral("ＭＳ Ｐゴシック")};
    if (!windowFontFamily().isEmpty())
        families.prepend(windowFontFamily());
    font.setFamilies(families);
    font.setPixelSize(pixelHeight);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QCheckBox* optionBox(QWidget* parent, const char* name, const char* caption, int top) {
    auto* box = new QCheckBox(QString::fromUtf8(caption), parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(4, top, 193, 17);
    box->setFont(parent->font());
    return box;
}

} // namespace

MainWindow::MainWindow(Desktop desktop)
    : m_errorBox(new platform::ErrorBox(
          platform::ErrorBox::applicationTitle(QCoreApplication::applicationFilePath()), this))
    , m_program(new core::Program({.shortcut = std::move(desktop.shortcut), .clipboard = nullptr},
                                  this)) {
    m_trayIcon = desktop.trayHost ? new tray::TrayIcon(std::move(desktop.trayHost), this)
                                  : new tray::TrayIcon(this);
    buildControls();
    connectComponents();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildControls() {
    setWindowTitle(QStringLiteral("Lemora"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(206, 110);
    move(211, 119);
    setFont(designFont(12));
    setContextMenuPolicy(Qt::NoContextMenu);
    setWindowIcon(tray::TrayIcon::applicationIcon());

    m_hostLabel = new QLabel(QStringLiteral("宛先ホスト名"), this);
    m_hostLabel->setGeometry(4, 8, 66, 12);

    m_hostEdit = new HostEdit(this);
    m_hostEdit->setObjectName(QStringLiteral("hostEdit"));
    m_hostEdit->setGeometry(76, 4, 101, 20);
    m_hostEdit->setBytes(QByteArrayLiteral("localhost"));
    m_hostEdit->setContextMenuPolicy(Qt::NoContextMenu);

    m_trayMenu = new QMenu(this);
    m_trayMenu->setObjectName(QStringLiteral("trayMenu"));
    m_sendAction = m_trayMenu->addAction(QStringLiteral("送信(&Y)"));
    m_sendAction->setObjectName(QStringLiteral("sendAction"));
    m_restoreAction = m_trayMenu->addAction(QStringLiteral("元にサイズに戻す(&Z)"));
    m_restoreAction->setObjectName(QStringLiteral("restoreAction"));
    m_peerSettingsAction = m_trayMenu->addAction(QStringLiteral("詳細設定(&S)…"));
    m_peerSettingsAction->setObjectName(QStringLiteral("peerSettingsAction"));
    m_destinationsMenu = m_trayMenu->addMenu(QStringLiteral("送信先(&D)"));
    m_destinationsMenu->setObjectName(QStringLiteral("destinationsMenu"));
    m_destinationsMenu->setEnabled(false);
    m_historyMenu = m_trayMenu->addMenu(QStringLiteral("受信履歴(&H)"));
    m_historyMenu->setObjectName(QStringLiteral("historyMenu"));
    m_historyMenu->setEnabled(false);

    m_receiveIntoClipboardBox =
        optionBox(this, "receiveIntoClipboardBox", "受信時:クリップボードに自動取込", 28);
    m_sendShortcutBox =
        optionBox(this, "sendShortcutBox", "送信時:'Ctrl' + 'Shift' + 'C' 対応", 48);
    m_startInTrayBox = optionBox(this, "startInTrayBox", "起動時にタスクトレイ格納", 68);
    m_trimBox = optionBox(this, "trimBox", "文字列の前後の空白取り除く", 88);

    m_menuSeparator = m_trayMenu->addSeparator();
    m_cancelAction = m_trayMenu->addAction(QStringLiteral("&Cancel"));
    m_cancelAction->setObjectName(QStringLiteral("cancelAction"));
    // The hint is kept with the item; nothing in the program displays it.
    m_cancelAction->setStatusTip(QStringLiteral("間違ってMenuを開いた場合"));
    m_trayIcon->setMenu(m_trayMenu);

    m_hideButton = new QPushButton(QStringLiteral("▽"), this);
    m_hideButton->setObjectName(QStringLiteral("hideButton"));
    m_hideButton->setGeometry(184, 6, 15, 15);
    m_hideButton->setFont(designFont(11));
    m_hideButton->setStatusTip(QStringLiteral("トレイに格納"));
    m_hideButton->setAutoDefault(false);

    setTabOrder(m_hostEdit, m_receiveIntoClipboardBox);
    setTabOrder(m_receiveIntoClipboardBox, m_sendShortcutBox);
    setTabOrder(m_sendShortcutBox, m_startInTrayBox);
    setTabOrder(m_startInTrayBox, m_trimBox);
    setTabOrder(m_trimBox, m_hideButton);
}

void MainWindow::connectComponents() {
    core::Program* program = m_program;
    connect(m_hostEdit, &HostEdit::left, this,
            [this] { guarded([this] { m_program->destinationLeft(m_hostEdit->bytes()); }); });
    connect(m_receiveIntoClipboardBox, &QCheckBox::toggled, program,
            &core::Program::setReceiveIntoClipboard);
    connect(m_sendShortcutBox, &QCheckBox::toggled, program, &core::Program::setSendWithShortcut);
    connect(m_trimBox, &QCheckBox::toggled, program, &core::Program::setTrim);
    connect(m_hideButton, &QPushButton::clicked, this,
            [this] { guarded([this] { hideToTray(); }); });
    connect(m_sendAction, &QAction::triggered, this,
            [this] { guarded([this] { m_program->sendClipboard(); }); });
    connect(m_restoreAction, &QAction::triggered, this,
            [this] { guarded([this] { restoreFromTray(); }); });
    connect(m_peerSettingsAction, &QAction::triggered, this,
            [this] { guarded([this] { openPeerSettings(); }); });

    connect(m_trayIcon, &tray::TrayIcon::leftPressed, this,
            [this] { guarded([this] { m_program->trayLeftPressed(); }); });
    connect(m_trayIcon, &tray::TrayIcon::rightPressed, this,
            [this] { guarded([this] { trayRightPressed(); }); });
    connect(m_trayIcon, &tray::TrayIcon::trayAvailabilityChanged, this,
            [this](bool available) { guarded([&] { trayAvailabilityChanged(available); }); });

    connect(program, &core::Program::statusChanged, this, &MainWindow::showStatus);
    connect(program, &core::Program::textSent, this, &MainWindow::showReplaced);
    connect(program, &core::Program::destinationWayChanged, this, &MainWindow::showTip);
    showTip();
    connect(&program->notices(), &core::ArrivalNotices::noticeReady, this, &MainWindow::showNotice);
    connect(program, &core::Program::historyChanged, this, &MainWindow::showHistory);
    connect(program, &core::Program::recentDestinationsChanged, this,
            &MainWindow::showRecentDestinations);
    connectPairing();
    connect(program, &core::Program::errorToShow, m_errorBox,
            [this](const QByteArray& message, platform::ErrorBox::Kind kind) {
                m_errorBox->showLater(message, kind);
            });
}

template <class Handler>
void MainWindow::guarded(Handler&& handler) noexcept {
    m_errorBox->guard(std::forward<Handler>(handler));
}

void MainWindow::showNotice(const core::Notice& notice) {
    notifications().show(notice.summary, notice.body, notice.offersTake);
}

platform::DesktopNotifications& MainWindow::notifications() {
    if (m_notifications == nullptr) {
        m_notifications = new platform::DesktopNotifications(QDBusConnection::sessionBus(), this);
        // As a press on the tray icon takes it.
        connect(m_notifications, &platform::DesktopNotifications::takeChosen, this,
                [this] { guarded([this] { m_program->trayLeftPressed(); }); });
    }
    return *m_notifications;
}

namespace {

// A menu item chosen with the digit of its place; & in a text is no key.
QString numberedItem(int index, QString label) {
    label.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return QStringLiteral("&%1 %2").arg(QString::number((index + 1) % 10), label);
}

} // namespace

// The menu is made anew as texts come, not as it opens: a tray that draws the menu itself
// (StatusNotifierItem) may never ask before it shows it.
void MainWindow::showHistory() {
    m_historyMenu->clear();
    const QList<core::ReceivedHistory::Entry>& entries = m_program->history().entries();
    for (int index = 0; index < entries.size(); ++index) {
        QAction* action = m_historyMenu->addAction(numberedItem(index, entries[index].label));
        connect(action, &QAction::triggered, this,
                [this, index] { guarded([this, index] { m_program->takeFromHistory(index); }); });
    }
    m_historyMenu->setEnabled(!entries.isEmpty());
}

// The hosts recently used, then the computers paired with that are not among them.
void MainWindow::showRecentDestinations() {
    m_destinationsMenu->clear();
    QList<QByteArray> hosts = m_program->recentDestinations();
    for (const QByteArray& paired : m_program->pairedHosts()) {
        if (std::none_of(hosts.cbegin(), hosts.cend(), [&](const QByteArray& each) {
                return each.compare(paired, Qt::CaseInsensitive) == 0;
            }))
            hosts.append(paired);
    }
    for (int index = 0; index < hosts.size(); ++index) {
        QAction* action =
            m_destinationsMenu->addAction(numberedItem(index, HostEdit::textOf(hosts[index])));
        connect(action, &QAction::triggered, this, [this, host = hosts[index]] {
            guarded([this, &host] { m_program->sendClipboardTo(host); });
        });
    }
    m_destinationsMenu->setEnabled(!hosts.isEmpty());
}

// A step that fails skips the steps after it for the whole run; what the steps before it did
// stays done, and the window is shown all the same.
void MainWindow::start() {
    try {
        m_firstShowDone = false;
        m_program->loadPeerSettings();
        loadSettings();
        m_program->setDestination(m_hostEdit->bytes());
        m_program->openConnection();
        m_program->openListener();
        m_program->holdShortcut();
        m_linkDue = true;
    } catch (const std::exception& error) {
        // Before the box: while it is open, no port of a skipped step may take peers.
        m_program->endStartUp();
        m_errorBox->show(QByteArray(error.what()));
        return;
    }
    m_program->endStartUp();
}

// A step that fails skips the steps after it and abandons the close: the window stays open.
void MainWindow::shutDown() {
    m_program->releaseShortcut();
    // Whether or not the icon is shown; hiding a hidden icon changes nothing.
    m_trayIcon->hide();
    m_program->closeConnection();
    m_program->closeListener();
    m_program->flushPeerSettings();
    saveSettings();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The window never closes by itself: the shutdown sequence decides, and ends the program.
    event->ignore();
    const OpenParts opened{
        .shortcut = m_program->holdsShortcut(),
        .trayIcon = m_inTray,
        .connection = m_program->isConnectionOpen(),
        .listener = m_program->isListening(),
    };
    try {
        shutDown();
    } catch (const std::exception& error) {
        // The first close that fails leaves the program working behind its box. The next one
        // ends it whatever becomes of the settings, as the box said: the user can always quit.
        if (!m_closeFailed) {
            m_closeFailed = true;
            reopen(opened);
            m_errorBox->show(QByteArray(error.what()));
            return;
        }
    }
    m_program->endSession();
    hide();
    // The received text outlives the program where a clipboard manager takes it.
    connect(
        &m_program->clipboard(), &platform::Clipboard::handedOver, this,
        [] { QCoreApplication::exit(0); }, Qt::SingleShotConnection);
    m_program->clipboard().handOver();
}

// What a failed close had closed opens again, under the same rules as at start-up.
void MainWindow::reopen(const OpenParts& opened) {
    if (opened.trayIcon)
        m_trayIcon->show();
    try {
        if (opened.connection)
            m_program->openConnection();
        if (opened.listener)
            m_program->openListener();
    } catch (const std::exception& error) {
        m_errorBox->showLater(QByteArray(error.what()));
    }
    if (opened.shortcut)
        m_program->holdShortcut();
}

void MainWindow::showEvent(QShowEvent* event) {
    // Asked as the window is shown, before the window manager sees it, and not while it is
    // made: the question may connect to the session bus, which start-up reaches only once
    // the listener is open.
    offerMinimise(!m_trayIcon->isTrayAvailable());
    QWidget::showEvent(event);
    // What the first showing brings (the move to the tray when asked, the ready picture)
    // comes once the window is up, from the event loop.
    if (!m_firstShowDone)
        QMetaObject::invokeMethod(
            this, [this] { guarded([this] { firstShown(); }); }, Qt::QueuedConnection);
}

void MainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A window that becomes active with no focus gives it to the first control, the host field.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && focusWidget() == nullptr)
        focusNextPrevChild(true);
}
