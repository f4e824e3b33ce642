#include "LineList.h"

#include "SettingsError.h"

#include <QFile>
#include <QSaveFile>
#include <QScopeGuard>

#include <algorithm>
#include <array>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace settings {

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

QByteArrayView LineList::at(int index) const {
    const Span& line = span(index);
    return QByteArrayView(m_bytes.constData() + line.start, line.size);
}

bool LineList::isCut(int index) const {
    return span(index).cut;
}

const LineList::Span& LineList::span(int index) const {
    if (index < 0 || index >= m_lines.size())
        throw SettingsError(QByteArrayLiteral("リストのインデックスが範囲を超えています (") +
                            QByteArray::number(index) + ')');
    return m_lines[index];
}

void LineList::append(QByteArrayView line) {
    m_lines.append({m_bytes.size(), line.size()});
    m_bytes.append(line);
}

QByteArray LineList::text() const {
    QByteArray text;
    qsizetype size = 0;
    for (const Span& line : m_lines)
        size += line.size + 2;
    text.reserve(size);
    for (const Span& line : m_lines)
        text.append(m_bytes.constData() + line.start, line.size).append("\r\n", 2);
    return text;
}

void LineList::setText(QByteArray text, int lineLimit) {
    m_bytes = std::move(text);
    m_lines.clear();
    const char* const begin = m_bytes.constData();
    const char* const end = begin + m_bytes.size();
    const char* p = begin;
    while (p < end && *p != '\0' && (lineLimit == allLines || m_lines.size() < lineLimit)) {
        const char* const start = p;
        while (p < end && *p != '\r' && *p != '\n' && *p != '\0')
            ++p;
        m_lines.append({start - begin, p - start});
        if (p < end && *p == '\r')
            ++p;
        if (p < end && *p == '\n')
            ++p;
    }
}

void LineList::load(const QString& path, int lineLimit) {
    const QByteArray name = QFile::encodeName(path);
    // Opened without waiting, so that a FIFO of that name cannot hold start-up; what is not
    // a regular file once links are followed (a FIFO, a device, a socket) has no lines.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw SettingsError::cannotOpen(name);
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        throw SettingsError::cannotOpen(name);
    // A regular file is read as usual, however its opening went.
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    LineList lines;
    // The splitting of setText(), a read at a time: a line end may be split across two reads.
    bool inLine = false;
    bool afterCr = false;
    bool done = false;
    const auto endLine = [&] {
        Span& line = lines.m_lines.last();
        line.size = lines.m_bytes.size() - line.start;
        inLine = false;
    };
    std::array<char, 64 * 1024> chunk;
    while (!done) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR)
            continue;
        // A read that breaks off would hand on only part of the lines.
        if (got < 0)
            throw SettingsError::cannotOpen(name);
        if (got == 0)
            break;
        const char* p = chunk.data();
        const char* const end = p + got;
        while (p < end && !done) {
            if (afterCr) {
                afterCr = false;
                if (*p == '\n') {
                    ++p;
                    continue;
                }
            }
            if (!inLine) {
                if (*p == '\0' || (lineLimit != allLines && lines.m_lines.size() >= lineLimit)) {
                    done = true;
                    break;
                }
                lines.m_lines.append({lines.m_bytes.size(), 0});
                inLine = true;
            }
            const char* const start = p;
            while (p < end && *p != '\r' && *p != '\n' && *p != '\0')
                ++p;
            const qsizetype room =
                keptLineBytes - (lines.m_bytes.size() - lines.m_lines.last().start);
            if (p - start > room)
                lines.m_lines.last().cut = true;
            lines.m_bytes.append(start, std::min<qsizetype>(p - start, room));
            if (p == end)
                break;
            endLine();
            if (*p == '\0')
                done = true;
            else
                afterCr = *p++ == '\r';
        }
    }
    if (inLine)
        endLine();
    *this = std::move(lines);
}

void LineList::save(const QString& path) const {
    const QByteArray name = QFile::encodeName(path);
    if (!mayReplace(name))
        throw SettingsError::cannotCreate(name);
    QSaveFile file(path);
    // A folder that takes no new file (a shared install) may still hold a file the user may
    // write: that one is rewritten in place, without the guarantee of a whole replacement.
    file.setDirectWriteFallback(true);
    // Unbuffered, so that a write the disk cuts short shows in the count written: through
    // the buffer, a short write is committed as if it were whole.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw SettingsError::cannotCreate(name);
    const QByteArray bytes = text();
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

} // namespace settings
