/*
 * Gives no XEmbed watch, so QtTrayHost adds none to its list.
 */
#include "TrayWatch.h"

namespace tray {

std::unique_ptr<TrayWatch> createXEmbedTrayWatch(QObject*) {
    return nullptr;
}

} // namespace tray
