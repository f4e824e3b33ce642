#pragma once

#include "StringList.h"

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

// The seven-line settings file "lemora.ini" that lies beside the executable.
class SettingsFile {
public:
    explicit SettingsFile(QString path)
        : m_path(std::move(path)) {}
    // The file in the executable's folder; the current directory plays no part.
    static SettingsFile BesideExecutable(const QString& executablePath);

    const QString& Path() const { return m_path; }
    // A folder of that name counts as no file.
    bool Exists() const;

    // Applies the values one after the other; the first that fails raises and stops.
    void Read(const SettingsTarget& target) const;
    // Replaces the whole file with the seven lines of `values`.
    void Write(const SettingsValues& values) const;

    static void Apply(const TStringList& lines, const SettingsTarget& target);
    static TStringList Lines(const SettingsValues& values);

private:
    QString m_path;
};

} // namespace settings
