#include "settings/PeerFile.h"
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

Q_DECLARE_METATYPE(AcceptFrom)

namespace {

// Distinct dotted addresses, one a number.
QString address(int i) {
    return QStringLiteral("10.%1.%2.%3").arg((i >> 16) & 255).arg((i >> 8) & 255).arg(i & 255);
}

} // namespace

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
            store.setNotify(true);
            store.setKeepControls(true);
            for (const QByteArray host : {"a", "B", "c", "d", "e", "f", "b", "odd host\n=%"})
                store.useHost(host);
            store.learn(QStringLiteral("192.0.2.7"), CodePage::Cp932);
            store.learn(QStringLiteral("192.0.2.8"), CodePage::Windows1252);
            QVERIFY(store.flush());
        }
        PeerSettings store(m_path);
        store.load();
        QCOMPARE(store.sendCodePage("winpc"), SendCodePage::Cp932);
        QCOMPARE(store.sendCodePage("odd host\n=%"), SendCodePage::Windows1252);
        QCOMPARE(store.sendCodePage("plain"), SendCodePage::Utf8);
        QCOMPARE(store.sendCodePage("other"), SendCodePage::Automatic);
        QCOMPARE(store.acceptFrom(), AcceptFrom::DestinationOnly);
        QVERIFY(store.notifies());
        QVERIFY(store.keepsControls());
        QCOMPARE(store.recentHosts(), QList<QByteArray>({"odd host\n=%", "b", "f", "e", "d"}));
        QCOMPARE(store.learnedCodePage(QStringLiteral("192.0.2.7")), CodePage::Cp932);
        QCOMPARE(store.learnedCodePage(QStringLiteral("192.0.2.8")), CodePage::Windows1252);
        QCOMPARE(store.learnedCodePage(QStringLiteral("192.0.2.9")), std::nullopt);

        // Back to the defaults: nothing of them is left in the file.
        store.setSendCodePage("WINPC", SendCodePage::Automatic);
        store.setAcceptFrom(AcceptFrom::Everyone);
        store.setNotify(false);
        store.setKeepControls(false);
        store.learn(QStringLiteral("192.0.2.7"), std::nullopt);
        QVERIFY(store.flush());
        PeerSettings again(m_path);
        again.load();
        QCOMPARE(again.sendCodePage("winpc"), SendCodePage::Automatic);
        QCOMPARE(again.acceptFrom(), AcceptFrom::Everyone);
        QVERIFY(!again.notifies());
        QVERIFY(!again.keepsControls());
        QCOMPARE(again.learnedCodePage(QStringLiteral("192.0.2.7")), std::nullopt);
        QCOMPARE(again.learnedCodePage(QStringLiteral("192.0.2.8")), CodePage::Windows1252);
    }

    // A pairing comes back in a later run, by its host in either letter case; one host has one
    // fingerprint, the latest; forgetting it leaves nothing; a pairing past the limit, a host
    // no lookup could find or a fingerprint of another form is not kept.
    void pairingsSurviveARestart() {
        const QByteArray first(64, '1');
        const QByteArray second(64, 'f');
        {
            PeerSettings store(m_path);
            QVERIFY(store.pair("Bob PC", first));
            QVERIFY(store.pair("192.0.2.7", first));
            QVERIFY(store.pair("carol", second));
            QVERIFY(store.pair("CAROL", first));
            QVERIFY(store.pair("CAROL", first)); // already so: still kept
            QVERIFY(!store.pair("dave", QByteArray(64, 'F')));
            QVERIFY(!store.pair("dave", QByteArray(63, '1')));
            QVERIFY(!store.pair("", first));
            QVERIFY(!store.pair(QByteArray(PeerValues::hostLimit + 1, 'x'), first));
            store.setAcceptFrom(AcceptFrom::PairedOnly);
        }
        PeerSettings store(m_path);
        store.load();
        QCOMPARE(store.acceptFrom(), AcceptFrom::PairedOnly);
        QCOMPARE(store.pairedFingerprint("bob pc"), first);
        QCOMPARE(store.pairedFingerprint("Carol"), first);
        QCOMPARE(store.pairedFingerprint("dave"), QByteArray());
        QVERIFY(store.isPaired(first));
        QVERIFY(!store.isPaired(second));
        QVERIFY(!store.isPaired(QByteArray()));
        QCOMPARE(store.pairings().size(), 3);
        QCOMPARE(store.pairings().last().host, QByteArray("CAROL"));

        store.unpair("bob pc");
        store.unpair("192.0.2.7");
        store.unpair("CaRoL");
        QVERIFY(!readAll().contains("paired "));
        for (int i = 0; i < PeerValues::pairedLimit; ++i)
            QVERIFY(store.pair(address(i).toLatin1(), first));
        QVERIFY(!store.pair("one more", first));
        QVERIFY(store.pair(address(0).toLatin1(), second)); // a host paired again is no more
        QCOMPARE(reread().pairings().size(), PeerValues::pairedLimit);
        QCOMPARE(reread().pairedFingerprint(address(0).toLatin1()), second);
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
        QTest::newRow("damaged pairings")
            << (QByteArray("paired x ") + QByteArray(63, 'a') + "\npaired  " + QByteArray(64, 'a') +
                "\npaired x " + QByteArray(64, 'A') + "\npaired x " + QByteArray(64, 'a') + " y\n")
            << false << false;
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
        QVERIFY(store.pairings().isEmpty());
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
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
        const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit tight = saved;
        tight.rlim_cur = static_cast<rlim_t>(old.size());
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &tight) == 0);
        store.learn(QStringLiteral("192.0.2.7"), CodePage::Cp932);
        QVERIFY(!store.flush());
        ::setrlimit(RLIMIT_FSIZE, &saved);
        QVERIFY(::signal(SIGXFSZ, previousHandler) != SIG_ERR);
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
        if (fromFile) {
            QFile file(m_path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            for (int i = 0; i < count; ++i)
                file.write("peer " + address(i).toLatin1() + " cp932\n");
        } else {
            PeerSettings store(m_path);
            for (int i = 0; i < count; ++i)
                store.learn(address(i), CodePage::Cp932);
            QVERIFY(store.flush());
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

    // However many addresses teach, nothing is written at each text: the file is written once
    // the wait is over, or at once by flush(); a move takes along what waits.
    void learningWaitsForTheFile() {
        PeerSettings store(m_path);
        for (int i = 0; i < 3000; ++i)
            store.learn(address(i), CodePage::Cp932);
        QVERIFY(!QFileInfo::exists(m_path));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_path), 3 * PeerSettings::saveDelay);
        QCOMPARE(reread().learnedCodePage(address(2999)), CodePage::Cp932);

        store.learn(address(5000), CodePage::Windows1252);
        QVERIFY(!reread().learnedCodePage(address(5000)));
        PeerSettings moved(std::move(store));
        QVERIFY(moved.flush());
        QCOMPARE(reread().learnedCodePage(address(5000)), CodePage::Windows1252);
        QVERIFY(moved.flush()); // nothing waits: nothing to fail
    }

    // A horde of addresses that each teach one text takes the places of one another: a peer
    // that teaches again and again, also before a restart, or the one the user sends to stays.
    void whoGivesWay_data() {
        QTest::addColumn<int>("taught");
        QTest::addColumn<int>("teachesEvery");
        QTest::addColumn<bool>("destination");
        QTest::addColumn<bool>("restart");
        QTest::addColumn<bool>("kept");
        QTest::newRow("one text") << 1 << 0 << false << false << false;
        QTest::newRow("keeps teaching") << 1 << 500 << false << false << true;
        QTest::newRow("taught often") << 3 << 0 << false << false << true;
        QTest::newRow("taught often before a restart") << 3 << 0 << false << true << true;
        QTest::newRow("one text before a restart") << 1 << 0 << false << true << false;
        QTest::newRow("destination") << 1 << 0 << true << false << true;
    }
    void whoGivesWay() {
        QFETCH(int, taught);
        QFETCH(int, teachesEvery);
        QFETCH(bool, destination);
        QFETCH(bool, restart);
        QFETCH(bool, kept);
        const QString known = QStringLiteral("192.0.2.7");
        PeerSettings store(m_path);
        for (int i = 0; i < taught; ++i)
            store.learn(known, CodePage::Cp932);
        if (restart) {
            QVERIFY(store.flush());
            store = PeerSettings(m_path);
            store.load();
        }
        if (destination)
            store.setDestination({QStringLiteral("192.0.2.1"), known});
        const int horde = 3 * PeerSettings::peerLimit;
        for (int i = 0; i < horde; ++i) {
            store.learn(address(i), CodePage::Windows1252);
            if (teachesEvery > 0 && i % teachesEvery == 0)
                store.learn(known, CodePage::Cp932);
        }
        QCOMPARE(store.learnedCodePage(known).has_value(), kept);
        QCOMPARE(store.learnedCodePage(address(horde - 1)), CodePage::Windows1252);
        QCOMPARE(store.learnedCodePage(address(0)), std::nullopt);

        QVERIFY(store.flush());
        QCOMPARE(reread().learnedCodePage(known).has_value(), kept);
        QCOMPARE(peerFile::parse(readAll()).peers.size(), PeerSettings::peerLimit);
    }

    // A file far longer than any this program writes: only its head is read, and of that the
    // newest peers up to the limit are kept, the one cut at the end of the head not at all.
    void longFileKeepsTheNewest() {
        constexpr int lines = 200'000;
        QByteArray text;
        for (int i = 0; i < lines; ++i)
            text += "peer " + address(i).toLatin1() + " cp932\ntaught " + address(i).toLatin1() +
                    " 12\n";
        writeFile(text);
        const int whole = int(text.first(PeerSettings::readLimit).count('\n')) / 2;
        PeerSettings store(m_path);
        store.load();
        QCOMPARE(store.learnedCodePage(address(whole - 1)), CodePage::Cp932);
        QCOMPARE(store.learnedCodePage(address(whole - PeerSettings::peerLimit)), CodePage::Cp932);
        QCOMPARE(store.learnedCodePage(address(whole - PeerSettings::peerLimit - 1)), std::nullopt);
        QCOMPARE(store.learnedCodePage(address(whole)), std::nullopt);
        QCOMPARE(store.learnedCodePage(address(0)), std::nullopt);
        QVERIFY(store.save());
        const PeerValues kept = peerFile::parse(readAll());
        QCOMPARE(kept.peers.size(), PeerSettings::peerLimit);
        QCOMPARE(kept.peers.inOrder().last().taught, 12u);

        writeFile(QByteArray("peer 192.0.2.7 cp932\n").repeated(lines));
        store.load();
        QCOMPARE(store.learnedCodePage(QStringLiteral("192.0.2.7")), CodePage::Cp932);
    }

    // What is written is read back whole at the next start: a host that no lookup could find
    // keeps no choice and crowds nothing out, and the fullest file the parts allow fits in
    // what is read.
    void writtenFileIsReadBack() {
        const QByteArray huge = QString(133'334, QChar(0x3042)).toUtf8();
        {
            PeerSettings store(m_path);
            store.setSendCodePage(huge, SendCodePage::Cp932);
            QCOMPARE(store.sendCodePage(huge), SendCodePage::Automatic);
            store.setSendCodePage("WinPC", SendCodePage::Cp932);
            for (int i = 0; i < 3; ++i)
                store.learn(address(i), CodePage::Cp932);
            QVERIFY(store.flush());
        }
        const PeerSettings again = reread();
        QCOMPARE(again.sendCodePage("winpc"), SendCodePage::Cp932);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(again.learnedCodePage(address(i)), CodePage::Cp932);

        PeerValues fullest;
        fullest.acceptFrom = AcceptFrom::DestinationOnly;
        for (int i = 0; i < PeerValues::sendLimit + 1; ++i) {
            const QByteArray host =
                QByteArray::number(i).leftJustified(PeerValues::hostLimit, '\xff');
            QVERIFY(fullest.setSendCodePage(host, SendCodePage::Windows1252));
        }
        QVERIFY(!fullest.setSendCodePage(huge, SendCodePage::Utf8));
        QCOMPARE(fullest.sendCodePages().size(), PeerValues::sendLimit);
        QVERIFY(fullest.sendCodePages().first().first.startsWith("1\xff"));
        fullest.acceptFrom = AcceptFrom::PairedOnly;
        fullest.notify = true;
        fullest.keepControls = true;
        for (int i = 0; i < PeerValues::recentLimit; ++i)
            QVERIFY(fullest.useHost(
                QByteArray::number(i).leftJustified(PeerValues::hostLimit, '\xff')));
        for (int i = 0; i < PeerValues::pairedLimit; ++i)
            QVERIFY(fullest.pair(QByteArray::number(i).leftJustified(PeerValues::hostLimit, '%'),
                                 QByteArray(64, 'e')));
        for (int i = 0; i < PeerSettings::peerLimit; ++i) {
            const QString longest =
                QStringLiteral("255.255.%1.%2").arg(100 + i / 100).arg(100 + i % 100);
            fullest.peers.restore({longest, CodePage::Windows1252, LearnedPeers::taughtLimit});
        }
        const QByteArray text = peerFile::text(fullest);
        QVERIFY(text.size() <= PeerSettings::readLimit);
        QVERIFY(peerFile::parse(text) == fullest);
    }

    // The file as a person reads it; a reader that knows no counts takes every line but the
    // counts' own, and its peers in the same order.
    void fileFormat() {
        PeerSettings store(m_path);
        store.setAcceptFrom(AcceptFrom::DestinationOnly);
        store.setNotify(true);
        store.setKeepControls(true);
        store.useHost("old");
        store.useHost("new host");
        store.setSendCodePage("Win PC", SendCodePage::Cp932);
        store.setSendCodePage("a", SendCodePage::Utf8);
        store.learn(QStringLiteral("192.0.2.8"), CodePage::Windows1252);
        store.learn(QStringLiteral("192.0.2.7"), CodePage::Cp932);
        store.learn(QStringLiteral("192.0.2.8"), CodePage::Windows1252);
        store.learn(QStringLiteral("not an address"), CodePage::Cp932);
        store.pair("Bob PC", QByteArray(64, 'c'));
        QVERIFY(store.flush());
        QCOMPARE(readAll(), QByteArray("# Lemora: how texts go to and come from other computers\n"
                                       "accept destination\n"
                                       "notify\n"
                                       "keep controls\n"
                                       "recent old\n"
                                       "recent new%20host\n"
                                       "send win%20pc cp932\n"
                                       "send a utf-8\n"
                                       "paired Bob%20PC " +
                                       QByteArray(64, 'c') +
                                       "\n"
                                       "peer 192.0.2.7 cp932\n"
                                       "peer 192.0.2.8 windows-1252\n"
                                       "taught 192.0.2.8 2\n"));
    }

    // ペアリングした相手だけ is one more line after 宛先ホストだけ's: a reader that knows only the
    // latter takes it, and never opens to everyone. Where accept lines disagree, the last one
    // counts.
    void acceptPairedStaysClosedForAnOlderReader_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<AcceptFrom>("acceptFrom");
        QTest::newRow("paired last")
            << QByteArray("accept destination\naccept paired\n") << AcceptFrom::PairedOnly;
        QTest::newRow("destination last")
            << QByteArray("accept paired\naccept destination\n") << AcceptFrom::DestinationOnly;
        QTest::newRow("an unknown word last")
            << QByteArray("accept paired\naccept nobody\n") << AcceptFrom::PairedOnly;
    }
    void acceptPairedStaysClosedForAnOlderReader() {
        QFETCH(QByteArray, content);
        writeFile(content);
        QTEST(reread().acceptFrom(), "acceptFrom");
        PeerSettings store(m_path);
        store.setAcceptFrom(AcceptFrom::PairedOnly);
        const QByteArray written = readAll();
        QVERIFY(written.contains("\naccept destination\naccept paired\n"));
        QCOMPARE(peerFile::parse(written).acceptFrom, AcceptFrom::PairedOnly);
    }

    void besideSettingsFile() {
        QCOMPARE(PeerSettings::beside(QStringLiteral("/a/b/lemora.ini"), false).path(),
                 QStringLiteral("/a/b/lemora-peers.conf"));
    }

private:
    PeerSettings reread() const {
        PeerSettings store(m_path);
        store.load();
        return store;
    }

    void writeFile(const QByteArray& content) const {
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(content), content.size());
    }

    QByteArray readAll() const {
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    QString m_path;
};

QTEST_GUILESS_MAIN(TestPeerSettings)
#include "tst_peersettings.moc"
