#include "LinkConfiguration.h"

#include <QList>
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
    return configuration;
}

bool speaksLink(const QSslSocket& socket, const char* protocol) {
    return socket.sslConfiguration().nextNegotiatedProtocol() == protocol &&
           !socket.peerCertificate().isNull();
}

} // namespace peerlink
