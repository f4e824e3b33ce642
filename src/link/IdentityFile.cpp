#include "IdentityFile.h"

#include "CertificateMaker.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace peerlink::identityFile {

namespace {

// Far above a key and a certificate; a larger file is not ours.
constexpr qsizetype sizeLimit = 64 * 1024;
constexpr mode_t privateMode = S_IRUSR | S_IWUSR;
constexpr char certificateHeader[] = "-----BEGIN CERTIFICATE-----";

IdentityError cannotOpen(const QString& path) {
    return {QByteArrayLiteral("ファイル ") + QFile::encodeName(path) +
            QByteArrayLiteral(" は開けません")};
}

IdentityError cannotCreate(const QString& path) {
    return {QByteArrayLiteral("ファイル ") + QFile::encodeName(path) +
            QByteArrayLiteral(" を作成できません")};
}

IdentityError notAnIdentity(const QString& path) {
    return {QByteArrayLiteral("ファイル ") + QFile::encodeName(path) +
            QByteArrayLiteral(" は鍵と証明書として読めません")};
}

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

// Reads at most sizeLimit + 1 bytes, so that a larger file shows as one.
std::optional<QByteArray> readHead(int fd) {
    QByteArray bytes(sizeLimit + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        filled += n;
    }
    bytes.truncate(filled);
    return bytes;
}

std::variant<Identity, IdentityError> readIdentity(int fd, const QString& path) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return cannotOpen(path);
    // A key that others could read is theirs too; from now on it is not.
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0 && ::fchmod(fd, privateMode) != 0)
        return cannotOpen(path);
    const std::optional<QByteArray> bytes = readHead(fd);
    if (!bytes)
        return cannotOpen(path);
    const qsizetype split = bytes->indexOf(certificateHeader);
    if (bytes->size() > sizeLimit || split < 0)
        return notAnIdentity(path);
    Identity identity{QSslKey(bytes->first(split), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey),
                      QSslCertificate(bytes->sliced(split), QSsl::Pem)};
    if (identity.key.isNull() || identity.certificate.isNull())
        return notAnIdentity(path);
    return identity;
}

// Writes a new identity beside the file and links it into place, which fails when a file of
// that name came meanwhile: that one is then kept. Where the file system has no hard links,
// a rename puts it in place.
std::optional<IdentityError> create(const QString& folder, const QString& path) {
    const QByteArray pem = makeIdentityPem();
    QByteArray temporary = QFile::encodeName(folder) + "/.lemora-link.pem.XXXXXX";
    const int fd = pem.isEmpty() ? -1 : ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return cannotCreate(path);
    const bool written = ::fchmod(fd, privateMode) == 0 && writeAll(fd, pem) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    const QByteArray target = QFile::encodeName(path);
    const bool placed =
        written && closed &&
        (::link(temporary.constData(), target.constData()) == 0 || errno == EEXIST ||
         ::rename(temporary.constData(), target.constData()) == 0);
    ::unlink(temporary.constData());
    if (!placed)
        return cannotCreate(path);
    return std::nullopt;
}

} // namespace

std::variant<Identity, IdentityError> load(const QString& folder) {
    const QString path = folder + QLatin1Char('/') + QLatin1String(fileName);
    const QByteArray name = QFile::encodeName(path);
    // A second turn reads the file the first one made.
    for (int turn = 0; turn < 2; ++turn) {
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) {
            auto identity = readIdentity(fd, path);
            ::close(fd);
            return identity;
        }
        if (errno != ENOENT)
            return cannotOpen(path);
        if (auto error = create(folder, path))
            return *error;
    }
    return cannotOpen(path);
}

} // namespace peerlink::identityFile
