#include "SettingsFile.h"

#include "Conversions.h"

#include <QFileInfo>

namespace settings {

SettingsFile SettingsFile::BesideExecutable(const QString& executablePath) {
    const qsizetype separator = executablePath.lastIndexOf(QLatin1Char('/'));
    return SettingsFile(executablePath.left(separator + 1) + QStringLiteral("lemora.ini"));
}

bool SettingsFile::Exists() const {
    const QFileInfo info(m_path);
    return info.exists() && !info.isDir();
}

void SettingsFile::Read(const SettingsTarget& target) const {
    TStringList lines;
    lines.LoadFromFile(m_path);
    Apply(lines, target);
}

void SettingsFile::Write(const SettingsValues& values) const {
    Lines(values).SaveToFile(m_path);
}

void SettingsFile::Apply(const TStringList& lines, const SettingsTarget& target) {
    target.setLeft(StrToInt(lines.Strings(0)));
    target.setTop(StrToInt(lines.Strings(1)));
    target.setHost(lines.Strings(2));
    target.setReceive(StrToBool(lines.Strings(3)));
    target.setSend(StrToBool(lines.Strings(4)));
    target.setToTray(StrToBool(lines.Strings(5)));
    target.setTrim(StrToBool(lines.Strings(6)));
}

TStringList SettingsFile::Lines(const SettingsValues& values) {
    TStringList lines;
    lines.Add(IntToStr(values.left));
    lines.Add(IntToStr(values.top));
    lines.Add(values.host);
    lines.Add(BoolToStr(values.receive));
    lines.Add(BoolToStr(values.send));
    lines.Add(BoolToStr(values.toTray));
    lines.Add(BoolToStr(values.trim));
    return lines;
}

} // namespace settings
