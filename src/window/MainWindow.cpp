#include "MainWindow.h"

#include "HostEdit.h"
#include "platform/Clipboard.h"
#include "platform/ErrorBox.h"
#include "platform/GlobalShortcut.h"
#include "settings/PeerSettings.h"
#include "transfer/Listener.h"
#include "transfer/OutgoingConnection.h"
#include "transfer/PeerText.h"
#include "tray/TrayIcon.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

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
    , m_shortcut(desktop.shortcut
                     ? std::move(desktop.shortcut)
                     : platform::createGlobalShortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_C))
    , m_clipboard(platform::createClipboard())
    , m_peerSettings(std::make_unique<settings::PeerSettings>()) {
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

    m_connection = new transfer::OutgoingConnection(this);
    m_connection->setHost(QByteArrayLiteral("localhost"));

    m_hostLabel = new QLabel(QStringLiteral("宛先ホスト名"), this);
    m_hostLabel->setGeometry(4, 8, 66, 12);

    m_hostEdit = new HostEdit(this);
    m_hostEdit->setObjectName(QStringLiteral("hostEdit"));
    m_hostEdit->setGeometry(76, 4, 101, 20);
    m_hostEdit->setBytes(QByteArrayLiteral("localhost"));
    m_hostEdit->setContextMenuPolicy(Qt::NoContextMenu);

    m_listener = new transfer::Listener(this);

    m_trayMenu = new QMenu(this);
    m_trayMenu->setObjectName(QStringLiteral("trayMenu"));
    m_sendAction = m_trayMenu->addAction(QStringLiteral("送信(&Y)"));
    m_sendAction->setObjectName(QStringLiteral("sendAction"));
    m_restoreAction = m_trayMenu->addAction(QStringLiteral("元にサイズに戻す(&Z)"));
    m_restoreAction->setObjectName(QStringLiteral("restoreAction"));
    m_peerSettingsAction = m_trayMenu->addAction(QStringLiteral("詳細設定(&S)…"));
    m_peerSettingsAction->setObjectName(QStringLiteral("peerSettingsAction"));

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
    using transfer::SocketError;
    connect(m_hostEdit, &HostEdit::left, this, [this] { guarded([this] { hostLeft(); }); });
    connect(m_hideButton, &QPushButton::clicked, this,
            [this] { guarded([this] { hideToTray(); }); });
    connect(m_sendAction, &QAction::triggered, this,
            [this] { guarded([this] { sendClipboard(); }); });
    connect(m_restoreAction, &QAction::triggered, this,
            [this] { guarded([this] { restoreFromTray(); }); });
    connect(m_peerSettingsAction, &QAction::triggered, this,
            [this] { guarded([this] { openPeerSettings(); }); });

    connect(m_shortcut.get(), &platform::GlobalShortcut::activated, this,
            [this] { guarded([this] { shortcutActivated(); }); });
    connect(m_sendShortcutBox, &QCheckBox::toggled, this,
            [this](bool checked) { guarded([&] { sendShortcutToggled(checked); }); });
    connect(m_clipboard.get(), &platform::Clipboard::textRead, this,
            [this](const QByteArray& text) { guarded([&] { clipboardTextRead(text); }); });
    connect(m_clipboard.get(), &platform::Clipboard::noText, this,
            [this] { guarded([this] { clipboardOffersNoText(); }); });
    connect(m_trayIcon, &tray::TrayIcon::leftPressed, this,
            [this] { guarded([this] { trayLeftPressed(); }); });
    connect(m_trayIcon, &tray::TrayIcon::rightPressed, this,
            [this] { guarded([this] { trayRightPressed(); }); });
    connect(m_trayIcon, &tray::TrayIcon::trayAvailabilityChanged, this,
            [this](bool available) { guarded([&] { trayAvailabilityChanged(available); }); });

    // A failed connection has closed itself; the failure is silent.
    connect(m_connection, &transfer::OutgoingConnection::connectRejected, this,
            [this](const SocketError& error) { m_errorBox->showLater(error.message()); });
    connect(m_connection, &transfer::OutgoingConnection::keptTextDropped, this,
            [this] { guarded([this] { keptTextDropped(); }); });
    connect(m_listener, &transfer::Listener::textReceived, this,
            [this](const QByteArray& text, transfer::PeerAddress from) {
                guarded([&] { textReceived(text, from); });
            });
    connect(m_listener, &transfer::Listener::textExtended, this,
            [this](const QByteArray& text, transfer::PeerAddress from) {
                guarded([&] { textExtended(text, from); });
            });
    m_listener->setAcceptFilter([this](transfer::PeerAddress from) { return acceptsPeer(from); });
    m_connection->setTextShaper(
        [this](const QByteArray& text, const QList<transfer::PeerAddress>& destination) {
            noteDestination(destination);
            return transfer::textForPeer(text, sendCodePage(destination));
        });
    // A failure peers cannot cause (a shortage passes silently); it comes again at every retry:
    // one box at a time.
    connect(m_listener, &transfer::Listener::acceptFailed, this, [this](const SocketError& error) {
        m_errorBox->showLater(error.message(), platform::ErrorBox::Kind::Accept);
    });
}

template <class Handler>
void MainWindow::guarded(Handler&& handler) noexcept {
    m_errorBox->guard(std::forward<Handler>(handler));
}

// A step that fails skips the steps after it for the whole run; what the steps before it did
// stays done, and the window is shown all the same.
void MainWindow::start() {
    try {
        m_firstShowDone = false;
        // Never fails: a damaged file gives the defaults.
        loadPeerSettings();
        loadSettings();
        m_connection->setHost(m_hostEdit->bytes());
        openConnection();
        openListener();
        registerShortcut();
    } catch (const std::exception& error) {
        m_errorBox->show(QByteArray(error.what()));
    }
}

// A step that fails skips the steps after it and abandons the close: the window stays open.
void MainWindow::shutDown() {
    unregisterShortcut();
    // Whether or not the icon is shown; hiding a hidden icon changes nothing.
    m_trayIcon->hide();
    m_connection->close();
    m_listener->close();
    // Nothing peers taught is lost; a failure passes silently, as every write of this file does.
    m_peerSettings->flush();
    saveSettings();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The window never closes by itself: the shutdown sequence decides, and ends the program.
    event->ignore();
    const OpenParts opened{
        .shortcut = m_shortcutFollowsOption,
        .trayIcon = m_inTray,
        .connection = m_connection->state() != transfer::OutgoingConnection::State::Closed,
        .listener = m_listener->isListening(),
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
    m_shutDownDone = true;
    hide();
    // The received text outlives the program where a clipboard manager takes it.
    connect(
        m_clipboard.get(), &platform::Clipboard::handedOver, this,
        [] { QCoreApplication::exit(0); }, Qt::SingleShotConnection);
    m_clipboard->handOver();
}

// What a failed close had closed opens again, under the same rules as at start-up.
void MainWindow::reopen(const OpenParts& opened) {
    if (opened.trayIcon)
        m_trayIcon->show();
    try {
        if (opened.connection)
            openConnection();
        if (opened.listener)
            openListener();
    } catch (const std::exception& error) {
        m_errorBox->showLater(QByteArray(error.what()));
    }
    if (opened.shortcut)
        registerShortcut();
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

void MainWindow::putLastReceivedIntoClipboard() {
    // Texts can come faster than the user answers a box: one at a time.
    if (!m_clipboard->setText(m_lastReceivedText, m_lastReceivedCodePage))
        m_errorBox->showLater(QByteArrayLiteral("クリップボードを開くことができません"),
                              platform::ErrorBox::Kind::Clipboard);
}
