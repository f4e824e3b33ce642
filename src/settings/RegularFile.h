#pragma once

#include "SettingsError.h"

#include <QByteArray>
#include <QString>

// The ways of the settings files with the disk, shared by each file's own format: nothing
// but a regular file is read or replaced, and nothing is opened that could block.
namespace settings::regularFile {

// Opens the file for reading without waiting on a FIFO of that name; the descriptor, which
// the caller closes, reads as usual. Throws SettingsError when the file cannot be opened or
// is not a regular file once links are followed (a FIFO, a device, a socket, a folder).
int openForReading(const QByteArray& name);

// One read from the descriptor into `into`, of up to `size` bytes, again where a signal
// broke it off; 0 at the end of the file. Throws SettingsError naming the file when the read
// fails, since a read that breaks off would hand on only part of the file.
qsizetype readSome(int fd, char* into, qsizetype size, const QByteArray& name);

// The file's first bytes, at most `limit` of them. Throws as openForReading() does, and when
// a read fails.
QByteArray readHead(const QString& path, qsizetype limit);

// Whether a folder that takes no new file may still have the file rewritten in place (a
// shared install), without the guarantee of a whole replacement.
enum class InPlace { Never, WhereFolderTakesNoFile };

// Replaces the file as a whole with the bytes: they go to a new file beside it, which takes
// the old one's place only once every byte is on the disk, so a failure leaves the old file
// as it was. Nothing but a regular file is replaced. Throws SettingsError when the file
// cannot be created or the bytes cannot be written.
void replace(const QString& path, const QByteArray& bytes, InPlace inPlace);

// Makes the folder and any missing ones above it, private to the user as the desktop's
// configuration folders are. Throws SettingsError naming `fileName` when one cannot be made.
void makeFolders(const QString& folder, const QByteArray& fileName);

} // namespace settings::regularFile
