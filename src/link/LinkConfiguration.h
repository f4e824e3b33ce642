#pragma once

#include "Identity.h"

#include <QByteArray>
#include <QSslConfiguration>

class QSslSocket;

namespace peerlink {

// The protocol both ends name in the handshake (ALPN): an end that does not name it is not
// this link, or a version of it this one does not speak.
constexpr char linkProtocol[] = "lemora-link/1";

// TLS 1.3 alone, presenting this identity and asking the other end for its certificate. No
// chain is checked: the certificates are self-signed, and a peer is recognised by its
// certificate's fingerprint. The handshake itself proves that the other end holds the key of
// the certificate it presented.
QSslConfiguration linkConfiguration(const Identity& identity);

// Whether a socket whose handshake just ended speaks this link.
bool speaksLink(const QSslSocket& socket);

} // namespace peerlink
