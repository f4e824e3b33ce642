#include "link/IdentityFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using peerlink::Identity;
using peerlink::IdentityError;
namespace identityFile = peerlink::identityFile;

namespace {

QString pathIn(const QTemporaryDir& folder) {
    return folder.filePath(QLatin1String(identityFile::fileName));
}

mode_t modeOf(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

Identity loaded(const QString& folder) {
    auto result = identityFile::load(folder);
    if (const auto* error = std::get_if<IdentityError>(&result))
        qWarning("%s", error->message.constData());
    return std::get<Identity>(result);
}

} // namespace

class TestIdentityFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void isMadeAtFirstUseForTheUserAlone() {
        QTemporaryDir folder;
        QVERIFY(std::holds_alternative<Identity>(identityFile::load(folder.path())));
        QCOMPARE(modeOf(pathIn(folder)), mode_t{0600});
        const Identity identity = loaded(folder.path());
        QVERIFY(!identity.key.isNull());
        QCOMPARE(identity.key.type(), QSsl::PrivateKey);
        QCOMPARE(identity.certificate.subjectInfo(QSslCertificate::CommonName),
                 QStringList{QStringLiteral("Lemora")});
        QVERIFY(identity.certificate.isSelfSigned());
        // The key is the certificate's own.
        QCOMPARE(identity.certificate.publicKey().length(), identity.key.length());
        QCOMPARE(identity.fingerprint().size(), 64);
        QVERIFY(QByteArray::fromHex(identity.fingerprint()).size() == 32);
        // Nothing beside the file is left behind.
        QCOMPARE(
            QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QLatin1String(identityFile::fileName)});
    }

    void isKeptAcrossLoadsAndDiffersByInstallation() {
        QTemporaryDir folder, otherFolder;
        const QByteArray fingerprint = loaded(folder.path()).fingerprint();
        QCOMPARE(loaded(folder.path()).fingerprint(), fingerprint);
        QVERIFY(loaded(otherFolder.path()).fingerprint() != fingerprint);
    }

    void oneReadableByOthersIsMadePrivate() {
        QTemporaryDir folder;
        const QByteArray fingerprint = loaded(folder.path()).fingerprint();
        QVERIFY(::chmod(QFile::encodeName(pathIn(folder)).constData(), 0644) == 0);
        QCOMPARE(loaded(folder.path()).fingerprint(), fingerprint);
        QCOMPARE(modeOf(pathIn(folder)), mode_t{0600});
    }

    // A file that is there but is no identity is reported and left as it is, since a new
    // identity would undo every pairing.
    void oneThatIsNoIdentityIsAnErrorAndKept_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("says");
        QTest::newRow("empty") << QByteArray() << QByteArray(" は鍵と証明書として読めません");
        QTest::newRow("no certificate")
            << QByteArray("-----BEGIN EC PRIVATE KEY-----\nAAAA\n-----END EC PRIVATE KEY-----\n")
            << QByteArray(" は鍵と証明書として読めません");
        QTest::newRow("a damaged key before a certificate")
            << QByteArray("-----BEGIN EC PRIVATE KEY-----\nAAAA\n-----END EC PRIVATE KEY-----\n"
                          "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n")
            << QByteArray(" は鍵と証明書として読めません");
        QTest::newRow("far too large")
            << QByteArray(1024 * 1024, 'x') << QByteArray(" は鍵と証明書として読めません");
    }
    void oneThatIsNoIdentityIsAnErrorAndKept() {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, says);
        QTemporaryDir folder;
        QFile file(pathIn(folder));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        file.close();
        const auto result = identityFile::load(folder.path());
        QVERIFY(std::holds_alternative<IdentityError>(result));
        QCOMPARE(std::get<IdentityError>(result).message,
                 "ファイル " + QFile::encodeName(pathIn(folder)) + says);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    }

    void aFolderThatCannotTakeItIsAnError_data() {
        QTest::addColumn<QString>("subfolder");
        QTest::addColumn<bool>("makeFolderAsFile");
        QTest::addColumn<QByteArray>("says");
        QTest::newRow("a missing folder")
            << QStringLiteral("missing") << false << QByteArray(" を作成できません");
        QTest::newRow("a folder where the file would be")
            << QString() << true << QByteArray(" は開けません");
    }
    void aFolderThatCannotTakeItIsAnError() {
        QFETCH(QString, subfolder);
        QFETCH(bool, makeFolderAsFile);
        QFETCH(QByteArray, says);
        QTemporaryDir base;
        const QString folder = subfolder.isEmpty() ? base.path() : base.filePath(subfolder);
        const QString path = folder + QLatin1Char('/') + QLatin1String(identityFile::fileName);
        if (makeFolderAsFile)
            QVERIFY(QDir().mkdir(path));
        const auto result = identityFile::load(folder);
        QVERIFY(std::holds_alternative<IdentityError>(result));
        QCOMPARE(std::get<IdentityError>(result).message,
                 "ファイル " + QFile::encodeName(path) + says);
    }
};

QTEST_GUILESS_MAIN(TestIdentityFile)
#include "tst_identityfile.moc"
