/*
 * Checks the layer under the settings file: splitting text into lines, joining lines into text,
 * and turning one line into an integer or a boolean. The tables pair raw bytes with the expected
 * lines, value or error text, and no file is touched. linesOf copies a LineList into a plain list,
 * and conversionError turns a thrown SettingsError into its message, so that good and bad rows can
 * be checked by plain comparison. The last table checks how both conversions shorten a long line
 * in their messages.
 */
#include "settings/Conversions.h"
#include "settings/LineList.h"
#include "settings/SettingsError.h"

#include <QTest>

using namespace settings;

namespace {

// Goes through count() and at(), as a caller would, and copies each line, so the result does not
// depend on the list staying alive.
QByteArrayList linesOf(const LineList& list) {
    QByteArrayList lines;
    for (int i = 0; i < list.count(); ++i)
        lines.append(list.at(i).toByteArray());
    return lines;
}

// The message of the conversion error `convert` raises, or a null array when it returns.
template <class Convert>
QByteArray conversionError(Convert&& convert) {
    // Only a SettingsError becomes a value; another exception goes on to the caller. The tests
    // take an empty result as success.
    try {
        convert();
    } catch (const SettingsError& e) {
        return e.message();
    }
    return {};
}

} // namespace

class TestSettingsSyntax : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lines_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArrayList>("lines");
        const QByteArrayList ab{"a", "b"};
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << ab;
        QTest::newRow("LF only") << QByteArray("a\nb\n") << ab;
        QTest::newRow("CR only") << QByteArray("a\rb\r") << ab;
        QTest::newRow("no final line end") << QByteArray("a\r\nb") << ab;
        // Only a CR followed by an LF is a single line end. Here the LF ends a and the CR ends an
        // empty line, so the text has three lines.
        QTest::newRow("LF CR is two line ends")
            << QByteArray("a\n\rb") << QByteArrayList{"a", "", "b"};
        QTest::newRow("LF CR at the end") << QByteArray("a\n\r") << QByteArrayList{"a", ""};
        QTest::newRow("CR CR") << QByteArray("a\r\rb") << QByteArrayList{"a", "", "b"};
        // The CR LF, the LF and the CR each end an empty line, and x is the fourth. The final CR
        // LF does not start a fifth.
        QTest::newRow("empty lines are lines")
            << QByteArray("\r\n\n\rx\r\n") << QByteArrayList{"", "", "", "x"};
        QTest::newRow("empty text") << QByteArray() << QByteArrayList{};
        QTest::newRow("a line end alone") << QByteArray("\r\n") << QByteArrayList{""};
        // The length is passed so that the NUL inside the literal becomes part of the text. The b
        // before it counts as a line although no line end follows.
        QTest::newRow("NUL ends the text")
            << QByteArray("a\r\nb\0c\r\nd", 10) << QByteArrayList{"a", "b"};
        QTest::newRow("NUL first") << QByteArray("\0a\r\n", 4) << QByteArrayList{};
        QTest::newRow("blanks and tabs kept")
            << QByteArray("  a \t\r\n\t") << QByteArrayList{"  a \t", "\t"};
        // Neither a byte-order mark nor bytes that are not UTF-8 are dropped or converted. The
        // literal is split so that 211 is not read as part of the \xBF escape.
        QTest::newRow("other bytes unchanged") << QByteArray("\xEF\xBB\xBF"
                                                             "211\r\n\xFF\x80\r\n")
                                               << QByteArrayList{"\xEF\xBB\xBF"
                                                                 "211",
                                                                 "\xFF\x80"};
    }
    void lines() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArrayList, lines);
        LineList list;
        list.setText(text);
        QCOMPARE(linesOf(list), lines);
    }

    // A reader that needs only the first lines leaves the rest of the text unsplit.
    void lineLimit_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArrayList>("lines");
        // With a limit of 2, c and d are left out. A shorter text is not padded, and a NUL still
        // ends it early.
        QTest::newRow("more lines than the limit")
            << QByteArray("a\r\nb\nc\rd\r\n") << QByteArrayList{"a", "b"};
        QTest::newRow("fewer lines than the limit") << QByteArray("a") << QByteArrayList{"a"};
        QTest::newRow("NUL before the limit") << QByteArray("a\0b\nc", 5) << QByteArrayList{"a"};
    }
    void lineLimit() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArrayList, lines);
        LineList list;
        list.setText(text, 2);
        QCOMPARE(linesOf(list), lines);
    }

    void text_data() {
        QTest::addColumn<QByteArrayList>("lines");
        QTest::addColumn<QByteArray>("text");
        // The last line gets its CR LF too, so three lines give three line ends. A list without
        // lines gives no bytes, not a lone CR LF.
        QTest::newRow("CR LF after every line")
            << QByteArrayList{"211", "", " host "} << QByteArray("211\r\n\r\n host \r\n");
        QTest::newRow("no lines") << QByteArrayList{} << QByteArray();
    }
    void text() {
        QFETCH(QByteArrayList, lines);
        QFETCH(QByteArray, text);
        LineList list;
        for (const QByteArray& line : lines)
            list.append(line);
        QCOMPARE(list.text(), text);
    }

    void indexOutOfRange_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("index");
        QTest::newRow("empty list") << QByteArray() << 0;
        QTest::newRow("one past the end") << QByteArray("a\r\nb\r\n") << 2;
        QTest::newRow("negative") << QByteArray("a") << -1;
    }
    // The message names the index asked for, even a negative one. If at() did not throw, the
    // message would stay empty and the comparison would fail.
    void indexOutOfRange() {
        QFETCH(QByteArray, text);
        QFETCH(int, index);
        LineList list;
        list.setText(text);
        QByteArray message;
        try {
            list.at(index);
        } catch (const SettingsError& e) {
            message = e.message();
        }
        QCOMPARE(message,
                 "リストのインデックスが範囲を超えています (" + QByteArray::number(index) + ")");
    }

    void integer_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("value");
        auto loads = [](const char* name, const QByteArray& line, int value) {
            QTest::newRow(name) << line << true << value;
        };
        // The 0 only fills the column; integer() compares no value for a failing row.
        auto fails = [](const char* name, const QByteArray& line) {
            QTest::newRow(name) << line << false << 0;
        };
        loads("decimal", "211", 211);
        loads("leading spaces", "   211", 211);
        loads("plus sign", "+119", 119);
        loads("minus sign", "-50", -50);
        loads("spaces then sign", "  -7", -7);
        loads("leading zeros", "000211", 211);
        loads("zero", "0", 0);
        loads("minus zero", "-0", 0);
        loads("largest", "2147483647", 2147483647);
        loads("smallest", "-2147483648", -2147483647 - 1);
        loads("many leading zeros", "0000000000000000000042", 42);
        // A hex number starts with $, x, X, 0x or 0X. D3 is 13 * 16 + 3 = 211.
        loads("dollar hex", "$D3", 211);
        loads("x hex", "xd3", 211);
        loads("X hex", "Xd3", 211);
        loads("0x hex", "0xd3", 211);
        loads("0X hex", "0XD3", 211);
        loads("hex letters in either case", "$aBcDeF", 0xABCDEF);
        // Hex digits are taken as a 32-bit pattern, so $FFFFFFFF is -1 and $80000000 the smallest
        // int, although 2147483648 in decimal is out of range. Leading zeros are free, but a ninth
        // significant digit, as in $100000000, fails.
        loads("hex FFFFFFFF is minus one", "$FFFFFFFF", -1);
        loads("hex sign bit", "$80000000", -2147483647 - 1);
        loads("hex leading zeros", "$0000000000FF", 255);
        // A sign before a hex prefix is accepted but not applied: -$10 is 16, not -16.
        loads("minus before hex has no effect", "-$10", 16);
        loads("plus before hex", "+0x10", 16);
        loads("spaces and sign before hex", "  -x1", 1);
        fails("empty", "");
        fails("spaces only", "   ");
        fails("sign alone", "-");
        fails("two signs", "+-1");
        fails("space after the sign", "- 1");
        fails("trailing space", "211 ");
        fails("tab in front", "\t211");
        fails("letters", "abc");
        fails("digits then letters", "12a");
        fails("decimal point", "211.0");
        fails("above the range", "2147483648");
        fails("below the range", "-2147483649");
        fails("far above the range", "99999999999999999999999");
        fails("hex above FFFFFFFF", "$100000000");
        fails("dollar alone", "$");
        fails("0x alone", "0x");
        fails("x alone", "x");
        fails("bad hex digit", "0xG");
        // A prefix may stand only once and directly after the spaces and sign. In 00x1 a digit
        // comes before it, so the x is a bad character.
        fails("prefix after digits", "00x1");
        fails("two prefixes", "$0x1");
        fails("byte-order mark", "\xEF\xBB\xBF"
                                 "211");
        fails("full-width digits", "２１１");
    }
    void integer() {
        QFETCH(QByteArray, line);
        QFETCH(bool, valid);
        QFETCH(int, value);
        int result = 0;
        const QByteArray error = conversionError([&] { result = parseInt(line); });
        if (valid) {
            QCOMPARE(error, QByteArray());
            QCOMPARE(result, value);
        } else {
            QCOMPARE(error, "'" + line + "' は整数ではありません");
        }
    }

    void boolean_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("separator");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("value");
        auto loads = [](const char* name, const QByteArray& line, bool value,
                        const QByteArray& separator = ".") {
            QTest::newRow(name) << line << separator << true << value;
        };
        auto fails = [](const char* name, const QByteArray& line,
                        const QByteArray& separator = ".") {
            QTest::newRow(name) << line << separator << false << false;
        };
        loads("written true", "-1", true);
        loads("written false", "0", false);
        loads("one", "1", true);
        loads("two", "2", true);
        // Unlike an integer line, a numeric option may have spaces after it as well as before.
        loads("spaces around zero", " 0 ", false);
        loads("plus sign", "+3", true);
        loads("minus zero", "-0", false);
        loads("fraction", "0.5", true);
        loads("zero fraction", "00.000", false);
        // A separator without digits counts as zero, so it is false and not an error.
        loads("separator alone", ".", false);
        loads("leading separator", ".5", true);
        loads("trailing separator", "5.", true);
        loads("exponent", "1e3", true);
        loads("signed exponent", "2E-5", true);
        // The digits before the exponent decide: 0e10 is false, and 1e999999 is true although a
        // double cannot hold it.
        loads("zero with an exponent", "0e10", false);
        loads("exponent beyond any range", "1e999999", true);
        loads("TRUE", "TRUE", true);
        loads("true", "true", true);
        loads("True", "True", true);
        loads("mixed case true", "tRuE", true);
        loads("FALSE", "FALSE", false);
        loads("false", "false", false);
        loads("case folding beyond ASCII", "fal\u017Fe", false);
        loads("comma locale fraction", "0,5", true, ",");
        loads("comma locale zero", "0,0", false, ",");
        fails("yes", "yes");
        fails("on", "on");
        // Words, unlike numbers, may have neither blanks nor a sign around them.
        fails("blank before the word", " True");
        fails("blank after the word", "True ");
        fails("sign before the word", "+True");
        fails("longer word", "Truex");
        fails("abbreviation", "T");
        fails("empty", "");
        fails("spaces only", "   ");
        fails("sign alone", "-");
        fails("exponent without digits", "1e");
        fails("exponent without mantissa", "e5");
        fails("space inside", "1 0");
        fails("two separators", "1.2.3");
        fails("tab in front", "\t0");
        fails("hexadecimal", "$1");
        fails("other locale's separator", "0.5", ",");
        // The only line in this table longer than quotedLineLimit, so it alone reaches the
        // shortened message in boolean().
        fails("long line of letters", QByteArray(5000, 't'));
    }
    void boolean() {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, separator);
        QFETCH(bool, valid);
        QFETCH(bool, value);
        // Starts as the opposite of the expected value, so a good row passes only if the parsed
        // value was really stored.
        bool result = !value;
        const QByteArray error = conversionError([&] { result = parseBool(line, separator); });
        if (valid) {
            QCOMPARE(error, QByteArray());
            QCOMPARE(result, value);
        } else {
            // first() needs a length no greater than the line's, hence qMin. A cut by bytes is
            // enough here because the long line is ASCII.
            QCOMPARE(error, "'" + line.first(qMin(line.size(), quotedLineLimit)) +
                                (line.size() > quotedLineLimit ? "…" : "") +
                                "' は正しい論理型ではありません");
        }
    }

    // The message of either conversion quotes a long line by a head that ends on a whole
    // character, marked as cut; a short line is quoted whole.
    void quotedHead_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("quoted");
        const qsizetype limit = quotedLineLimit;
        const QByteArray a(limit, 'a');
        const QByteArray cut = "…";
        QTest::newRow("short line whole") << QByteArray("abc") << QByteArray("abc");
        QTest::newRow("exactly the limit") << a << a;
        QTest::newRow("one byte past the limit") << a + "b" << a + cut;
        QTest::newRow("a megabyte of ASCII")
            << QByteArray(1 << 20, 'z') << QByteArray(limit, 'z') + cut;
        // From here characters of two to four bytes meet the limit. After limit - 3 bytes, あ ends
        // exactly on it and stays. After limit - 2 it would end one byte past, so the cut falls in
        // front of it.
        QTest::newRow("character ending at the limit")
            << a.first(limit - 3) + "あb" << a.first(limit - 3) + "あ" + cut;
        QTest::newRow("two-byte character across the limit")
            << a.first(limit - 1) + "éé" << a.first(limit - 1) + cut;
        QTest::newRow("three-byte character, one byte past")
            << a.first(limit - 2) + "あa" << a.first(limit - 2) + cut;
        QTest::newRow("three-byte character, two bytes past")
            << a.first(limit - 1) + "あ" << a.first(limit - 1) + cut;
        QTest::newRow("four-byte character across the limit")
            << a.first(limit - 1) + "\U0001F600" << a.first(limit - 1) + cut;
        QTest::newRow("four-byte character, one byte short")
            << a.first(limit - 3) + "\U0001F600" << a.first(limit - 3) + cut;
        // あ has three bytes, so 341 of them are 1023 bytes and 342 are 1026. The count of 341
        // therefore holds for a limit from 1023 to 1025 and must change with it.
        QTest::newRow("Japanese text")
            << QByteArray("あ").repeated(400) << QByteArray("あ").repeated(341) + cut;
        // \xFF does not continue a character, so the cut stays at the limit. In the \x80 row
        // below, the cut moves back three bytes and no further, as many continuation bytes as one
        // UTF-8 character can have.
        QTest::newRow("bytes that are not UTF-8")
            << QByteArray(2000, '\xFF') << QByteArray(limit, '\xFF') + cut;
        // A run of stray continuation bytes is no character to keep whole.
        QTest::newRow("stray continuation bytes")
            << QByteArray(2000, '\x80') << QByteArray(limit - 3, '\x80') + cut;
    }
    // Each line has to fail both conversions, so a new row must not be a number or the word true
    // or false.
    void quotedHead() {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, quoted);
        QCOMPARE(conversionError([&] { parseInt(line); }), "'" + quoted + "' は整数ではありません");
        QCOMPARE(conversionError([&] { parseBool(line, "."); }),
                 "'" + quoted + "' は正しい論理型ではありません");
    }
};

QTEST_APPLESS_MAIN(TestSettingsSyntax)
#include "tst_settingssyntax.moc"
