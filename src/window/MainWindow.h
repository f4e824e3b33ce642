#pragma once

#include "charset/CodePage.h"
#include "platform/GlobalShortcut.h"
#include "transfer/PeerAddress.h"
#include "transfer/SocketError.h"
#include "tray/TrayHost.h"

#include <QByteArray>
#include <QWidget>
#include <memory>
#include <optional>

class HostEdit;
class PeerSettingsDialog;
class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;

namespace platform {
class Clipboard;
class ErrorBox;
} // namespace platform
namespace transfer {
class Listener;
class OutgoingConnection;
} // namespace transfer
namespace settings {
class PeerSettings;
} // namespace settings
namespace tray {
class TrayIcon;
} // namespace tray

// The program's one window: the destination host, the four options and the button that
// hides it to the tray. It owns every component and holds the program's own decisions: what
// a shortcut press, a tray press or a peer's text does. Its handlers live in one file per
// subject: MainWindowSending.cpp, MainWindowReceiving.cpp, MainWindowTray.cpp,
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

    transfer::OutgoingConnection& connection() { return *m_connection; }
    transfer::Listener& listener() { return *m_listener; }
    tray::TrayIcon& trayIcon() { return *m_trayIcon; }
    platform::ErrorBox& errorBox() { return *m_errorBox; }
    const QByteArray& lastReceivedText() const { return m_lastReceivedText; }
    bool isInTray() const { return m_inTray; }

    // Asks for the clipboard's plain text and sends it once the clipboard's owner has answered:
    // what the shortcut and the tray menu's 送信 do. A press while an earlier answer is still
    // awaited is dropped.
    void sendClipboard();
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

    // Sending (MainWindowSending.cpp).
    void shortcutActivated();
    void sendShortcutToggled(bool checked);
    void clipboardTextRead(const QByteArray& text);
    void clipboardOffersNoText();
    void hostLeft();
    void keptTextDropped();
    void openConnection();
    void registerShortcut();
    void unregisterShortcut();

    // Receiving (MainWindowReceiving.cpp).
    void textReceived(const QByteArray& text, transfer::PeerAddress from);
    void textExtended(const QByteArray& text, transfer::PeerAddress from);
    void openListener();

    // The tray (MainWindowTray.cpp).
    void firstShown();
    void removeTrayIcon();
    void trayLeftPressed();
    void trayRightPressed();
    void trayAvailabilityChanged(bool available);
    void offerMinimise(bool offer);

    // The settings file (MainWindowSettings.cpp).
    void loadSettings();
    void saveSettings();

    // Peers of other kinds (MainWindowPeers.cpp).
    void loadPeerSettings();
    // Learns from the peer's text what it sends in; gives the code page its texts are in, if
    // any.
    std::optional<charset::CodePage> learnFrom(const QByteArray& text, transfer::PeerAddress from);
    bool acceptsPeer(transfer::PeerAddress from) const;
    // What a text goes to the destination in, by the user's choice or what was learned of
    // any of its addresses; nothing for UTF-8.
    std::optional<charset::CodePage>
    sendCodePage(const QList<transfer::PeerAddress>& destination) const;
    // The peers the user sends to are the last that the learned ones forget.
    void noteDestination(const QList<transfer::PeerAddress>& destination);

    // In the code page it came in.
    void putLastReceivedIntoClipboard();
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
    QAction* m_menuSeparator = nullptr;
    QAction* m_cancelAction = nullptr;

    transfer::OutgoingConnection* m_connection = nullptr;
    transfer::Listener* m_listener = nullptr;
    tray::TrayIcon* m_trayIcon = nullptr;
    platform::ErrorBox* m_errorBox = nullptr;
    std::unique_ptr<platform::GlobalShortcut> m_shortcut;
    std::unique_ptr<platform::Clipboard> m_clipboard;
    std::unique_ptr<settings::PeerSettings> m_peerSettings;
    PeerSettingsDialog* m_peerSettingsDialog = nullptr;

    // The shortcut is held while 送信時 is checked, from the start-up step that registers it to
    // the shutdown step that releases it.
    bool m_shortcutFollowsOption = false;
    // The text of the latest peer's text, empty at start.
    QByteArray m_lastReceivedText;
    // What its peer is known to send in, for its UTF-8 forms in the clipboard.
    std::optional<charset::CodePage> m_lastReceivedCodePage;
    bool m_firstShowDone = false;
    // A close has failed before: the next one ends the program, saved or not.
    bool m_closeFailed = false;
    // The close sequence has succeeded: sending and receiving stay closed while the clipboard
    // is handed over, until the program ends.
    bool m_shutDownDone = false;
    // A press is opening the connection anew: the text it reads replaces the one kept before.
    bool m_keptTextReplaced = false;
    bool m_inTray = false;
};
