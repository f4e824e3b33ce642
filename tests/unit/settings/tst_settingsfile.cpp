/*
 * Checks how the seven lines of settings are written, read back and located on disk. The write and
 * read tests share one temporary folder and one file name, and cleanup removes the file after each
 * row. Reads go through a Recorder, whose list keeps both the values applied and their order, so a
 * row can tell what took effect before an error. The tests with huge files run the read in a
 * forked child with a capped address space and get its outcome over a pipe. The choice of location
 * is checked on facts the test makes up.
 */
#include "settings/Conversions.h"
#include "settings/LineList.h"
#include "settings/SettingsError.h"
#include "settings/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace settings;

Q_DECLARE_METATYPE(settings::SettingsValues)
Q_DECLARE_METATYPE(settings::SettingsFile::Folder)

namespace {

enum class Entry { None, File, EmptyFile, Folder };

// Records each value in the order it is applied, as "name=value".
struct Recorder {
    QByteArrayList applied;

    // The setters capture this, so the target may be used only while its Recorder lives at the
    // same address. A flag's setter also keeps the name pointer it was given, which is why the
    // names are string literals.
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

// Builds the list a Recorder holds after a full read of these values, so the two can be compared
// directly. Names and order must match those in Recorder. The design values give left=211,
// top=119, host=localhost and then four flags of 0.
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

// Reads the file in a child process whose address space may grow by at most `room` bytes:
// the error's message, "applied N" after N values, or "out of memory".
QByteArray readInChild(const QString& path, qint64 room) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return "no pipe";
    // The limit is set in a child because it would otherwise bind the test program and the tests
    // that follow. The child works on its own copy of memory, so its result can come back only
    // through the pipe.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        QByteArray result;
        try {
            // VmSize is the address space in use, in kB. For "VmSize: 20000 kB", mid(7) drops the
            // label, trimmed() the blanks, and the first part gives 20000 * 1024 = 20480000 bytes.
            QFile status(QStringLiteral("/proc/self/status"));
            qint64 used = 0;
            if (status.open(QIODevice::ReadOnly))
                for (const QByteArray& line : status.readAll().split('\n'))
                    if (line.startsWith("VmSize:"))
                        used = line.mid(7).trimmed().split(' ').first().toLongLong() * 1024;
            // RLIMIT_AS bounds the whole address space, not its growth, so the room is added to
            // what the process already uses.
            const rlimit limit{rlim_t(used + room), rlim_t(used + room)};
            ::setrlimit(RLIMIT_AS, &limit);
            Recorder recorder;
            try {
                SettingsFile(path).read(recorder.target());
                result = "applied " + QByteArray::number(recorder.applied.size());
            } catch (const SettingsError& e) {
                result = e.message();
            }
        } catch (const std::bad_alloc&) {
            result = "out of memory";
        }
        // _exit leaves at once, without exit handlers and without flushing stdio buffers copied
        // from the parent. The child thus neither repeats the parent's output nor goes on with the
        // tests.
        [[maybe_unused]] const ssize_t written =
            ::write(pipeEnds[1], result.constData(), size_t(result.size()));
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    // The parent's write end has to be closed before this loop: read returns 0, the end of the
    // data, only when no process holds a write end open.
    QByteArray result;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;)
        if (got > 0)
            result.append(buffer, got);
        else if (errno != EINTR)
            break;
    ::close(pipeEnds[0]);
    // The wait comes after the pipe is drained, so a child with more to write than the pipe holds
    // cannot block while the parent waits for it. A child ended by a signal is reported as "child
    // died", whatever it wrote.
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? result : QByteArray("child died");
}

} // namespace

