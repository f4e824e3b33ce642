#include "platform/Exceptions.h"
#include "settings/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>
#include <sched.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace settings;

namespace {

enum class Obstacle {
    ReadOnlyFile,
    UnwritableFolder,
    FolderOfThatName,
    MissingFolder,
    FullDisk,
    FileSizeLimit
};

constexpr uid_t nobody = 65534;
const QByteArray oldBytes = "-40\r\n-8\r\nold host\r\n-1\r\n0\r\n-1\r\n0\r\n";
const SettingsValues newValues{.left = 12, .top = 34, .host = "new host", .send = true};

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
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, m_old.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

void giveToOrdinaryUser(const QString& path) {
    if (isRoot())
        QCOMPARE(::chown(QFile::encodeName(path).constData(), nobody, nobody), 0);
}

void setMode(const QString& path, mode_t mode) {
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

mode_t modeOf(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

} // namespace

class TestSettingsFailures : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_base;
    QString m_folder;
    bool m_mounted = false;
    bool m_privateMounts = false;

    QString path() const { return m_folder + QStringLiteral("/lemora.ini"); }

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
            if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return false;
            m_privateMounts = true;
        }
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
        const QString name = QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-') +
                             QString::fromLatin1(QTest::currentDataTag());
        m_folder = m_base.filePath(QString(name).replace(QLatin1Char(' '), QLatin1Char('-')));
        QVERIFY(QDir().mkdir(m_folder));
        giveToOrdinaryUser(m_folder);
    }

    void cleanup() {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
        m_mounted = false;
        if (QFileInfo::exists(m_folder))
            setMode(m_folder, 0755);
        QDir(m_folder).removeRecursively();
    }

    // A write that cannot happen raises its message and leaves the folder as it was.
    void writeFails_data() {
        QTest::addColumn<Obstacle>("obstacle");
        QTest::addColumn<bool>("creating");
        QTest::newRow("read-only file") << Obstacle::ReadOnlyFile << true;
        QTest::newRow("folder without write access") << Obstacle::UnwritableFolder << true;
        QTest::newRow("folder of that name") << Obstacle::FolderOfThatName << true;
        QTest::newRow("missing folder") << Obstacle::MissingFolder << true;
        QTest::newRow("full disk") << Obstacle::FullDisk << false;
        QTest::newRow("file size limit") << Obstacle::FileSizeLimit << false;
    }
    void writeFails() {
        QFETCH(Obstacle, obstacle);
        QFETCH(bool, creating);
        QString target = path();
        switch (obstacle) {
        case Obstacle::ReadOnlyFile:
            putOldFile();
            setMode(path(), 0444);
            break;
        case Obstacle::UnwritableFolder:
            putOldFile();
            setMode(m_folder, 0555);
            break;
        case Obstacle::FolderOfThatName:
            QVERIFY(QDir().mkdir(path()));
            QVERIFY(QFile(path() + QStringLiteral("/kept")).open(QIODevice::WriteOnly));
            break;
        case Obstacle::MissingFolder:
            target = m_folder + QStringLiteral("/gone/lemora.ini");
            break;
        case Obstacle::FullDisk:
            if (!mountFullDisk())
                QSKIP("a full disk is a tmpfs in a mount namespace of our own, which needs "
                      "root; the file size limit shows the same failure");
            putOldFile();
            break;
        case Obstacle::FileSizeLimit:
            putOldFile();
            break;
        }
        const QStringList before = entries(m_folder);
        const QByteArray contentBefore = readAll(path());

        QByteArray message;
        bool createError = false;
        try {
            OrdinaryUser user;
            std::optional<FileSizeLimit> limit;
            if (obstacle == Obstacle::FileSizeLimit)
                limit.emplace(8);
            SettingsFile(target).Write(newValues);
        } catch (const platform::EFCreateError& e) {
            createError = true;
            message = e.Message();
        } catch (const platform::EWriteError& e) {
            message = e.Message();
        }

        if (creating) {
            QVERIFY(createError);
            QCOMPARE(message, "ファイル " + QFile::encodeName(target) + " を作成できません");
        } else {
            QVERIFY(!createError);
            QCOMPARE(message, QByteArray("ストリームへの書き込みエラー"));
        }
        QCOMPARE(entries(m_folder), before);
        QCOMPARE(readAll(path()), contentBefore);
        if (obstacle == Obstacle::FolderOfThatName)
            QCOMPARE(entries(path()), QStringList{QStringLiteral("kept")});
    }

    void unreadableFileAppliesNothing() {
        putOldFile();
        setMode(path(), 0200);
        QByteArrayList applied;
        auto note = [&applied](const char* what) {
            return [&applied, what](auto) { applied.append(what); };
        };
        QByteArray message;
        try {
            OrdinaryUser user;
            SettingsFile(path()).Read({note("left"), note("top"), note("host"), note("receive"),
                                       note("send"), note("toTray"), note("trim")});
        } catch (const platform::EFOpenError& e) {
            message = e.Message();
        }
        QCOMPARE(message, "ファイル " + QFile::encodeName(path()) + " は開けません");
        QCOMPARE(applied, QByteArrayList{});
    }

    // What the next close writes once the obstacle is gone, and that the file keeps its mode.
    void writesOnceTheObstacleIsGone() {
        putOldFile();
        setMode(path(), 0640);
        {
            OrdinaryUser user;
            SettingsFile(path()).Write(newValues);
        }
        QCOMPARE(readAll(path()), QByteArray("12\r\n34\r\nnew host\r\n0\r\n-1\r\n0\r\n0\r\n"));
        QCOMPARE(modeOf(path()), mode_t(0640));
        QCOMPARE(entries(m_folder), QStringList{QStringLiteral("lemora.ini")});
    }
};

QTEST_APPLESS_MAIN(TestSettingsFailures)
#include "tst_settingsfailures.moc"
