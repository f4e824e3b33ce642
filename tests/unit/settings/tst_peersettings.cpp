#include "settings/PeerSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using charset::CodePage;
using namespace settings;

class TestPeerSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("lemora-peers.conf"));
        QFile::remove(m_path);
    }

    // Every choice and every learned peer comes back from the file in a later run, hosts of
    // any byte and of either letter case included.
    void choicesAndPeersSurviveARestart() {
        {
            PeerSettings store(m_path);
            store.load();
            store.setSendCodePage("WinPC", SendCodePage::Cp932);
            store.setSendCodePage("odd host\n=%", SendCodePage::Windows1252);
            store.setSendCodePage("plain", SendCodePage::Utf8);
            store.setAcceptFrom(AcceptFrom::DestinationOnly);
            store.learn(QStringLiteral("192.0.2.7"), CodePage::Cp932);
            store.learn(QStringLiteral("192.0.2.8"), CodePage::Windows1252);
        }
        PeerSettings store(m_path);
        store.load();
        QCOMPARE(store.sendCodePage("winpc"), SendCodePage::Cp932);
        QCOMPARE(store.sendCodePage("odd host\n=%"), SendCodePage::Windows1252);
        QCOMPARE(store.sendCodePage("plain"), SendCodePage::Utf8);
        QCOMPARE(store.sendCodePage("other"), SendCodePage::Automatic);
        QCOMPARE(store.acceptFrom(), AcceptFrom::DestinationOnly);
        QCOMPARE(store.learnedCodePage(QStringLiteral("192.0.2.7")), CodePage::Cp932);
        QCOMPARE(store.learnedCodePage(QStringLiteral("192.0.2.8")), CodePage::Windows1252);
        QCOMPARE(store.learnedCodePage(QStringLiteral("192.0.2.9")), std::nullopt);

        // Back to the defaults: nothing of them is left in the file.
        store.setSendCodePage("WINPC", SendCodePage::Automatic);
        store.setAcceptFrom(AcceptFrom::Everyone);
        store.learn(QStringLiteral("192.0.2.7"), std::nullopt);
        PeerSettings again(m_path);
        again.load();
        QCOMPARE(again.sendCodePage("winpc"), SendCodePage::Automatic);
        QCOMPARE(again.acceptFrom(), AcceptFrom::Everyone);
        QCOMPARE(again.learnedCodePage(QStringLiteral("192.0.2.7")), std::nullopt);
        QCOMPARE(again.learnedCodePage(QStringLiteral("192.0.2.8")), CodePage::Windows1252);
    }

    // What the file holds that is not a value leaves the defaults, and the good lines beside
    // it still count; a file that is no regular file is never read.
    void damagedFileGivesDefaults_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("acceptDestination");
        QTest::addColumn<bool>("peerKnown");
        QTest::newRow("binary") << QByteArray("\0\xff\xfe accept\0destination", 23) << false
                                << false;
        QTest::newRow("unknown words")
            << QByteArray("accept nobody\npeer 192.0.2.7 ebcdic\nsend\n") << false << false;
        QTest::newRow("no address")
            << QByteArray("peer 192.0.2.777 cp932\npeer x cp932\n") << false << false;
        QTest::newRow("good lines among bad")
            << QByteArray("garbage\r\naccept destination\r\n\xff\npeer 192.0.2.7 cp932") << true
            << true;
    }
    void damagedFileGivesDefaults() {
        QFETCH(QByteArray, content);
        QFETCH(bool, acceptDestination);
        QFETCH(bool, peerKnown);
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        PeerSettings store(m_path);
        store.load();
        QCOMPARE(store.acceptFrom() == AcceptFrom::DestinationOnly, acceptDestination);
        QCOMPARE(store.learnedCodePage(QStringLiteral("192.0.2.7")).has_value(), peerKnown);
    }

    void unreadableFileGivesDefaults() {
        QVERIFY(QDir().mkdir(m_path));
        PeerSettings folder(m_path);
        folder.load();
        QCOMPARE(folder.acceptFrom(), AcceptFrom::Everyone);
        QVERIFY(!folder.save());
        QVERIFY(QDir().rmdir(m_path));

        QVERIFY(::mkfifo(QFile::encodeName(m_path).constData(), 0600) == 0);
        PeerSettings fifo(m_path);
        fifo.load(); // returns: a FIFO is not waited on
        QCOMPARE(fifo.acceptFrom(), AcceptFrom::Everyone);
        QFile::remove(m_path);
    }

    // A FIFO of the file's name is never replaced by a write: it stays, and the run keeps the
    // new value.
    void fifoIsNotReplaced() {
        QVERIFY(::mkfifo(QFile::encodeName(m_path).constData(), 0600) == 0);
        PeerSettings store(m_path);
        store.load();
        store.setAcceptFrom(AcceptFrom::DestinationOnly);
        QVERIFY(!store.save());
        QCOMPARE(store.acceptFrom(), AcceptFrom::DestinationOnly);
        struct stat status {};
        QVERIFY(::lstat(QFile::encodeName(m_path).constData(), &status) == 0);
        QVERIFY(S_ISFIFO(status.st_mode));
        QFile::remove(m_path);
    }

    // A write that fails (here: past the file-size limit) leaves the old file whole, and the
    // run keeps the new value.
    void failedWriteLeavesOldFile() {
        PeerSettings store(m_path);
        store.setAcceptFrom(AcceptFrom::DestinationOnly);
        const QByteArray old = readAll();
        QVERIFY(!old.isEmpty());
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit tight = saved;
        tight.rlim_cur = static_cast<rlim_t>(old.size());
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &tight) == 0);
        store.learn(QStringLiteral("192.0.2.7"), CodePage::Cp932);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, previousHandler);
        QCOMPARE(store.learnedCodePage(QStringLiteral("192.0.2.7")), CodePage::Cp932);
        QCOMPARE(readAll(), old);
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"lemora-peers.conf"});
    }

    // Peers without end, as a hostile network could make them, learned in this run or found
    // in the file: the newest are kept, no more than the limit.
    void learnedPeersAreBounded_data() {
        QTest::addColumn<bool>("fromFile");
        QTest::newRow("learned one by one") << false;
        QTest::newRow("a file of more lines") << true;
    }
    void learnedPeersAreBounded() {
        QFETCH(bool, fromFile);
        const int count = PeerSettings::peerLimit + 10;
        const auto address = [](int i) {
            return QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256);
        };
        if (fromFile) {
            QFile file(m_path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            for (int i = 0; i < count; ++i)
                file.write("peer " + address(i).toLatin1() + " cp932\n");
        } else {
            PeerSettings store(m_path);
            for (int i = 0; i < count; ++i)
                store.learn(address(i), CodePage::Cp932);
        }
        PeerSettings reread(m_path);
        reread.load();
        int known = 0;
        for (int i = 0; i < count; ++i)
            known += reread.learnedCodePage(address(i)).has_value() ? 1 : 0;
        QCOMPARE(known, PeerSettings::peerLimit);
        QCOMPARE(reread.learnedCodePage(address(0)), std::nullopt);
        QCOMPARE(reread.learnedCodePage(address(count - 1)), CodePage::Cp932);
    }

    // Where lemora.ini's folder is made on its first write, this file's first write makes it,
    // private to the user; otherwise a missing folder is not made.
    void folderMadeOnlyWhenAsked() {
        const QString folder = m_dir.filePath(QStringLiteral("config/lemora"));
        const QString path = folder + QStringLiteral("/lemora-peers.conf");
        PeerSettings existing(path, false);
        existing.setAcceptFrom(AcceptFrom::DestinationOnly);
        QVERIFY(!QFileInfo::exists(folder));
        PeerSettings made(path, true);
        made.setAcceptFrom(AcceptFrom::DestinationOnly);
        QVERIFY(QFileInfo(path).isFile());
        QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());
    }

    void besideSettingsFile() {
        QCOMPARE(PeerSettings::beside(QStringLiteral("/a/b/lemora.ini"), false).path(),
                 QStringLiteral("/a/b/lemora-peers.conf"));
    }

private:
    QByteArray readAll() const {
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    QString m_path;
};

QTEST_GUILESS_MAIN(TestPeerSettings)
#include "tst_peersettings.moc"
