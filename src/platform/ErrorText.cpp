/*
 * Finishes an error message with a full stop and derives a display title from the executable's
 * path.
 */
#include "ErrorText.h"

#include <QFileInfo>

namespace platform {

namespace {

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

QByteArray ErrorBoxText(const QByteArray& message) {
    if (message.isEmpty())
        return message;
    qsizetype lead = message.size() - 1;
    while (lead > 0 && isContinuationByte(message[lead]))
        --lead;
    // Compared unsigned, since a lead byte such as 0xE3 is negative where char is signed. "Failed"
    // gains a stop; "Failed!" does not, as '!' (0x21) sorts below '.' (0x2E).
    if (static_cast<unsigned char>(message[lead]) > static_cast<unsigned char>('.'))
        return message + '.';
    return message;
}

QString ApplicationTitle(const QString& executablePath) {
    QString name = QFileInfo(executablePath).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    return name.left(1) + name.mid(1).toLower();
}

} // namespace platform
