// The window's handling of presses on its tray icon, and the tray menu's items.

#include "Unit1.h"

#include "platform/Clipboard.h"
#include "transfer/ClientSocket.h"

#include <QCursor>

using namespace platform;

void TForm1::WndProc(TMessage& Message) {
    if (Message.Msg != WM_TRAYNOTIFY) {
        TForm::WndProc(Message);
        return;
    }
    switch (Message.LParam) {
    case WM_LBUTTONDOWN:
        if (!LastReceivedText.isEmpty()) {
            SetStatusIcon("FROM2");
            Clipboard()->SetAsText(LastReceivedText);
        } else {
            SetStatusIcon("RUN");
        }
        break;
    case WM_RBUTTONDOWN: {
        SetStatusIcon("RUN");
        if (!ClientSocket1->Active())
            ClientSocket1->SetActive(true);
        const QPoint cursor = QCursor::pos();
        // The menu's loop goes on handling the connection's events, received texts and the
        // hot key while it is open.
        tray::TrackPopupMenu(PopupMenu1, cursor);
        break;
    }
    default:
        // Releases, double clicks, the middle button and moves do nothing.
        break;
    }
}

void TForm1::Send1Click(QObject*) {
    SendClipboard();
}

void TForm1::Undo1Click(QObject*) {
    RestoreFromTray();
}
