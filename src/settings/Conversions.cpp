#include "Conversions.h"

#include "platform/Exceptions.h"

#include <QByteArrayView>
#include <QLocale>
#include <QString>
#include <cstdint>

namespace settings {

namespace {

class Cursor {
public:
    explicit Cursor(const QByteArray& text)
        : m_text(text) {}

    bool atEnd() const { return m_pos >= m_text.size(); }
    char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }
    bool take(char c) {
        if (atEnd() || m_text[m_pos] != c)
            return false;
        ++m_pos;
        return true;
    }
    bool take(const QByteArray& word) {
        if (word.isEmpty() || !QByteArrayView(m_text).sliced(m_pos).startsWith(word))
            return false;
        m_pos += word.size();
        return true;
    }
    void skipSpaces() {
        while (take(' ')) {
        }
    }
    void advance() { ++m_pos; }

private:
    const QByteArray& m_text;
    qsizetype m_pos = 0;
};

int digitValue(char c, int base) {
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    return value < base ? value : -1;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool parseInteger(const QByteArray& line, int& result) {
    Cursor in(line);
    in.skipSpaces();
    bool negative = false;
    if (in.take('-'))
        negative = true;
    else
        in.take('+');

    int base = 10;
    if (in.take('$') || in.take('x') || in.take('X') || in.take(QByteArrayLiteral("0x")) ||
        in.take(QByteArrayLiteral("0X")))
        base = 16;
    if (in.atEnd())
        return false;

    const std::uint64_t limit = base == 16 ? 0xFFFFFFFFu : (negative ? 2147483648u : 2147483647u);
    std::uint64_t value = 0;
    for (; !in.atEnd(); in.advance()) {
        const int digit = digitValue(in.peek(), base);
        if (digit < 0)
            return false;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        if (value > limit)
            return false;
    }
    if (base == 16)
        result = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    else
        result = static_cast<int>(negative ? -static_cast<std::int64_t>(value)
                                           : static_cast<std::int64_t>(value));
    return true;
}

// The floating-point syntax of the locale; only whether the value is zero matters to an
// option, and that is decided by the digits before the exponent alone.
bool parseNumber(const QByteArray& line, const QByteArray& decimalSeparator, bool& isZero) {
    Cursor in(line);
    in.skipSpaces();
    if (!in.take('+'))
        in.take('-');

    bool mantissa = false;
    isZero = true;
    auto digits = [&] {
        while (isDigit(in.peek())) {
            mantissa = true;
            if (in.peek() != '0')
                isZero = false;
            in.advance();
        }
    };
    digits();
    if (in.take(decimalSeparator)) {
        mantissa = true;
        digits();
    }
    if (!mantissa)
        return false;

    if (in.take('e') || in.take('E')) {
        if (!in.take('+'))
            in.take('-');
        if (!isDigit(in.peek()))
            return false;
        while (isDigit(in.peek()))
            in.advance();
    }
    in.skipSpaces();
    return in.atEnd();
}

QByteArray quoted(const QByteArray& line) {
    return '\'' + line + '\'';
}

} // namespace

int StrToInt(const QByteArray& line) {
    int value = 0;
    if (!parseInteger(line, value))
        throw platform::EConvertError(quoted(line) + " は整数ではありません");
    return value;
}

bool StrToBool(const QByteArray& line) {
    return StrToBool(line, QLocale::system().decimalPoint().toLocal8Bit());
}

bool StrToBool(const QByteArray& line, const QByteArray& decimalSeparator) {
    bool isZero = true;
    if (parseNumber(line, decimalSeparator, isZero))
        return !isZero;
    const QString word = QString::fromLocal8Bit(line);
    if (word.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (word.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    throw platform::EConvertError(quoted(line) + " は正しい論理型ではありません");
}

QByteArray IntToStr(int value) {
    return QByteArray::number(value);
}

QByteArray BoolToStr(bool value) {
    return value ? QByteArrayLiteral("-1") : QByteArrayLiteral("0");
}

} // namespace settings
