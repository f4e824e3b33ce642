#pragma once

#include "LineList.h"
#include "SettingsError.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <utility>

namespace settings {

// What the file holds: the window's position, the destination host and the four options.
struct SettingsValues {
    int left = 0;
    int top = 0;
    QByteArray host;
    bool receive = false;
    bool send = false;
    bool toTray = false;
    bool trim = false;
};

// Where each value goes as soon as it has been read, so that a bad line further down leaves
// the values before it applied.
struct SettingsTarget {
    std::function<void(int)> setLeft;
    std::function<void(int)> setTop;
    std::function<void(const QByteArray&)> setHost;
    std::function<void(bool)> setReceive;
    std::function<void(bool)> setSend;
    std::function<void(bool)> setToTray;
    std::function<void(bool)> setTrim;
};

// What the choice of the file's place asks of the system; current() asks this one.
struct LocationFacts {
    // Whether anything at all lies at the path: a file, a folder, a FIFO, a dangling link.
    std::function<bool(const QString& path)> hasEntry;
    // Whether this user may make files in the folder.
    std::function<bool(const QString& folder)> folderWritable;
    // XDG_CONFIG_HOME as set, possibly empty or relative.
    QString configHome;
    // The user's home folder.
    QString home;

    static LocationFacts current();
};

// The seven-line settings file "lemora.ini".
class SettingsFile {
public:
    // Whether the file's folder is made, with the ones above it, when the file is written.
    enum class Folder { Existing, MadeOnWrite };

    explicit SettingsFile(QString path, Folder folder = Folder::Existing)
        : m_path(std::move(path))
        , m_folder(folder) {}
    // The file in the executable's folder; the current directory plays no part.
    static SettingsFile besideExecutable(const QString& executablePath);
    // The file beside the executable when one lies there or the user may create one there;
    // otherwise, as for a shared install, the user's own
    // $XDG_CONFIG_HOME/lemora/lemora.ini (~/.config when that is unset, empty or not
    // absolute), whose folder is made on the first write.
    static SettingsFile locate(const QString& executablePath);
    static SettingsFile locate(const QString& executablePath, const LocationFacts& facts);

    const QString& path() const { return m_path; }
    Folder folder() const { return m_folder; }
    // A folder of that name counts as no file.
    bool exists() const;

    // Applies the values one after the other; the first that fails throws SettingsError and
    // stops.
    void read(const SettingsTarget& target) const;
    // Replaces the whole file with the seven lines of `values`; throws SettingsError.
    void write(const SettingsValues& values) const;

    static void apply(const LineList& lines, const SettingsTarget& target);
    static LineList lines(const SettingsValues& values);

private:
    QString m_path;
    Folder m_folder;
};

} // namespace settings
