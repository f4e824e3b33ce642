/*
 * Puts real obstacles in the way of reading and writing a settings file, then checks the error
 * message, what is left in the folder and, for reads, that no value was handed on. init() gives
 * each test row a folder of its own, where the test sets up its obstacle before it calls
 * SettingsFile. Scope guards around that call change the thread's file identity or the process's
 * file-size limit, and they end before the results are compared. cleanup() takes off mounts and
 * restores modes before it deletes the folder.
 */
#include "settings/SettingsError.h"
#include "settings/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sched.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace settings;

namespace {

enum class Obstacle {
    ReadOnlyFile,
    ReadOnlyFileInUnwritableFolder,
    UnwritableFolder,
    FolderOfThatName,
    MissingFolder,
    Fifo,
    LinkToDevice,
    FullDisk,
    FileSizeLimit
};

// What is not a regular file once links are followed.
enum class Special { Fifo, LinkToZero, LinkToFifo, Socket, LinkToNull };

// The test files, the tmpfs root and the identity taken by OrdinaryUser must share this id. Then
// the owner's permission bits decide, so 0444 stops a write and 0200 stops a read.
constexpr uid_t nobody = 65534;
// 33 bytes in seven lines: left, top, host, receive, send, toTray and trim, with -1 for true and 0
// for false.
const QByteArray oldBytes = "-40\r\n-8\r\nold host\r\n-1\r\n0\r\n-1\r\n0\r\n";
// The fields not named here show up as 0 in the expected file, which is 31 bytes long, two fewer
// than the old one.
const SettingsValues newValues{.left = 12, .top = 34, .host = "new host", .send = true};

// OrdinaryUser changes the filesystem ids and leaves the effective id alone, so this still says
// true while such an object lives and its destructor knows to switch back.
bool isRoot() {
    return geteuid() == 0;
}

// Root passes by permission bits, so as root the file access of this thread takes the
// identity of an ordinary user for the lifetime of this object.
class OrdinaryUser {
public:
    OrdinaryUser() {
        if (isRoot()) {
            setfsgid(nobody);
            setfsuid(nobody);
        }
    }
    ~OrdinaryUser() {
        if (isRoot()) {
            setfsuid(0);
            setfsgid(0);
        }
    }
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;
};

// A file-size limit of a few bytes, the way a quota cuts a write short.
class FileSizeLimit {
public:
    // Ignoring SIGXFSZ turns a write past the limit into an ordinary error, where the signal's
    // default action would end the process. The soft limit alone is lowered; with the hard limit
    // untouched, the destructor can raise it again without privileges.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, m_old.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // The limit goes back before the signal handler does, so no write can meet the low limit
        // with the default action in force.
        setrlimit(RLIMIT_FSIZE, &m_old);
        // Nothing is left to tell of a failure when the test is over.
        static_cast<void>(std::signal(SIGXFSZ, m_oldHandler));
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

// Does nothing without root, as the files then belong to the user running the test already. By
// default a failing QCOMPARE in a helper like this marks the test as failed but returns from the
// helper alone, and the caller runs on.
void giveToOrdinaryUser(const QString& path) {
    if (isRoot())
        QCOMPARE(::chown(QFile::encodeName(path).constData(), nobody, nobody), 0);
}

void setMode(const QString& path, mode_t mode) {
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// The mask drops the file type and keeps the permission, set-id and sticky bits. A failed stat
// gives 0, which cannot be told from a file of mode 0.
mode_t modeOf(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    // The marker keeps a file that cannot be opened apart from an empty one when folder states are
    // compared.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

QStringList entries(const QString& folder) {
    // Hidden brings in dot files, such as a temporary file left behind, and System brings in
    // FIFOs, sockets and dangling links. The default sorting by name makes two listings
    // comparable.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// What lies at the path, without opening anything that could block or never end.
QByteArray describe(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    // lstat reports on a link itself, so a link to a device or FIFO is described by its target's
    // name and not followed. Just regular files get as far as readAll().
    if (::lstat(name.constData(), &status) != 0)
        return "(nothing)";
    if (S_ISLNK(status.st_mode))
        return "(link to " + QFile::encodeName(QFileInfo(path).symLinkTarget()) + ")";
    if (S_ISFIFO(status.st_mode))
        return "(FIFO)";
    if (S_ISDIR(status.st_mode))
        return "(folder)";
    if (!S_ISREG(status.st_mode))
        return "(special file)";
    return readAll(path);
}

// Every entry of the folder with what it is, links not followed.
QByteArrayList folderState(const QString& folder) {
    // A subfolder appears as "(folder)" without its contents, and modes are not recorded, so a
    // test that cares about either has to check it separately.
    QByteArrayList state;
    for (const QString& name : entries(folder))
        state.append(QFile::encodeName(name) + ": " + describe(folder + QLatin1Char('/') + name));
    return state;
}

void makeFifo(const QString& path) {
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0666), 0);
}

void makeLink(const QString& target, const QString& path) {
    QVERIFY(QFile::link(target, path));
}

// A listening Unix socket bound at the path, for the lifetime of this object.
class BoundSocket {
public:
    explicit BoundSocket(const QString& path) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        // The strict comparison leaves room for the terminating zero that qstrcpy adds. A path
        // that is too long leaves m_bound false, and the test skips instead of failing.
        if (m_fd >= 0 && name.size() < qsizetype(sizeof(address.sun_path))) {
            qstrcpy(address.sun_path, name.constData());
            m_bound =
                ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                ::listen(m_fd, 1) == 0;
        }
    }
    ~BoundSocket() {
        // Closing the descriptor leaves the socket's entry in the folder; cleanup() removes it
        // with the rest.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;
    bool isBound() const { return m_bound; }

private:
    int m_fd = -1;
    bool m_bound = false;
};

} // namespace

class TestSettingsFailures : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_base;
    QString m_folder;
    bool m_mounted = false;
    // Set once for the whole process, since the private mount namespace outlives a row, whereas
    // m_mounted is reset after each one.
    bool m_privateMounts = false;

