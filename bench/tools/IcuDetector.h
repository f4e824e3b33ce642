#pragma once

#include "charset/CodePage.h"

#include <QByteArray>
#include <optional>

// ICU's charset detector (ucsdet), measured beside the program's own guess: the reading it
// names first, among UTF-8, Shift_JIS and the Latin ones.
class IcuDetector {
public:
    IcuDetector();
    ~IcuDetector();
    IcuDetector(const IcuDetector&) = delete;
    IcuDetector& operator=(const IcuDetector&) = delete;

    // UTF-8 where it names none of the three (nothing told apart).
    std::optional<charset::CodePage> detect(const QByteArray& bytes, bool* named);

private:
    struct UCharsetDetector* m_detector = nullptr;
};
