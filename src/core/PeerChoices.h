#pragma once

#include "settings/PeerSettings.h"

namespace core {

// The user's choices for peers, as 詳細設定 shows them: what texts go to the destination in,
// and whose texts are taken.
struct PeerChoices {
    settings::SendCodePage sendCodePage = settings::SendCodePage::Automatic;
    settings::AcceptFrom acceptFrom = settings::AcceptFrom::Everyone;
    // Terminal controls are left out of received texts.
    bool safePaste = true;
    bool notify = false;
};

} // namespace core
