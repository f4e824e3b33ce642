#pragma once

#include <QByteArray>
#include <exception>
#include <utility>

namespace settings {

// A failure to read or write the settings file. The message is bytes in the locale's 8-bit
// encoding, as the error box shows it: the paths and lines it quotes keep their bytes (a
// long line only its head).
class SettingsError : public std::exception {
public:
    explicit SettingsError(QByteArray message)
        : m_message(std::move(message)) {}

    static SettingsError cannotOpen(const QByteArray& fileName) {
        return SettingsError(QByteArrayLiteral("ファイル ") + fileName +
                             QByteArrayLiteral(" は開けません"));
    }
    static SettingsError cannotCreate(const QByteArray& fileName) {
        return SettingsError(QByteArrayLiteral("ファイル ") + fileName +
                             QByteArrayLiteral(" を作成できません"));
    }
    static SettingsError cannotWrite() {
        return SettingsError(QByteArrayLiteral("ストリームへの書き込みエラー"));
    }

    const QByteArray& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_message.constData(); }

private:
    QByteArray m_message;
};

} // namespace settings
