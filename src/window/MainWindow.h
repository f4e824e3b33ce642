#pragma once

#include "core/ArrivalDigest.h"
#include "core/Program.h"
#include "tray/TrayHost.h"

#include <QPoint>
#include <QWidget>
#include <memory>
#include <optional>

class HostEdit;
class PairingDialog;
class PeerSettingsDialog;
class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;

namespace platform {
class DesktopNotifications;
class ErrorBox;
class GlobalShortcut;
} // namespace platform
namespace tray {
class TrayIcon;
} // namespace tray

// The program's one window: the destination host, the four options and the button that
// hides it to the tray. It owns the program's core (core::Program), binds its fields, check
// boxes, tray and menu to it and shows what it reports; and it runs the start-up and shutdown
// sequences. Its handlers live in one file per subject: MainWindowTray.cpp,
// MainWindowSettings.cpp and MainWindowPeers.cpp.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    // The parts that differ by desktop; empty ones are the desktop's own (tests pass fakes).
    struct Desktop {
        std::unique_ptr<tray::TrayHost> trayHost;
        std::unique_ptr<platform::GlobalShortcut> shortcut;
    };

    explicit MainWindow(Desktop desktop = {});
    ~MainWindow() override;

    // The start-up sequence: settings, the outgoing connection, the listener, the shortcut.
    // A step that fails skips the steps after it; its error box is shown before this returns.
    void start();

    core::Program& program() { return *m_program; }
    tray::TrayIcon& trayIcon() { return *m_trayIcon; }
    platform::ErrorBox& errorBox() { return *m_errorBox; }
    bool isInTray() const { return m_inTray; }

    void hideToTray();
    void restoreFromTray();
    // Opens 詳細設定, or brings it to the front: what the tray menu's item and
    // `lemora --settings` do.
    void openPeerSettings();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildControls();
    void connectComponents();

    // The shutdown sequence; an error leaves it and abandons the close.
    void shutDown();
    // What the shutdown sequence closes, as it was before a close.
    struct OpenParts {
        bool shortcut = false;
        bool trayIcon = false;
        bool connection = false;
        bool listener = false;
    };
    void reopen(const OpenParts& opened);

    // The tray (MainWindowTray.cpp).
    void showStatus(core::Status status);
    void showReplaced(qsizetype replaced);
    void showTip();
    // The desktop's notices, asked for once the first is shown.
    platform::DesktopNotifications& notifications();
    void showNotice(const core::Notice& notice);
    void showHistory();
    void showRecentDestinations();
    void firstShown();
    void removeTrayIcon();
    void trayRightPressed();
    void trayAvailabilityChanged(bool available);
    void offerMinimise(bool offer);

    // 詳細設定 and pairing (MainWindowPeers.cpp).
    void showPairings();
    PairingDialog& pairingDialog();
    void pairWithDestination();
    void connectPairing();

    // The settings file (MainWindowSettings.cpp).
    void loadSettings();
    void saveSettings();
    void placeWhereReachable();

    // Runs a handler that Qt called: what it raises is shown once the current event has been
    // handled, and never unwinds through Qt.
    template <class Handler>
    void guarded(Handler&& handler) noexcept;

    // Controls, in their order of creation.
    QLabel* m_hostLabel = nullptr;
    HostEdit* m_hostEdit = nullptr;
    QCheckBox* m_receiveIntoClipboardBox = nullptr;
    QCheckBox* m_sendShortcutBox = nullptr;
    QCheckBox* m_startInTrayBox = nullptr;
    QCheckBox* m_trimBox = nullptr;
    QPushButton* m_hideButton = nullptr;

    QMenu* m_trayMenu = nullptr;
    QAction* m_sendAction = nullptr;
    QAction* m_restoreAction = nullptr;
    QAction* m_peerSettingsAction = nullptr;
    QMenu* m_destinationsMenu = nullptr;
    // Where lemora.ini put a window that could not be reached there, and where it was shown.
    struct StoredPlace {
        QPoint stored;
        QPoint shown;
    };
    std::optional<StoredPlace> m_storedPlace;
    QMenu* m_historyMenu = nullptr;
    QAction* m_menuSeparator = nullptr;
    QAction* m_cancelAction = nullptr;

    platform::ErrorBox* m_errorBox = nullptr;
    core::Program* m_program = nullptr;
    tray::TrayIcon* m_trayIcon = nullptr;
    PeerSettingsDialog* m_peerSettingsDialog = nullptr;
    // Made at the first pairing, asked by the user or by a peer.
    PairingDialog* m_pairingDialog = nullptr;
    // Made with the first notice, so that a start asks nothing of the session bus for it.
    platform::DesktopNotifications* m_notifications = nullptr;

    bool m_firstShowDone = false;
    // What the tip tells of the latest text sent, beside the destination's way.
    QString m_replacedTold;
    // Start-up took every step: the link port opens once the window is painted.
    bool m_linkDue = false;
    // A close has failed before: the next one ends the program, saved or not.
    bool m_closeFailed = false;
    bool m_inTray = false;
};
