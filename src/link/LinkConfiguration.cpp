#include "LinkConfiguration.h"

#include <QList>
#include <QSslCipher>
#include <QSslEllipticCurve>
#include <QSslSocket>

namespace peerlink {

QSslConfiguration linkConfiguration(const Identity& identity, const char* protocol) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_3OrLater);
    configuration.setLocalCertificate(identity.certificate);
    configuration.setPrivateKey(identity.key);
    configuration.setPeerVerifyMode(QSslSocket::QueryPeer);
    configuration.setCaCertificates({});
    configuration.setAllowedNextProtocols({QByteArray(protocol)});
    // Both ends are Lemoras, so the key exchange need not follow the system's choice of
    // groups, which may put slow ones first (P-384 costs about a millisecond each side).
    QList<QSslEllipticCurve> groups;
    for (const char* name : {"X25519", "prime256v1"}) {
        const QSslEllipticCurve group = QSslEllipticCurve::fromShortName(QLatin1String(name));
        if (group.isValid())
            groups.append(group);
    }
    configuration.setEllipticCurves(groups);
    // AES-128-GCM first: with the processor's AES instructions it is the quickest of TLS 1.3's
    // ciphers (a third quicker than AES-256-GCM here), and large texts are encrypted and
    // decrypted whole.
    QList<QSslCipher> ciphers;
    for (const char* name :
         {"TLS_AES_128_GCM_SHA256", "TLS_AES_256_GCM_SHA384", "TLS_CHACHA20_POLY1305_SHA256"}) {
        const QSslCipher cipher(QString::fromLatin1(name));
        if (!cipher.isNull())
            ciphers.append(cipher);
    }
    if (!ciphers.isEmpty())
        configuration.setCiphers(ciphers);
    return configuration;
}

bool speaksLink(const QSslSocket& socket, const char* protocol) {
    return socket.sslConfiguration().nextNegotiatedProtocol() == protocol &&
           !socket.peerCertificate().isNull();
}

} // namespace peerlink
