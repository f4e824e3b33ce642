// The window's receive handlers: every text a peer sends becomes the last received text, and
// with the option on goes into the clipboard at once; the peers' errors are silenced.

#include "Unit1.h"

#include "platform/Clipboard.h"
#include "transfer/CustomWinSocket.h"

#include <QCheckBox>

using namespace platform;
using namespace transfer;

void TForm1::ServerSocket1ClientRead(QObject*, TCustomWinSocket* Socket) {
    LastReceivedText = Socket->ReceiveText();
    SetStatusIcon("FROM");
    if (!LastReceivedText.isEmpty() && chkRECEIVE->isChecked())
        Clipboard()->SetAsText(LastReceivedText);
}

void TForm1::ServerSocket1ClientError(QObject*, TCustomWinSocket*, TErrorEvent, int& ErrorCode) {
    ErrorCode = 0;
}
