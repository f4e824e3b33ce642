#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace settings {

// The lines of a text file as bytes, nothing converted. Reading splits at CR, LF or CR LF
// and stops at a NUL; writing puts CR LF after every line.
class TStringList {
public:
    int Count() const { return static_cast<int>(m_lines.size()); }
    // Raises platform::EStringListError for an index outside the lines.
    const QByteArray& Strings(int index) const;
    void Add(const QByteArray& line) { m_lines.append(line); }

    QByteArray Text() const;
    void SetText(const QByteArray& text);

    // Raises platform::EFOpenError when the file cannot be opened or read.
    void LoadFromFile(const QString& path);
    // Replaces the file as a whole: the lines go to a new file beside it, which takes the
    // old one's place only once every byte is on the disk. Raises platform::EFCreateError
    // when the file cannot be created and platform::EWriteError when the bytes cannot be
    // written; either way the old file stays as it was.
    void SaveToFile(const QString& path) const;

private:
    QList<QByteArray> m_lines;
};

} // namespace settings
