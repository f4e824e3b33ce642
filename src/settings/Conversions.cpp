#include "Conversions.h"

#include "SettingsError.h"

#include <QLocale>
#include <QString>
#include <cstdint>

namespace settings {

namespace {

class Cursor {
public:
    explicit Cursor(QByteArrayView text)
        : m_text(text) {}

    bool atEnd() const { return m_pos >= m_text.size(); }
    char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }
    bool take(char c) {
        if (atEnd() || m_text[m_pos] != c)
            return false;
        ++m_pos;
        return true;
    }
    bool take(QByteArrayView word) {
        if (word.isEmpty() || !m_text.sliced(m_pos).startsWith(word))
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
    QByteArrayView m_text;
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

bool scanInteger(QByteArrayView line, int& result) {
    Cursor in(line);
    in.skipSpaces();
    bool negative = false;
    if (in.take('-'))
        negative = true;
    else
        in.take('+');

    int base = 10;
    if (in.take('$') || in.take('x') || in.take('X') || in.take("0x") || in.take("0X"))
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
bool scanNumber(QByteArrayView line, QByteArrayView decimalSeparator, bool& isZero) {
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

// The line as the message quotes it: whole when short, else a head that ends before the
// character crossing the limit (a UTF-8 sequence has at most three continuation bytes),
// marked as cut. Only the head is copied, so an absurd line costs no more than a short one.
QByteArray quoted(QByteArrayView line) {
    if (line.size() <= quotedLineLimit)
        return '\'' + line.toByteArray() + '\'';
    qsizetype cut = quotedLineLimit;
    for (int back = 0; back < 3 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80; ++back)
        --cut;
    return '\'' + line.first(cut).toByteArray() + QByteArrayLiteral("…'");
}

// "True" and "False" have five characters, and no character takes more than four bytes.
constexpr qsizetype longestWordBytes = 5 * 4;

} // namespace

int parseInt(QByteArrayView line) {
    int value = 0;
    if (!scanInteger(line, value))
        throw SettingsError(quoted(line) + " は整数ではありません");
    return value;
}

bool parseBool(QByteArrayView line) {
    return parseBool(line, QLocale::system().decimalPoint().toLocal8Bit());
}

bool parseBool(QByteArrayView line, QByteArrayView decimalSeparator) {
    bool isZero = true;
    if (scanNumber(line, decimalSeparator, isZero))
        return !isZero;
    if (line.size() <= longestWordBytes) {
        const QString word = QString::fromLocal8Bit(line);
        if (word.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return true;
        if (word.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return false;
    }
    throw SettingsError(quoted(line) + " は正しい論理型ではありません");
}

QByteArray formatInt(int value) {
    return QByteArray::number(value);
}

QByteArray formatBool(bool value) {
    return value ? QByteArrayLiteral("-1") : QByteArrayLiteral("0");
}

} // namespace settings
