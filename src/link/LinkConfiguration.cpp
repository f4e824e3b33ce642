#include "LinkConfiguration.h"

#include <QSslSocket>

namespace peerlink {

QSslConfiguration linkConfiguration(const Identity& identity) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_3OrLater);
    configuration.setLocalCertificate(identity.certificate);
    configuration.setPrivateKey(identity.key);
    configuration.setPeerVerifyMode(QSslSocket::QueryPeer);
    configuration.setCaCertificates({});
    configuration.setAllowedNextProtocols({QByteArray(linkProtocol)});
    return configuration;
}

bool speaksLink(const QSslSocket& socket) {
    return socket.sslConfiguration().nextNegotiatedProtocol() == linkProtocol &&
           !socket.peerCertificate().isNull();
}

} // namespace peerlink
