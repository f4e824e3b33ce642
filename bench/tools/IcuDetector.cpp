#include "IcuDetector.h"

#include <cstring>
#include <unicode/ucsdet.h>

IcuDetector::IcuDetector() {
    UErrorCode status = U_ZERO_ERROR;
    m_detector = ucsdet_open(&status);
}

IcuDetector::~IcuDetector() {
    ucsdet_close(m_detector);
}

std::optional<charset::CodePage> IcuDetector::detect(const QByteArray& bytes, bool* named) {
    *named = false;
    UErrorCode status = U_ZERO_ERROR;
    ucsdet_setText(m_detector, bytes.constData(), static_cast<int32_t>(bytes.size()), &status);
    const UCharsetMatch* match = ucsdet_detect(m_detector, &status);
    if (U_FAILURE(status) || match == nullptr)
        return std::nullopt;
    const char* name = ucsdet_getName(match, &status);
    if (U_FAILURE(status) || name == nullptr)
        return std::nullopt;
    if (std::strcmp(name, "UTF-8") == 0) {
        *named = true;
        return std::nullopt;
    }
    if (std::strcmp(name, "Shift_JIS") == 0) {
        *named = true;
        return charset::CodePage::Cp932;
    }
    if (std::strcmp(name, "windows-1252") == 0 || std::strcmp(name, "ISO-8859-1") == 0) {
        *named = true;
        return charset::CodePage::Windows1252;
    }
    return std::nullopt;
}
