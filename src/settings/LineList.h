#pragma once

#include "SettingsError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace settings {

// The lines of a text file as bytes, nothing converted. Reading splits at CR, LF or CR LF
// and stops at a NUL; writing puts CR LF after every line. The lines are held as one block
// of bytes, so that a file's text is split without copying any of it.
class LineList {
public:
    static constexpr int allLines = -1;
    // The most bytes of one line that load() keeps; a longer line is known by its head and
    // is cut (see isCut()). The window writes nothing near it, and a head this long still
    // quotes like the whole line.
    static constexpr qsizetype keptLineBytes = 1024 * 1024;

    int count() const { return static_cast<int>(m_lines.size()); }
    // The line's bytes, valid until the list changes. Throws SettingsError for an index
    // outside the lines.
    QByteArrayView at(int index) const;
    // Whether load() kept only the head of the line. Throws as at() does.
    bool isCut(int index) const;
    void append(QByteArrayView line);

    QByteArray text() const;
    // Takes the text as the lines' bytes. With a limit, the text after that many lines is
    // left unsplit, so that a reader that needs only the first lines does not pay for a
    // file of millions of them.
    void setText(QByteArray text, int lineLimit = allLines);

    // Reads the file only as far as its lines go, up to the limit, keeping at most
    // keptLineBytes of each: a huge file costs no more than the lines taken from it. Throws
    // SettingsError when the file cannot be opened or read, or is not a regular file.
    void load(const QString& path, int lineLimit = allLines);
    // Replaces the file as a whole: the lines go to a new file beside it, which takes the
    // old one's place only once every byte is on the disk, so a failure leaves the old file
    // as it was. Where the folder takes no new file but the file may be written (a shared
    // install), the file is rewritten in place, and a failed write leaves what was written.
    // Nothing but a regular file is replaced. Throws SettingsError when the file cannot be
    // created or the bytes cannot be written.
    void save(const QString& path) const;

private:
    struct Span {
        qsizetype start = 0;
        qsizetype size = 0;
        bool cut = false;
    };
    const Span& span(int index) const;

    QByteArray m_bytes;
    QList<Span> m_lines;
};

} // namespace settings
