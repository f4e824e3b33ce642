#include "Clipboard.h"

#include "Exceptions.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace platform {

namespace {

const QString plainText = QStringLiteral("text/plain");
// Qt's xcb clipboard hands this type over as the owner's bytes; it decodes plain text
// (UTF8_STRING, STRING) into a QString on the way.
const QString plainTextWithCharset = QStringLiteral("text/plain;charset=utf-8");

QClipboard* systemClipboard() {
    return QGuiApplication::clipboard();
}

} // namespace

bool TClipboard::HasFormat(UINT format) const {
    if (format != CF_TEXT)
        return false;
    const QMimeData* data = systemClipboard()->mimeData();
    return data != nullptr && (data->hasFormat(plainText) || data->hasFormat(plainTextWithCharset));
}

QByteArray TClipboard::AsText() const {
    const QMimeData* data = systemClipboard()->mimeData();
    if (data == nullptr)
        return {};
    QByteArray bytes = data->hasFormat(plainTextWithCharset) ? data->data(plainTextWithCharset)
                                                             : data->data(plainText);
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return bytes;
}

void TClipboard::SetAsText(const QByteArray& text) {
    auto* data = new QMimeData;
    // setData keeps the bytes; setText would pass them through UTF-8 decoding.
    data->setData(plainText, text);
    QClipboard* clipboard = systemClipboard();
    clipboard->setMimeData(data);
    // When another client keeps the selection, the clipboard goes on showing its content.
    if (clipboard->mimeData() != data)
        throw EClipboardException(QByteArrayLiteral("クリップボードを開くことができません"));
}

TClipboard* Clipboard() {
    static TClipboard clipboard;
    return &clipboard;
}

} // namespace platform
