// The window's send handlers: the hot key, sending the clipboard's text, re-targeting the
// outgoing connection when the host field is left, and silencing that connection's errors.

#include "Unit1.h"

#include "platform/Clipboard.h"
#include "platform/HotKey.h"
#include "transfer/ClientSocket.h"
#include "transfer/Trim.h"

#include <QCheckBox>

using namespace platform;
using namespace transfer;

namespace {
constexpr UINT VK_C = 0x43;
}

void TForm1::SendClipboard() {
    // The connection is opened before the clipboard is looked at, so a press with nothing
    // to send still prepares the next one.
    if (!ClientSocket1->Active())
        ClientSocket1->SetActive(true);
    if (!Clipboard()->HasFormat(CF_TEXT)) {
        SetStatusIcon("RUN");
        return;
    }
    QByteArray text = Clipboard()->AsText();
    if (chkTRIM->isChecked())
        text = Trim(text);
    ClientSocket1->Socket()->SendText(text);
    SetStatusIcon("GO");
}

void TForm1::WMHotKey(TMessage&) {
    if (chkSEND->isChecked())
        SendClipboard();
}

void TForm1::host1Exit(QObject*) {
    // The host cannot change while connected, so the connection is closed first.
    if (ClientSocket1->Active())
        ClientSocket1->SetActive(false);
    ClientSocket1->SetHost(host1->Text());
    ClientSocket1->SetActive(true);
}

void TForm1::ClientSocket1Error(QObject*, TCustomWinSocket*, TErrorEvent, int& ErrorCode) {
    ClientSocket1->SetActive(false);
    ErrorCode = 0;
}

void TForm1::RegisterSendHotKey() {
    RegisterHotKey(Handle(), SEND_HOTKEY_ID, MOD_CONTROL | MOD_SHIFT, VK_C);
}

void TForm1::UnregisterSendHotKey() {
    UnregisterHotKey(Handle(), SEND_HOTKEY_ID);
}
