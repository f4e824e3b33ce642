#include "platform/ErrorText.h"
#include "platform/Exceptions.h"
#include "settings/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace settings;

Q_DECLARE_METATYPE(settings::SettingsValues)

namespace {

enum class Entry { None, File, EmptyFile, Folder };

// Records each value in the order it is applied, as "name=value".
struct Recorder {
    QByteArrayList applied;

    SettingsTarget target() {
        auto flag = [this](const char* name) {
            return [this, name](bool on) { applied.append(QByteArray(name) + (on ? "=1" : "=0")); };
        };
        return {
            .setLeft = [this](int v) { applied.append("left=" + QByteArray::number(v)); },
            .setTop = [this](int v) { applied.append("top=" + QByteArray::number(v)); },
            .setHost = [this](const QByteArray& host) { applied.append("host=" + host); },
            .setReceive = flag("receive"),
            .setSend = flag("send"),
            .setToTray = flag("toTray"),
            .setTrim = flag("trim"),
        };
    }
};

QByteArrayList record(const SettingsValues& v) {
    auto flag = [](bool on) { return QByteArray(on ? "1" : "0"); };
    return {"left=" + QByteArray::number(v.left),
            "top=" + QByteArray::number(v.top),
            "host=" + v.host,
            "receive=" + flag(v.receive),
            "send=" + flag(v.send),
            "toTray=" + flag(v.toTray),
            "trim=" + flag(v.trim)};
}

const SettingsValues designValues{.left = 211, .top = 119, .host = "localhost"};

// The design values as the program writes them.
const QByteArray designBytes = QByteArray::fromHex("3231310D0A3131390D0A6C6F63616C686F73740D0A"
                                                   "300D0A300D0A300D0A300D0A");

} // namespace

