#include "SettingsFile.h"

#include "Conversions.h"
#include "RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace settings {

namespace {

constexpr QLatin1String settingsFileName("lemora.ini");
// The lines the file holds; any after them are never looked at.
constexpr int lineCount = 7;

bool isAbsolute(const QString& path) {
    return path.startsWith(QLatin1Char('/'));
}

// $HOME, or where the user database says the home is when that is unset or not absolute.
QString homeFolder() {
    QString home = qEnvironmentVariable("HOME");
    if (isAbsolute(home))
        return home;
    const passwd* entry = ::getpwuid(::getuid());
    return entry ? QFile::decodeName(entry->pw_dir) : QString();
}

} // namespace

LocationFacts LocationFacts::current() {
    return {
        .hasEntry =
            [](const QString& path) {
                struct stat status {};
                return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
            },
        .folderWritable =
            [](const QString& folder) {
                return ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
            },
        .configHome = qEnvironmentVariable("XDG_CONFIG_HOME"),
        .home = homeFolder(),
    };
}

SettingsFile SettingsFile::besideExecutable(const QString& executablePath) {
    const qsizetype separator = executablePath.lastIndexOf(QLatin1Char('/'));
    return SettingsFile(executablePath.left(separator + 1) + settingsFileName);
}

SettingsFile SettingsFile::locate(const QString& executablePath) {
    return locate(executablePath, LocationFacts::current());
}

SettingsFile SettingsFile::locate(const QString& executablePath, const LocationFacts& facts) {
    SettingsFile beside = besideExecutable(executablePath);
    if (facts.hasEntry(beside.path()) ||
        facts.folderWritable(beside.path().chopped(settingsFileName.size())))
        return beside;
    // As the XDG base directory rules have it, a value that is not an absolute path is ignored.
    const QString configHome =
        isAbsolute(facts.configHome) ? facts.configHome : facts.home + QStringLiteral("/.config");
    return SettingsFile(QDir::cleanPath(configHome + QStringLiteral("/lemora/") + settingsFileName),
                        Folder::MadeOnWrite);
}

bool SettingsFile::exists() const {
    const QFileInfo info(m_path);
    return info.exists() && !info.isDir();
}

void SettingsFile::read(const SettingsTarget& target) const {
    LineList lines;
    lines.load(m_path, lineCount);
    apply(lines, target);
}

void SettingsFile::write(const SettingsValues& values) const {
    if (m_folder == Folder::MadeOnWrite)
        regularFile::makeFolders(QFileInfo(m_path).path(), QFile::encodeName(m_path));
    lines(values).save(m_path);
}

void SettingsFile::apply(const LineList& lines, const SettingsTarget& target) {
    // A line too long to be kept whole is no number and no option: its head, followed by a
    // byte of neither syntax, fails with the conversion's own message.
    const auto syntaxOf = [&lines](int index) {
        const QByteArrayView line = lines.at(index);
        return lines.isCut(index) ? line.toByteArray() + '\x7f' : line.toByteArray();
    };
    target.setLeft(parseInt(syntaxOf(0)));
    target.setTop(parseInt(syntaxOf(1)));
    target.setHost(lines.at(2).toByteArray());
    target.setReceive(parseBool(syntaxOf(3)));
    target.setSend(parseBool(syntaxOf(4)));
    target.setToTray(parseBool(syntaxOf(5)));
    target.setTrim(parseBool(syntaxOf(6)));
}

LineList SettingsFile::lines(const SettingsValues& values) {
    LineList lines;
    lines.append(formatInt(values.left));
    lines.append(formatInt(values.top));
    lines.append(values.host);
    lines.append(formatBool(values.receive));
    lines.append(formatBool(values.send));
    lines.append(formatBool(values.toTray));
    lines.append(formatBool(values.trim));
    return lines;
}

} // namespace settings
