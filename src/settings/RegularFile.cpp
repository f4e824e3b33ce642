#include "RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace settings::regularFile {

namespace {

// Whether a file could be written at this path in place of what is there. Only a regular
// file is ever replaced: a folder, a FIFO or a device of that name (or a link to one) is
// left alone, and nothing is opened that could block. An existing file must open for
// writing, since a rename would replace a read-only file too.
bool mayReplace(const QByteArray& name) {
    struct stat status {};
    if (::stat(name.constData(), &status) != 0)
        return errno == ENOENT;
    if (!S_ISREG(status.st_mode))
        return false;
    const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Ends the save without leaving anything behind: a new file is removed, and a file written
// in place is closed rather than removed.
void abandon(QSaveFile& file) {
    file.cancelWriting();
    file.commit();
}

} // namespace

int openForReading(const QByteArray& name) {
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw SettingsError::cannotOpen(name);
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw SettingsError::cannotOpen(name);
    }
    // A regular file is read as usual, however its opening went.
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

qsizetype readSome(int fd, char* into, qsizetype size, const QByteArray& name) {
    for (;;) {
        const ssize_t got = ::read(fd, into, static_cast<size_t>(size));
        if (got >= 0)
            return got;
        if (errno != EINTR)
            throw SettingsError::cannotOpen(name);
    }
}

QByteArray readHead(const QString& path, qsizetype limit) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = openForReading(name);
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    QByteArray bytes(limit, Qt::Uninitialized);
    qsizetype size = 0;
    while (size < limit) {
        const qsizetype got = readSome(fd, bytes.data() + size, limit - size, name);
        if (got == 0)
            break;
        size += got;
    }
    bytes.truncate(size);
    return bytes;
}

void replace(const QString& path, const QByteArray& bytes, InPlace inPlace) {
    const QByteArray name = QFile::encodeName(path);
    if (!mayReplace(name))
        throw SettingsError::cannotCreate(name);
    QSaveFile file(path);
    file.setDirectWriteFallback(inPlace == InPlace::WhereFolderTakesNoFile);
    // Unbuffered, so that a write the disk cuts short shows in the count written: through
    // the buffer, a short write is committed as if it were whole.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw SettingsError::cannotCreate(name);
    if (file.write(bytes) != bytes.size()) {
        abandon(file);
        throw SettingsError::cannotWrite();
    }
    // On the disk before the rename, so that a power cut leaves the old file or the new one,
    // never an empty one.
    if (::fsync(file.handle()) != 0) {
        abandon(file);
        throw SettingsError::cannotWrite();
    }
    if (!file.commit())
        throw SettingsError::cannotWrite();
}

void makeFolders(const QString& folder, const QByteArray& fileName) {
    const QByteArray name = QFile::encodeName(folder);
    struct stat status {};
    if (::stat(name.constData(), &status) == 0)
        return;
    const QString parent = QFileInfo(folder).path();
    if (parent != folder)
        makeFolders(parent, fileName);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        throw SettingsError::cannotCreate(fileName);
}

} // namespace settings::regularFile