    QString path() const { return m_folder + QStringLiteral("/lemora.ini"); }

    // Has to run before the folder loses its write permission and after a tmpfs is mounted, which
    // would otherwise hide the file.
    void putOldFile() {
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(oldBytes), oldBytes.size());
        file.close();
        giveToOrdinaryUser(path());
    }

    // A tmpfs of one page in a mount namespace of this process's own; the old file fills it.
    bool mountFullDisk() {
        if (!m_privateMounts) {
            if (::unshare(CLONE_NEWNS) != 0)
                return false;
            // A new mount namespace starts as a copy whose shared mounts still pass changes on.
            // Making everything private first keeps the tmpfs out of the rest of the system.
            if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return false;
            m_privateMounts = true;
        }
        // The 33 bytes of the old file take up the whole 4 KiB page. Another file can still be
        // created beside it, but there is no page left for its data. The uid lets the ordinary
        // user create files in the root of this mount.
        const QByteArray options = "size=4k,mode=0755,uid=" + QByteArray::number(nobody);
        if (::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", 0,
                    options.constData()) != 0)
            return false;
        m_mounted = true;
        return true;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_base.isValid());
        // An ordinary user must reach the folders inside.
        setMode(m_base.path(), 0755);
    }

    void init() {
        // The row "full disk" of writeFails gets the folder "writeFails-full-disk". A test without
        // rows has a null tag, which adds nothing after the hyphen. A tag containing a slash would
        // make mkdir fail.
        const QString name = QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-') +
                             QString::fromLatin1(QTest::currentDataTag());
        m_folder = m_base.filePath(QString(name).replace(QLatin1Char(' '), QLatin1Char('-')));
        QVERIFY(QDir().mkdir(m_folder));
        giveToOrdinaryUser(m_folder);
    }

    void cleanup() {
        // A mount point cannot be deleted, so the tmpfs goes first; MNT_DETACH takes it off even
        // if something in it is still open.
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
        m_mounted = false;
        // Tests leave the folder at 0555, in which an ordinary user could not delete the entries.
        if (QFileInfo::exists(m_folder))
            setMode(m_folder, 0755);
        QDir(m_folder).removeRecursively();
    }

    // A write that cannot happen raises its message and leaves the folder as it was.
    void writeFails_data() {
        QTest::addColumn<Obstacle>("obstacle");
        // Chooses the expected message: true for the one saying that the file cannot be created,
        // false for the stream's write error.
        QTest::addColumn<bool>("creating");
        QTest::newRow("read-only file") << Obstacle::ReadOnlyFile << true;
        QTest::newRow("read-only file in a folder without write access")
            << Obstacle::ReadOnlyFileInUnwritableFolder << true;
        QTest::newRow("no file in a folder without write access")
            << Obstacle::UnwritableFolder << true;
        QTest::newRow("folder of that name") << Obstacle::FolderOfThatName << true;
        QTest::newRow("missing folder") << Obstacle::MissingFolder << true;
        QTest::newRow("FIFO with a reader") << Obstacle::Fifo << true;
        QTest::newRow("link to the null device") << Obstacle::LinkToDevice << true;
        QTest::newRow("full disk") << Obstacle::FullDisk << false;
        QTest::newRow("file size limit") << Obstacle::FileSizeLimit << false;
    }
    void writeFails() {
        QFETCH(Obstacle, obstacle);
        QFETCH(bool, creating);
        QString target = path();
        int fifoReader = -1;
        // Failed checks and skips return from the middle of the function, so a guard closes the
        // reader on those paths too. It also keeps the reader open throughout the write.
        auto closeReader = qScopeGuard([&fifoReader] {
            if (fifoReader >= 0)
                ::close(fifoReader);
        });
        switch (obstacle) {
        case Obstacle::ReadOnlyFile:
            putOldFile();
            setMode(path(), 0444);
            break;
        case Obstacle::ReadOnlyFileInUnwritableFolder:
            putOldFile();
            setMode(path(), 0444);
            setMode(m_folder, 0555);
            break;
        case Obstacle::UnwritableFolder:
            setMode(m_folder, 0555);
            break;
        case Obstacle::FolderOfThatName:
            QVERIFY(QDir().mkdir(path()));
            // The temporary QFile creates an empty entry and closes again. That entry shows later
            // that the folder was neither emptied nor replaced.
            QVERIFY(QFile(path() + QStringLiteral("/kept")).open(QIODevice::WriteOnly));
            break;
        case Obstacle::MissingFolder:
            // The message has to name this path, hence the separate target; m_folder itself exists
            // and must stay empty.
            target = m_folder + QStringLiteral("/gone/lemora.ini");
            break;
        case Obstacle::Fifo:
            // With a reader, a FIFO opens for writing at once, as a file would.
            makeFifo(path());
            giveToOrdinaryUser(path());
            // O_NONBLOCK lets the reading end open without waiting for a writer.
            fifoReader = ::open(QFile::encodeName(path()).constData(), O_RDONLY | O_NONBLOCK);
            QVERIFY(fifoReader >= 0);
            break;
        case Obstacle::LinkToDevice:
            // The null device accepts and discards whatever is written, so without a refusal the
            // values would be lost with no error.
            makeLink(QStringLiteral("/dev/null"), path());
            break;
        case Obstacle::FullDisk:
            if (!mountFullDisk())
                QSKIP("a full disk is a tmpfs in a mount namespace of our own, which needs "
                      "root; the file size limit shows the same failure");
            putOldFile();
            break;
        case Obstacle::FileSizeLimit:
            // The limit waits until the write itself, because it holds for the whole process and 8
            // bytes would cut off this 33-byte file too.
            putOldFile();
            break;
        }
        const QByteArrayList before = folderState(m_folder);

        QByteArray message;
        try {
            // Both guards are destroyed during unwinding, before the handler's body runs, so the
            // checks below have the original identity and limit. If nothing is thrown, the message
            // stays empty and the comparison fails.
            OrdinaryUser user;
            std::optional<FileSizeLimit> limit;
            if (obstacle == Obstacle::FileSizeLimit)
                limit.emplace(8);
            SettingsFile(target).write(newValues);
        } catch (const SettingsError& e) {
            message = e.message();
        }

        if (creating)
            QCOMPARE(message, "ファイル " + QFile::encodeName(target) + " を作成できません");
        else
            QCOMPARE(message, QByteArray("ストリームへの書き込みエラー"));
        // Covers the old contents as well as any extra entry, such as a temporary file left by the
        // failed write.
        QCOMPARE(folderState(m_folder), before);
        if (obstacle == Obstacle::FolderOfThatName)
            QCOMPARE(entries(path()), QStringList{QStringLiteral("kept")});
    }

    // A file the user may write in a folder that takes no new file (an administrator's
    // shared one) is rewritten in place; a write cut short still says so.
    void rewritesInPlace_data() {
        QTest::addColumn<bool>("cutShort");
        QTest::newRow("whole") << false;
        QTest::newRow("cut short") << true;
    }
    void rewritesInPlace() {
        QFETCH(bool, cutShort);
        putOldFile();
        // The file was made first and keeps its own write permission; what the ordinary user loses
        // is the right to add or rename entries here.
        setMode(m_folder, 0555);
        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(path()).constData(), &before), 0);

        QByteArray message;
        try {
            OrdinaryUser user;
            std::optional<FileSizeLimit> limit;
            if (cutShort)
                limit.emplace(8);
            SettingsFile(path()).write(newValues);
        } catch (const SettingsError& e) {
            message = e.message();
        }

        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(path()).constData(), &after), 0);
        // The same inode shows that the file itself was rewritten and not replaced by another of
        // the same name.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(entries(m_folder), QStringList{QStringLiteral("lemora.ini")});
        if (cutShort) {
            QCOMPARE(message, QByteArray("ストリームへの書き込みエラー"));
            // Eight bytes hold just "12\r\n34\r\n", so at most the first two values arrive, and
            // the old contents are gone.
            QVERIFY(readAll(path()).size() <= 8);
        } else {
            QCOMPARE(message, QByteArray());
            // The new text is two bytes shorter than the old, so this also fails if the old tail
            // is not cut off.
            QCOMPARE(readAll(path()), QByteArray("12\r\n34\r\nnew host\r\n0\r\n-1\r\n0\r\n0\r\n"));
        }
    }

    // Whatever is not a regular file fails with the open error at once: nothing waits for a
    // writer to a FIFO or reads a device without end.
    void specialFileAppliesNothing_data() {
        QTest::addColumn<Special>("special");
        QTest::newRow("FIFO") << Special::Fifo;
        QTest::newRow("link to the zero device") << Special::LinkToZero;
        QTest::newRow("link to a FIFO") << Special::LinkToFifo;
        QTest::newRow("socket") << Special::Socket;
        QTest::newRow("link to the null device") << Special::LinkToNull;
    }
    void specialFileAppliesNothing() {
        QFETCH(Special, special);
        // Declared outside the switch so that the socket is still listening while the file is
        // read.
        std::optional<BoundSocket> socket;
        switch (special) {
        case Special::Fifo:
            makeFifo(path());
            break;
        case Special::LinkToZero:
            makeLink(QStringLiteral("/dev/zero"), path());
            break;
        case Special::LinkToFifo:
            makeFifo(m_folder + QStringLiteral("/fifo"));
            makeLink(m_folder + QStringLiteral("/fifo"), path());
            break;
        case Special::Socket:
            socket.emplace(path());
            if (!socket->isBound())
                QSKIP("no Unix socket can be bound in the temporary folder");
            break;
        case Special::LinkToNull:
            // Read as a file, it would give an empty one.
            makeLink(QStringLiteral("/dev/null"), path());
            break;
        }
        const SettingsFile file(path());
        // Shows that the read below is refused for what lies at the path, not because nothing is
        // there.
        QVERIFY(file.exists());
        QByteArrayList applied;
        // Makes a callback that records its name and ignores the value. The auto parameter lets
        // one helper serve numbers, text and flags alike, and an empty list at the end proves that
        // no callback ran before the error.
        auto note = [&applied](const char* what) {
            return [&applied, what](auto) { applied.append(what); };
        };
        QByteArray message;
        try {
            file.read({note("left"), note("top"), note("host"), note("receive"), note("send"),
                       note("toTray"), note("trim")});
        } catch (const SettingsError& e) {
            message = e.message();
        }
        QCOMPARE(message, "ファイル " + QFile::encodeName(path()) + " は開けません");
        QCOMPARE(applied, QByteArrayList{});
    }

    void unreadableFileAppliesNothing() {
        putOldFile();
        // The owner may write but not read, so opening the file for reading is what fails.
        setMode(path(), 0200);
        QByteArrayList applied;
        auto note = [&applied](const char* what) {
            return [&applied, what](auto) { applied.append(what); };
        };
        QByteArray message;
        try {
            OrdinaryUser user;
            SettingsFile(path()).read({note("left"), note("top"), note("host"), note("receive"),
                                       note("send"), note("toTray"), note("trim")});
        } catch (const SettingsError& e) {
            message = e.message();
        }
        QCOMPARE(message, "ファイル " + QFile::encodeName(path()) + " は開けません");
        QCOMPARE(applied, QByteArrayList{});
    }

    // What the next close writes once the obstacle is gone, and that the file keeps its mode.
    void writesOnceTheObstacleIsGone() {
        putOldFile();
        setMode(path(), 0640);
        {
            // The inner block ends the borrowed identity before the file is checked.
            OrdinaryUser user;
            SettingsFile(path()).write(newValues);
        }
        QCOMPARE(readAll(path()), QByteArray("12\r\n34\r\nnew host\r\n0\r\n-1\r\n0\r\n0\r\n"));
        // 0640 differs from the 0644 that a new file gets under the common umask of 022, so a
        // replacement that did not carry the mode over would show.
        QCOMPARE(modeOf(path()), mode_t(0640));
        QCOMPARE(entries(m_folder), QStringList{QStringLiteral("lemora.ini")});
    }
};

// Creates no application object, so a test added here cannot rely on an event loop.
QTEST_APPLESS_MAIN(TestSettingsFailures)
#include "tst_settingsfailures.moc"
