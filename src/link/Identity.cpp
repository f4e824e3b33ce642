/*
 * Turns a certificate into its fingerprint text; a null one is never hashed.
 */
#include "Identity.h"

#include <QCryptographicHash>

namespace peerlink {

QByteArray fingerprintOf(const QSslCertificate& certificate) {
    if (certificate.isNull())
        return {};
    return certificate.digest(QCryptographicHash::Sha256).toHex();
}

} // namespace peerlink
