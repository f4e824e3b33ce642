// The settings reader on arbitrary bytes: every outcome is either the values or one of the
// reader's own errors.
#include "platform/Exceptions.h"
#include "settings/SettingsFile.h"
#include "settings/StringList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    settings::TStringList lines;
    lines.SetText(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    settings::SettingsValues applied;
    const settings::SettingsTarget target{[&](int v) { applied.left = v; },
                                          [&](int v) { applied.top = v; },
                                          [&](const QByteArray& v) { applied.host = v; },
                                          [&](bool v) { applied.receive = v; },
                                          [&](bool v) { applied.send = v; },
                                          [&](bool v) { applied.toTray = v; },
                                          [&](bool v) { applied.trim = v; }};
    try {
        settings::SettingsFile::Apply(lines, target);
    } catch (const platform::Exception&) {
        return 0;
    }
    // What was read must write back to lines that read the same values again.
    settings::SettingsValues again;
    const settings::SettingsTarget check{[&](int v) { again.left = v; },
                                         [&](int v) { again.top = v; },
                                         [&](const QByteArray& v) { again.host = v; },
                                         [&](bool v) { again.receive = v; },
                                         [&](bool v) { again.send = v; },
                                         [&](bool v) { again.toTray = v; },
                                         [&](bool v) { again.trim = v; }};
    settings::TStringList written = settings::SettingsFile::Lines(applied);
    settings::TStringList reread;
    reread.SetText(written.Text());
    settings::SettingsFile::Apply(reread, check);
    if (again.left != applied.left || again.top != applied.top || again.host != applied.host ||
        again.receive != applied.receive || again.send != applied.send ||
        again.toTray != applied.toTray || again.trim != applied.trim)
        __builtin_trap();
    return 0;
}