class TestSettingsFile : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;

    QString path() const { return m_dir.filePath(QStringLiteral("lemora.ini")); }
    // The bytes are flushed when the QFile goes out of scope, so a SettingsFile opened after the
    // call sees them. A failed check returns from this helper only, not from the test that called
    // it.
    void putFile(const QByteArray& bytes) {
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    // A file that cannot be opened gives a marker text, so a failed comparison tells it from a
    // file of no bytes.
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
        // A checked option is written as -1, an unchecked one as 0. With the first and last
        // checked, options shifted by one place would show in the bytes.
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
        // These bytes are not valid UTF-8, and a detour through QString would change them. The
        // host has to travel as raw bytes in both directions.
        QTest::newRow("host bytes that are not text")
            << SettingsValues{.left = 1, .top = 2, .host = "\xFF\x80\xE3\x81"}
            << QByteArray("1\r\n2\r\n\xFF\x80\xE3\x81\r\n0\r\n0\r\n0\r\n0\r\n");
    }
    // The bytes are compared before the read, so a mistake made alike in writing and reading,
    // which a round trip would hide, still shows.
    void written() {
        QFETCH(SettingsValues, values);
        QFETCH(QByteArray, bytes);
        const SettingsFile file(path());
        file.write(values);
        QCOMPARE(fileBytes(), bytes);

        Recorder recorder;
        file.read(recorder.target());
        QCOMPARE(recorder.applied, record(values));
    }

    // The old file has 5000 + 2 + 33 + 33 = 5068 bytes and the new one 33. Writing over the start
    // without truncating would leave the old tail behind.
    void replacesALongerFileWhole() {
        putFile(QByteArray(5000, 'x') + "\r\n" + designBytes + designBytes);
        SettingsFile(path()).write(designValues);
        QCOMPARE(fileBytes(), designBytes);
    }

    // What a file applies, in order, and the message of the error that stops it.
    void read_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArrayList>("applied");
        QTest::addColumn<QByteArray>("message");
        const QByteArrayList all = record(designValues);
        // Says that the list index is out of range. The number added in brackets is the zero-based
        // index of the first missing line: a file of six lines lacks index 6.
        const QByteArray index = "リストのインデックスが範囲を超えています ";
        QTest::newRow("written form") << designBytes << all << QByteArray();
        QTest::newRow("LF only") << QByteArray(designBytes).replace("\r\n", "\n") << all
                                 << QByteArray();
        QTest::newRow("CR only") << QByteArray(designBytes).replace("\r\n", "\r") << all
                                 << QByteArray();
        QTest::newRow("no final line end") << designBytes.chopped(2) << all << QByteArray();
        QTest::newRow("more than seven lines") << designBytes + "-1\r\nanything\r\n\r\n"
                                               << all << QByteArray();
        // Integers take leading spaces, a plus sign and a hex prefix, so +0x10 is 16. Options take
        // blanks on both sides and count 2 as on, while the host keeps its blanks.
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
        // Values are applied line by line, so those before a missing or bad line stay applied when
        // the error comes.
        QTest::newRow("empty file") << QByteArray() << QByteArrayList{} << index + "(0)";
        QTest::newRow("six lines") << designBytes.chopped(3) << all.mid(0, 6) << index + "(6)";
        QTest::newRow("three lines")
            << QByteArray("5\r\n6\r\nh\r\n") << QByteArrayList{"left=5", "top=6", "host=h"}
            << index + "(3)";
        // The length is passed because a plain literal would end at its first NUL: 5 + 5 + 1 + 11
        // + 12 = 34 bytes. The NUL stands before the host, so two lines count and index 2 is
        // missing.
        QTest::newRow("NUL ends the file")
            << QByteArray("211\r\n119\r\n\0localhost\r\n0\r\n0\r\n0\r\n0\r\n", 34) << all.mid(0, 2)
            << index + "(2)";
        QTest::newRow("line 1 not an integer") << "abc" + designBytes.mid(3) << QByteArrayList{}
                                               << QByteArray("'abc' は整数ではありません");
        QTest::newRow("empty line 1") << "\r\n" + designBytes.mid(5) << QByteArrayList{}
                                      << QByteArray("'' は整数ではありません");
        QTest::newRow("byte-order mark fails on line 1")
            << "\xEF\xBB\xBF" + designBytes << QByteArrayList{}
            << QByteArray("'\xEF\xBB\xBF"
                          "211' は整数ではありません");
        QTest::newRow("trailing space on line 2")
            << QByteArray("211\r\n119 \r\nlocalhost\r\n0\r\n0\r\n0\r\n0\r\n") << all.mid(0, 1)
            << QByteArray("'119 ' は整数ではありません");
        QTest::newRow("option yes")
            << QByteArray("211\r\n119\r\nlocalhost\r\nyes\r\n0\r\n0\r\n0\r\n") << all.mid(0, 3)
            << QByteArray("'yes' は正しい論理型ではありません");
        QTest::newRow("last option on")
            << QByteArray("211\r\n119\r\nlocalhost\r\n0\r\n0\r\n0\r\non\r\n") << all.mid(0, 6)
            << QByteArray("'on' は正しい論理型ではありません");
        QTest::newRow("absurd line 1 quoted by its head")
            << QByteArray(8 << 20, 'a') + "\r\n" + designBytes.mid(5) << QByteArrayList{}
            << "'" + QByteArray(quotedLineLimit, 'a') + "…' は整数ではありません";
        // The only bad character is the x after 8 << 20 = 8388608 sevens. The option must still
        // fail, although the quoted head shows nothing but digits.
        QTest::newRow("absurd option line quoted by its head")
            << designBytes.first(21) + QByteArray(8 << 20, '7') + "x\r\n0\r\n0\r\n0\r\n"
            << all.mid(0, 3)
            << "'" + QByteArray(quotedLineLimit, '7') + "…' は正しい論理型ではありません";
        // The file is read a piece at a time; a CR LF across two pieces is one line end.
        const QByteArray acrossReads(64 * 1024 - 10 - 1, 'h');
        QTest::newRow("line end across two reads")
            << designBytes.first(10) + acrossReads + "\r\n" + designBytes.mid(21)
            << QByteArrayList{"left=211", "top=119", "host=" + acrossReads, "receive=0", "send=0",
                              "toTray=0", "trim=0"}
            << QByteArray();
        const QByteArray keptHost(LineList::keptLineBytes, 'h');
        // The four bytes past keptLineBytes are dropped without an error, and the options after
        // them still come from the right lines.
        QTest::newRow("absurd host line kept by its head")
            << designBytes.first(10) + keptHost + "tail\r\n" + designBytes.mid(21)
            << QByteArrayList{"left=211", "top=119", "host=" + keptHost, "receive=0", "send=0",
                              "toTray=0", "trim=0"}
            << QByteArray();
    }
    void read() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArrayList, applied);
        QFETCH(QByteArray, message);
        putFile(bytes);
        Recorder recorder;
        QByteArray raised;
        try {
            SettingsFile(path()).read(recorder.target());
        } catch (const SettingsError& e) {
            raised = e.message();
            // The last-resort handler shows what(); it must be the same bytes.
            QCOMPARE(QByteArray(e.what()), raised);
        }
        QCOMPARE(recorder.applied, applied);
        QCOMPARE(raised, message);
    }

    // A huge file is read only as far as its seven lines go: in a child whose address space
    // could never hold the file, the read gives its values or its error.
    void hugeFileReadInBoundedMemory_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QByteArray>("message");
        // The bytes added by resize read as NUL, and the first NUL ends the text. With an empty
        // head there is no line at all, so index 0 is missing. The qint64 cast is needed because 3
        // << 30 does not fit an int.
        QTest::newRow("3 GiB of holes")
            << QByteArray() << (qint64(3) << 30)
            << QByteArray("リストのインデックスが範囲を超えています (0)");
        QTest::newRow("seven good lines before 1 GiB of holes")
            << designBytes << (qint64(1) << 30) << QByteArray();
    }
    // The child may grow by 256 << 20 bytes, 256 MiB, which is less than either file, so holding a
    // whole file would not fit. An empty message stands for success, which the child reports as
    // "applied 7".
    void hugeFileReadInBoundedMemory() {
        QFETCH(QByteArray, head);
        QFETCH(qint64, size);
        QFETCH(QByteArray, message);
        putFile(head);
        QVERIFY(QFile::resize(path(), size));
        const QByteArray expected = message.isEmpty() ? QByteArray("applied 7") : message;
        QCOMPARE(readInChild(path(), 256 << 20), expected);
    }

    void exists_data() {
        QTest::addColumn<Entry>("entry");
        QTest::addColumn<bool>("exists");
        QTest::newRow("nothing") << Entry::None << false;
        QTest::newRow("a file") << Entry::File << true;
        QTest::newRow("an empty file") << Entry::EmptyFile << true;
        QTest::newRow("a folder of that name") << Entry::Folder << false;
    }
    // Each row gets its own folder, because cleanup removes only the shared file and would leave a
    // folder made under that name in place.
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
        QCOMPARE(SettingsFile(name).exists(), exists);
    }

    void besideTheExecutable() {
        QCOMPARE(SettingsFile::besideExecutable(QStringLiteral("/opt/a b.c/lemora")).path(),
                 QStringLiteral("/opt/a b.c/lemora.ini"));
    }

    // Beside the executable whenever a file lies there or one may be made there; otherwise
    // the user's own configuration folder.
    void location_data() {
        QTest::addColumn<bool>("entryBeside");
        QTest::addColumn<bool>("folderWritable");
        QTest::addColumn<QString>("configHome");
        QTest::addColumn<QString>("path");
        QTest::addColumn<SettingsFile::Folder>("folder");
        const QString beside = QStringLiteral("/opt/lemora/bin/lemora.ini");
        const QString homeConfig = QStringLiteral("/home/u/.config/lemora/lemora.ini");
        const auto existing = SettingsFile::Folder::Existing;
        const auto made = SettingsFile::Folder::MadeOnWrite;
        // These four rows pair a file there or not with a folder writable or not. Only when both
        // are lacking does the path leave the executable's folder; a file in an unwritable folder
        // wins even over a set XDG_CONFIG_HOME.
        QTest::newRow("writable folder without a file")
            << false << true << QString() << beside << existing;
        QTest::newRow("writable folder with a file")
            << true << true << QString() << beside << existing;
        QTest::newRow("unwritable folder with a file")
            << true << false << QStringLiteral("/srv/config") << beside << existing;
        QTest::newRow("unwritable folder without a file")
            << false << false << QString() << homeConfig << made;
        QTest::newRow("XDG_CONFIG_HOME set")
            << false << false << QStringLiteral("/srv/config")
            << QStringLiteral("/srv/config/lemora/lemora.ini") << made;
        QTest::newRow("XDG_CONFIG_HOME with a trailing slash")
            << false << false << QStringLiteral("/srv/config/")
            << QStringLiteral("/srv/config/lemora/lemora.ini") << made;
        QTest::newRow("XDG_CONFIG_HOME relative is ignored")
            << false << false << QStringLiteral("srv/config") << homeConfig << made;
        QTest::newRow("XDG_CONFIG_HOME dot-relative is ignored")
            << false << false << QStringLiteral("./config") << homeConfig << made;
    }
    void location() {
        QFETCH(bool, entryBeside);
        QFETCH(bool, folderWritable);
        QFETCH(QString, configHome);
        QFETCH(QString, path);
        QFETCH(SettingsFile::Folder, folder);
        // Each answer holds only for the place that should be asked about.
        const LocationFacts facts{
            .hasEntry =
                [entryBeside](const QString& p) {
                    return entryBeside && p == QStringLiteral("/opt/lemora/bin/lemora.ini");
                },
            .folderWritable =
                [folderWritable](const QString& f) {
                    // The folder is asked about with its trailing slash. Without it the answer
                    // would be false, and the row with a writable folder and no file would end in
                    // the home folder.
                    return folderWritable && f == QStringLiteral("/opt/lemora/bin/");
                },
            .configHome = configHome,
            .home = QStringLiteral("/home/u"),
        };
        const SettingsFile file =
            SettingsFile::locate(QStringLiteral("/opt/lemora/bin/lemora"), facts);
        QCOMPARE(file.path(), path);
        QCOMPARE(file.folder(), folder);
    }

    // The user's configuration folder is made, private, with any missing folder above it.
    void makesTheConfigurationFolder() {
        const QString config = m_dir.filePath(QStringLiteral("config"));
        const QString name = config + QStringLiteral("/lemora/lemora.ini");
        const SettingsFile file(name, SettingsFile::Folder::MadeOnWrite);
        file.write(designValues);
        for (const QString& folder : {config, config + QStringLiteral("/lemora")}) {
            // The struct keyword is needed because a function is also called stat. The mask 07777
            // includes the set-id and sticky bits, so the mode must be exactly 0700, with no
            // access for group or others.
            struct stat status {};
            QCOMPARE(::stat(QFile::encodeName(folder).constData(), &status), 0);
            QCOMPARE(status.st_mode & 07777, mode_t(0700));
        }
        // The second write finds both folders already made and must still replace the file.
        file.write(SettingsValues{.left = 1, .top = 2, .host = "h"});
        QFile written(name);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("1\r\n2\r\nh\r\n0\r\n0\r\n0\r\n0\r\n"));
    }
};

QTEST_APPLESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