class TestSettingsFile : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;

    QString path() const { return m_dir.filePath(QStringLiteral("lemora.ini")); }
    void putFile(const QByteArray& bytes) {
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    QByteArray fileBytes() {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void cleanup() { QFile::remove(path()); }

    // Each set of values is written in its exact form and reads back unchanged.
    void written_data() {
        QTest::addColumn<SettingsValues>("values");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("design values, 33 bytes") << designValues << designBytes;
        QTest::newRow("checked options as -1")
            << SettingsValues{.left = 211,
                              .top = 119,
                              .host = "localhost",
                              .receive = true,
                              .trim = true}
            << QByteArray("211\r\n119\r\nlocalhost\r\n-1\r\n0\r\n0\r\n-1\r\n");
        QTest::newRow("all options checked")
            << SettingsValues{.left = 0,
                              .top = 0,
                              .host = "h",
                              .receive = true,
                              .send = true,
                              .toTray = true,
                              .trim = true}
            << QByteArray("0\r\n0\r\nh\r\n-1\r\n-1\r\n-1\r\n-1\r\n");
        QTest::newRow("negative position")
            << SettingsValues{.left = -1250, .top = -3, .host = "localhost"}
            << QByteArray("-1250\r\n-3\r\nlocalhost\r\n0\r\n0\r\n0\r\n0\r\n");
        QTest::newRow("extreme position")
            << SettingsValues{.left = -2147483647 - 1, .top = 2147483647, .host = "x"}
            << QByteArray("-2147483648\r\n2147483647\r\nx\r\n0\r\n0\r\n0\r\n0\r\n");
        QTest::newRow("host with blanks")
            << SettingsValues{.left = 211, .top = 119, .host = "  peer host\t "}
            << QByteArray("211\r\n119\r\n  peer host\t \r\n0\r\n0\r\n0\r\n0\r\n");
        QTest::newRow("empty host") << SettingsValues{.left = 211, .top = 119, .host = ""}
                                    << QByteArray("211\r\n119\r\n\r\n0\r\n0\r\n0\r\n0\r\n");
        QTest::newRow("host bytes that are not text")
            << SettingsValues{.left = 1, .top = 2, .host = "\xFF\x80\xE3\x81"}
            << QByteArray("1\r\n2\r\n\xFF\x80\xE3\x81\r\n0\r\n0\r\n0\r\n0\r\n");
    }
    void written() {
        QFETCH(SettingsValues, values);
        QFETCH(QByteArray, bytes);
        const SettingsFile file(path());
        file.Write(values);
        QCOMPARE(fileBytes(), bytes);

        Recorder recorder;
        file.Read(recorder.target());
        QCOMPARE(recorder.applied, record(values));
    }

    void replacesALongerFileWhole() {
        putFile(QByteArray(5000, 'x') + "\r\n" + designBytes + designBytes);
        SettingsFile(path()).Write(designValues);
        QCOMPARE(fileBytes(), designBytes);
    }

    // What a file applies, in order, and the error (as the box shows it) that stops it.
    void read_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArrayList>("applied");
        QTest::addColumn<QByteArray>("box");
        const QByteArrayList all = record(designValues);
        const QByteArray index = "リストのインデックスが範囲を超えています ";
        QTest::newRow("written form") << designBytes << all << QByteArray();
        QTest::newRow("LF only") << QByteArray(designBytes).replace("\r\n", "\n") << all
                                 << QByteArray();
        QTest::newRow("CR only") << QByteArray(designBytes).replace("\r\n", "\r") << all
                                 << QByteArray();
        QTest::newRow("no final line end") << designBytes.chopped(2) << all << QByteArray();
        QTest::newRow("more than seven lines") << designBytes + "-1\r\nanything\r\n\r\n"
                                               << all << QByteArray();
        QTest::newRow("forms a person may type")
            << QByteArray(" 300\n+0x10\n  peer  \nTRUE\n1\n2\n 0 ")
            << QByteArrayList{"left=300", "top=16",   "host=  peer  ", "receive=1",
                              "send=1",   "toTray=1", "trim=0"}
            << QByteArray();
        QTest::newRow("empty host line")
            << QByteArray("211\r\n119\r\n\r\n0\r\n0\r\n0\r\n0\r\n")
            << QByteArrayList{"left=211", "top=119",  "host=", "receive=0",
                              "send=0",   "toTray=0", "trim=0"}
            << QByteArray();
        QTest::newRow("empty file") << QByteArray() << QByteArrayList{} << index + "(0)";
        QTest::newRow("six lines") << designBytes.chopped(3) << all.mid(0, 6) << index + "(6)";
        QTest::newRow("three lines")
            << QByteArray("5\r\n6\r\nh\r\n") << QByteArrayList{"left=5", "top=6", "host=h"}
            << index + "(3)";
        QTest::newRow("NUL ends the file")
            << QByteArray("211\r\n119\r\n\0localhost\r\n0\r\n0\r\n0\r\n0\r\n", 34) << all.mid(0, 2)
            << index + "(2)";
        QTest::newRow("line 1 not an integer") << "abc" + designBytes.mid(3) << QByteArrayList{}
                                               << QByteArray("'abc' は整数ではありません.");
        QTest::newRow("empty line 1") << "\r\n" + designBytes.mid(5) << QByteArrayList{}
                                      << QByteArray("'' は整数ではありません.");
        QTest::newRow("byte-order mark fails on line 1")
            << "\xEF\xBB\xBF" + designBytes << QByteArrayList{}
            << QByteArray("'\xEF\xBB\xBF"
                          "211' は整数ではありません.");
        QTest::newRow("trailing space on line 2")
            << QByteArray("211\r\n119 \r\nlocalhost\r\n0\r\n0\r\n0\r\n0\r\n") << all.mid(0, 1)
            << QByteArray("'119 ' は整数ではありません.");
        QTest::newRow("option yes")
            << QByteArray("211\r\n119\r\nlocalhost\r\nyes\r\n0\r\n0\r\n0\r\n") << all.mid(0, 3)
            << QByteArray("'yes' は正しい論理型ではありません.");
        QTest::newRow("last option on")
            << QByteArray("211\r\n119\r\nlocalhost\r\n0\r\n0\r\n0\r\non\r\n") << all.mid(0, 6)
            << QByteArray("'on' は正しい論理型ではありません.");
    }
    void read() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArrayList, applied);
        QFETCH(QByteArray, box);
        putFile(bytes);
        Recorder recorder;
        QByteArray shown;
        try {
            SettingsFile(path()).Read(recorder.target());
        } catch (const platform::Exception& e) {
            shown = platform::ErrorBoxText(e.Message());
        }
        QCOMPARE(recorder.applied, applied);
        QCOMPARE(shown, box);
    }

    void exists_data() {
        QTest::addColumn<Entry>("entry");
        QTest::addColumn<bool>("exists");
        QTest::newRow("nothing") << Entry::None << false;
        QTest::newRow("a file") << Entry::File << true;
        QTest::newRow("an empty file") << Entry::EmptyFile << true;
        QTest::newRow("a folder of that name") << Entry::Folder << false;
    }
    void exists() {
        QFETCH(Entry, entry);
        QFETCH(bool, exists);
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("lemora.ini"));
        if (entry == Entry::File || entry == Entry::EmptyFile) {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(entry == Entry::File ? designBytes : QByteArray());
        } else if (entry == Entry::Folder) {
            QVERIFY(QDir().mkdir(name));
        }
        QCOMPARE(SettingsFile(name).Exists(), exists);
    }

    void besideTheExecutable() {
        QCOMPARE(SettingsFile::BesideExecutable(QStringLiteral("/opt/a b.c/lemora")).Path(),
                 QStringLiteral("/opt/a b.c/lemora.ini"));
    }
};

QTEST_APPLESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
