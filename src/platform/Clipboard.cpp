#include "Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace platform {

namespace {
const QString plainText = QStringLiteral("text/plain");
}

bool TClipboard::HasFormat(UINT format) const {
    if (format != CF_TEXT)
        return false;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data != nullptr && data->hasFormat(plainText);
}

QByteArray TClipboard::AsText() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr)
        return {};
    QByteArray bytes = data->data(plainText);
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return bytes;
}

void TClipboard::SetAsText(const QByteArray& text) {
    auto* data = new QMimeData;
    data->setData(plainText, text);
    QGuiApplication::clipboard()->setMimeData(data);
}

TClipboard* Clipboard() {
    static TClipboard clipboard;
    return &clipboard;
}

} // namespace platform
