/*
 * Splits a text into lines and joins them again, each line being an offset and a size into
 * m_bytes. Offsets, unlike pointers, stay right when m_bytes grows and moves. at() and isCut() go
 * through span(), which checks the index. setText() and load() replace bytes and spans together
 * and split by the same rules, so a change to one needs the same change in the other.
 */
#include "LineList.h"

#include "RegularFile.h"
#include "SettingsError.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <array>

#include <unistd.h>

namespace settings {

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
    // The span goes in before the bytes, since the present size of m_bytes is where the new line
    // starts.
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
    // A line begins only where a byte is left, so a final line end adds no empty line: "a\r\nb\n"
    // gives "a" and "b", while "\n\n" gives two empty lines.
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
    // A FIFO of that name cannot hold start-up; what is not a regular file has no lines.
    const int fd = regularFile::openForReading(name);
    const auto closing = qScopeGuard([fd] { ::close(fd); });

    // Filled apart and moved in at the end, so that a read that throws leaves this list as it was.
    LineList lines;
    // The splitting of setText(), a read at a time: a line end may be split across two reads.
    bool inLine = false;
    // Set when the last byte taken was a CR, so that an LF opening the next read does not count as
    // an empty line.
    bool afterCr = false;
    bool done = false;
    const auto endLine = [&] {
        Span& line = lines.m_lines.last();
        line.size = lines.m_bytes.size() - line.start;
        inLine = false;
    };
    std::array<char, 64 * 1024> chunk;
    while (!done) {
        const qsizetype got = regularFile::readSome(fd, chunk.data(), chunk.size(), name);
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
            // What the open line may still take. At 0 the rest of the line is read but dropped, so
            // that the next line is still found; a line of exactly keptLineBytes is not cut.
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
    // A last line without a line end still has the size 0 it was added with.
    if (inLine)
        endLine();
    *this = std::move(lines);
}

void LineList::save(const QString& path) const {
    regularFile::replace(path, text(), regularFile::InPlace::WhereFolderTakesNoFile);
}

} // namespace settings
