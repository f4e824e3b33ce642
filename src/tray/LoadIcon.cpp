#include "NotifyIcon.h"

#include <QFileInfo>
#include <QIcon>
#include <QString>
#include <map>

namespace tray {

HICON LoadIcon(HINSTANCE, const char* name) {
    if (name == nullptr)
        return nullptr;
    // Handles are shared and never released, like the system's; kept until the process ends.
    static auto* loaded = new std::map<QString, QIcon>;
    const QString key = QString::fromLatin1(name);
    if (auto it = loaded->find(key); it != loaded->end())
        return &it->second;
    const QString path = QStringLiteral(":/icons/%1.png").arg(key);
    if (!QFileInfo::exists(path))
        return nullptr;
    QIcon icon;
    icon.addFile(path, QSize(32, 32));
    return &loaded->emplace(key, icon).first->second;
}

} // namespace tray
