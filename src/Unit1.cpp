/*
 * Builds the window and its components in code, ties their events to the handler methods, and runs
 * the start-up and shutdown sequences. The constructor lays everything out first and only then
 * sets the form's own events, so FormCreate finds the sockets and host1 in place. Start-up loads
 * the settings, opens both sockets and registers the hot key; shutdown undoes this and saves the
 * settings at the end. Menu and button signals reach their handlers through CallHandler.
 */
#include "Unit1.h"

#include "platform/Application.h"
#include "transfer/ClientSocket.h"
#include "transfer/ServerSocket.h"

#include <QAction>
#include <QCheckBox>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

using namespace platform;
using namespace transfer;

TForm1* Form1 = nullptr;
QByteArray LastReceivedText;
bool FirstPaintDone = false;

namespace {

// Qt tries the families in order and falls back on the sans-serif hint. The size is in pixels, as
// the layout is, so the text keeps its proportion to the fixed geometry whatever the screen's
// resolution in points.
QFont designFont(int pixelHeight) {
    QFont font;
    font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"),
                      QStringLiteral("Noto Sans CJK JP")});
    font.setPixelSize(pixelHeight);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// Takes the parent's font as it is at the call, so the window's font must be set before any box is
// made. Boxes are 17 pixels high and 20 apart: the last, at 88, ends at 105 inside the window's
// 110.
QCheckBox* optionBox(QWidget* parent, const char* caption, int top) {
    auto* box = new QCheckBox(QString::fromUtf8(caption), parent);
    box->setGeometry(4, top, 193, 17);
    box->setFont(parent->font());
    return box;
}

} // namespace

TForm1::TForm1() {
    buildDesign();
    OnCreate = [this](QObject* sender) { FormCreate(sender); };
    OnClose = [this](QObject* sender, TCloseAction& action) { FormClose(sender, action); };
    OnPaint = [this](QObject* sender) { FormPaint(sender); };
}

TForm1::~TForm1() = default;

void TForm1::buildDesign() {
    setWindowTitle(QStringLiteral("Lemora"));
    // CustomizeWindowHint drops the default decorations, so only the title, system menu and close
    // button named here are asked for, with no minimise or maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(206, 110);
    move(211, 119);
    setFont(designFont(12));
    setContextMenuPolicy(Qt::NoContextMenu);
    // With no icon found, the window's icon is left unset.
    if (tray::HICON icon = tray::LoadIcon(nullptr, "MAINICON"))
        setWindowIcon(*icon);

    ClientSocket1 = new TClientSocket(this);
    // A starting value only: FormCreate replaces it with the text of host1 before the socket is
    // activated.
    ClientSocket1->SetHost(QByteArrayLiteral("localhost"));
    ClientSocket1->SetPort(TRANSFER_PORT);
    // The code is passed on by reference, so a value the handler writes to it gets back to whoever
    // raised the event.
    ClientSocket1->OnError = [this](QObject* sender, TCustomWinSocket* socket, TErrorEvent event,
                                    int& code) { ClientSocket1Error(sender, socket, event, code); };

    Label2 = new QLabel(QStringLiteral("宛先ホスト名"), this);
    Label2->setGeometry(4, 8, 66, 12);

    host1 = new TEdit(this);
    host1->setGeometry(76, 4, 101, 20);
    host1->SetText(QByteArrayLiteral("localhost"));
    host1->setContextMenuPolicy(Qt::NoContextMenu);
    host1->OnExit = [this](QObject* sender) { host1Exit(sender); };

    ServerSocket1 = new TServerSocket(this);
    ServerSocket1->SetPort(TRANSFER_PORT);
    ServerSocket1->OnClientRead = [this](QObject* sender, TCustomWinSocket* socket) {
        ServerSocket1ClientRead(sender, socket);
    };
    ServerSocket1->OnClientError = [this](QObject* sender, TCustomWinSocket* socket,
                                          TErrorEvent event, int& code) {
        ServerSocket1ClientError(sender, socket, event, code);
    };

    PopupMenu1 = new QMenu(this);
    Send1 = PopupMenu1->addAction(QStringLiteral("送信(&Y)"));
    Undo1 = PopupMenu1->addAction(QStringLiteral("元にサイズに戻す(&Z)"));

    chkRECEIVE = optionBox(this, "受信時:クリップボードに自動取込", 28);
    chkSEND = optionBox(this, "送信時:'Ctrl' + 'Shift' + 'C' 対応", 48);
    chkTORAY = optionBox(this, "起動時にタスクトレイ格納", 68);
    chkTRIM = optionBox(this, "文字列の前後の空白取り除く", 88);

    // Entries appear in the order they are added, so the separator has to be made after Undo1 and
    // before Cancel1.
    N2 = PopupMenu1->addSeparator();
    Cancel1 = PopupMenu1->addAction(QStringLiteral("&Cancel"));
    // The hint is kept with the item; nothing in the program displays it.
    Cancel1->setStatusTip(QStringLiteral("間違ってMenuを開いた場合"));
    // With the window as context object, Qt drops the connection when the window goes, and the
    // captured pointer is not used after that.
    connect(Send1, &QAction::triggered, this,
            [this] { CallHandler([this] { Send1Click(Send1); }); });
    connect(Undo1, &QAction::triggered, this,
            [this] { CallHandler([this] { Undo1Click(Undo1); }); });

    btnGO = new QPushButton(QStringLiteral("▽"), this);
    btnGO->setGeometry(184, 6, 15, 15);
    btnGO->setFont(designFont(11));
    btnGO->setStatusTip(QStringLiteral("トレイに格納"));
    btnGO->setAutoDefault(false);
    connect(btnGO, &QPushButton::clicked, this,
            [this] { CallHandler([this] { btnGOClick(btnGO); }); });

    // The menu sits between the check boxes and btnGO in declaration order, so the tab order
    // is set explicitly from the design.
    setTabOrder(host1, chkRECEIVE);
    // Each call puts its second widget right after its first, so the pairs must run in chain order
    // from host1 to btnGO.
    setTabOrder(chkRECEIVE, chkSEND);
    setTabOrder(chkSEND, chkTORAY);
    setTabOrder(chkTORAY, chkTRIM);
    setTabOrder(chkTRIM, btnGO);
}

// Start-up: a step that raises skips the steps after it; the error is shown by the
// application before the window appears.
void TForm1::FormCreate(QObject*) {
    FirstPaintDone = false;
    // Must precede the read of host1 below, so that a host restored into the edit is the one the
    // client socket gets.
    LoadSettings();
    ClientSocket1->SetHost(host1->Text());
    ClientSocket1->SetActive(true);
    ServerSocket1->SetActive(true);
    RegisterSendHotKey();
}

// Shutdown: a step that raises abandons the close and the window stays open.
void TForm1::FormClose(QObject*, TCloseAction&) {
    UnregisterSendHotKey();
    DeleteTrayIconAtShutdown();
    ClientSocket1->SetActive(false);
    ServerSocket1->SetActive(false);
    // Reached only when every step above has succeeded; an error in one of them leaves the stored
    // settings as they were.
    SaveSettings();
}

// Messages other than WM_HOTKEY are ignored here and not handed to the base class.
void TForm1::Dispatch(TMessage& Message) {
    if (Message.Msg == WM_HOTKEY)
        WMHotKey(Message);
}
