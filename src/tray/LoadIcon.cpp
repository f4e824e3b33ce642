#include "NotifyIcon.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>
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
    // The icons are PNG: named so, the reader needs no image format plugin to guess it.
    const QImage image(QStringLiteral(":/icons/%1.png").arg(key), "PNG");
    if (image.isNull())
        return nullptr;
    return &loaded->emplace(key, QIcon(QPixmap::fromImage(image))).first->second;
}

} // namespace tray
