#pragma once

#include "platform/Edit.h"
#include "platform/Form.h"
#include "transfer/SocketTypes.h"
#include "tray/NotifyIcon.h"

#include <QByteArray>

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;

namespace transfer {
class TClientSocket;
class TServerSocket;
class TCustomWinSocket;
} // namespace transfer

// The identifier of the send hot key; only one exists.
constexpr int SEND_HOTKEY_ID = 0;
// The tray knows the program's one icon by the window and this identifier.
constexpr platform::UINT TRAY_ICON_ID = 82;
constexpr platform::UINT WM_TRAYNOTIFY = platform::WM_USER + 100;

// The program's one window: the destination host, the four options and the button that
// hides it to the tray. Every piece of the program's own logic is a handler or a method of
// this class; the handlers of each subsystem live beside that subsystem.
class TForm1 : public platform::TForm {
    Q_OBJECT
public:
    TForm1();
    ~TForm1() override;

    // Components, in their order of declaration; all are owned by the window.
    transfer::TClientSocket* ClientSocket1;
    QLabel* Label2;
    platform::TEdit* host1;
    transfer::TServerSocket* ServerSocket1;
    QMenu* PopupMenu1;
    QAction* Send1;
    QAction* Undo1;
    QCheckBox* chkRECEIVE;
    QCheckBox* chkSEND;
    QCheckBox* chkTORAY;
    QCheckBox* chkTRIM;
    QAction* Cancel1;
    QAction* N2;
    QPushButton* btnGO;

    // Event handlers, in their order of declaration.
    void ClientSocket1Error(QObject* Sender, transfer::TCustomWinSocket* Socket,
                            transfer::TErrorEvent ErrorEvent, int& ErrorCode);
    void FormCreate(QObject* Sender);
    void ServerSocket1ClientRead(QObject* Sender, transfer::TCustomWinSocket* Socket);
    void FormPaint(QObject* Sender);
    void FormClose(QObject* Sender, platform::TCloseAction& Action);
    void Send1Click(QObject* Sender);
    void Undo1Click(QObject* Sender);
    void host1Exit(QObject* Sender);
    void btnGOClick(QObject* Sender);
    void ServerSocket1ClientError(QObject* Sender, transfer::TCustomWinSocket* Socket,
                                  transfer::TErrorEvent ErrorEvent, int& ErrorCode);

    void SendClipboard();
    void HideToTray();
    void RemoveTrayIcon();
    void RestoreFromTray();
    void SetStatusIcon(const char* name);

    bool InTray() const { return FInTray; }
    const tray::NOTIFYICONDATA& TrayIconData() const { return FTrayIconData; }

protected:
    void WndProc(platform::TMessage& Message) override;
    void Dispatch(platform::TMessage& Message) override;
    void WMHotKey(platform::TMessage& Message);

private:
    // The steps of the start-up and shutdown sequences that belong to a subsystem.
    void LoadSettings();
    void SaveSettings();
    void RegisterSendHotKey();
    void UnregisterSendHotKey();
    void DeleteTrayIconAtShutdown();
    void buildDesign();

    bool FInTray = false;
    tray::NOTIFYICONDATA FTrayIconData{};
};

extern TForm1* Form1;
// The bytes of the latest read event of any peer; empty at start.
extern QByteArray LastReceivedText;
// False until the first paint after start-up has been handled.
extern bool FirstPaintDone;
