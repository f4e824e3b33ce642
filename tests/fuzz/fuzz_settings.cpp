// The settings reader on arbitrary bytes: every outcome is either the values or one of the
// reader's own errors, and an error quotes no more of a line than a readable head.
#include "settings/Conversions.h"
#include "settings/LineList.h"
#include "settings/SettingsError.h"
#include "settings/SettingsFile.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

// The most a message adds around the quoted head: its wording, the quotes and the mark "…".
constexpr qsizetype wordingBytes = 64;

bool isUtf8(QByteArrayView bytes) {
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// A failed conversion quotes a bounded head of the line, and the head of valid UTF-8 is
// valid UTF-8: no character is split at the cut.
template <class Convert>
void checkQuote(QByteArrayView line, Convert&& convert) {
    try {
        convert(line);
    } catch (const settings::SettingsError& e) {
        if (e.message().size() > settings::quotedLineLimit + wordingBytes)
            __builtin_trap();
        if (isUtf8(line) && !isUtf8(e.message()))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    settings::LineList lines;
    lines.setText(bytes);
    for (int i = 0; i < lines.count() && i < 7; ++i) {
        checkQuote(lines.at(i), [](QByteArrayView line) { settings::parseInt(line); });
        checkQuote(lines.at(i), [](QByteArrayView line) { settings::parseBool(line, "."); });
    }

    // The first seven lines alone decide what is read.
    settings::LineList firstLines;
    firstLines.setText(bytes, 7);
    if (firstLines.count() != qMin(lines.count(), 7))
        __builtin_trap();

    settings::SettingsValues applied;
    const settings::SettingsTarget target{[&](int v) { applied.left = v; },
                                          [&](int v) { applied.top = v; },
                                          [&](const QByteArray& v) { applied.host = v; },
                                          [&](bool v) { applied.receive = v; },
                                          [&](bool v) { applied.send = v; },
                                          [&](bool v) { applied.toTray = v; },
                                          [&](bool v) { applied.trim = v; }};
    try {
        settings::SettingsFile::apply(firstLines, target);
    } catch (const settings::SettingsError&) {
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
    settings::LineList written = settings::SettingsFile::lines(applied);
    settings::LineList reread;
    reread.setText(written.text());
    settings::SettingsFile::apply(reread, check);
    if (again.left != applied.left || again.top != applied.top || again.host != applied.host ||
        again.receive != applied.receive || again.send != applied.send ||
        again.toTray != applied.toTray || again.trim != applied.trim)
        __builtin_trap();
    return 0;
}
