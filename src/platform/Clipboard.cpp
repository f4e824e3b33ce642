#include "Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace platform {

namespace {

const QString plainText = QStringLiteral("text/plain");
// Qt's xcb clipboard hands this type over as the owner's bytes; it decodes plain text
// (UTF8_STRING, STRING) into a QString on the way.
const QString plainTextWithCharset = QStringLiteral("text/plain;charset=utf-8");

} // namespace

bool Clipboard::hasText() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data != nullptr && (data->hasFormat(plainText) || data->hasFormat(plainTextWithCharset));
}

QByteArray Clipboard::text() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr)
        return {};
    QByteArray bytes = data->hasFormat(plainTextWithCharset) ? data->data(plainTextWithCharset)
                                                             : data->data(plainText);
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return bytes;
}

bool Clipboard::setText(const QByteArray& text) {
    auto* data = new QMimeData;
    // setData keeps the bytes; setText would pass them through UTF-8 decoding.
    data->setData(plainText, text);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(data);
    // When another client keeps the selection, the clipboard goes on showing its content.
    return clipboard->mimeData() == data;
}

} // namespace platform
