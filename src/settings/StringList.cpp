#include "StringList.h"

#include "platform/Exceptions.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace settings {

namespace {

QByteArray cannotOpen(const QByteArray& name) {
    return QByteArrayLiteral("ファイル ") + name + QByteArrayLiteral(" は開けません");
}

QByteArray cannotCreate(const QByteArray& name) {
    return QByteArrayLiteral("ファイル ") + name + QByteArrayLiteral(" を作成できません");
}

// Whether a file could be created at this path in place of what is there. A rename would
// replace a read-only file or one in a folder we may not write to, so the file itself is
// asked first: an existing one must open for writing, the way the program would overwrite
// it in place.
bool mayReplace(const QByteArray& name) {
    struct stat status {};
    if (::stat(name.constData(), &status) != 0)
        return errno == ENOENT;
    if (S_ISDIR(status.st_mode))
        return false;
    const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

const QByteArray& TStringList::Strings(int index) const {
    if (index < 0 || index >= m_lines.size())
        throw platform::EStringListError(
            QByteArrayLiteral("リストのインデックスが範囲を超えています (") +
            QByteArray::number(index) + ')');
    return m_lines[index];
}

QByteArray TStringList::Text() const {
    QByteArray text;
    qsizetype size = 0;
    for (const QByteArray& line : m_lines)
        size += line.size() + 2;
    text.reserve(size);
    for (const QByteArray& line : m_lines)
        text.append(line).append("\r\n", 2);
    return text;
}

void TStringList::SetText(const QByteArray& text) {
    m_lines.clear();
    const char* p = text.constData();
    const qsizetype nul = text.indexOf('\0');
    const char* const end = p + (nul >= 0 ? nul : text.size());
    while (p < end) {
        const char* const start = p;
        while (p < end && *p != '\r' && *p != '\n')
            ++p;
        m_lines.append(QByteArray(start, p - start));
        if (p < end && *p == '\r')
            ++p;
        if (p < end && *p == '\n')
            ++p;
    }
}

void TStringList::LoadFromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw platform::EFOpenError(cannotOpen(QFile::encodeName(path)));
    const QByteArray bytes = file.readAll();
    // A read that breaks off would hand on only part of the lines.
    if (file.error() != QFileDevice::NoError)
        throw platform::EFOpenError(cannotOpen(QFile::encodeName(path)));
    SetText(bytes);
}

void TStringList::SaveToFile(const QString& path) const {
    const QByteArray name = QFile::encodeName(path);
    if (!mayReplace(name))
        throw platform::EFCreateError(cannotCreate(name));
    QSaveFile file(path);
    // Unbuffered, so that a write the disk cuts short shows in the count written: through
    // the buffer, a short write is committed as if it were whole.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw platform::EFCreateError(cannotCreate(name));
    const QByteArray text = Text();
    if (file.write(text) != text.size()) {
        file.cancelWriting();
        throw platform::EWriteError(QByteArrayLiteral("ストリームへの書き込みエラー"));
    }
    if (!file.commit())
        throw platform::EWriteError(QByteArrayLiteral("ストリームへの書き込みエラー"));
}

} // namespace settings
