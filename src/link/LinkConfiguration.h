#pragma once

#include "Identity.h"

#include <QByteArray>
#include <QSslConfiguration>

class QSslSocket;

namespace peerlink {

// The protocol both ends name in the handshake (ALPN): an end that does not name it is not
// this link, or a version of it this one does not speak.
constexpr char linkProtocol[] = "lemora-link/1";
// The protocol of a pairing, on the same port: a connection of its own that carries the two
// users' answers and no text, so that the link's frames stay exactly as they are and a
// listener tells the two apart before it reads a byte.
constexpr char pairingProtocol[] = "lemora-pair/1";

// TLS 1.3 alone, presenting this identity and asking the other end for its certificate. No
// chain is checked: the certificates are self-signed, and a peer is recognised by its
// certificate's fingerprint. The handshake itself proves that the other end holds the key of
// the certificate it presented.
// `protocol`: the one named, the link's or the pairing's.
QSslConfiguration linkConfiguration(const Identity& identity, const char* protocol = linkProtocol);

// Whether a socket whose handshake just ended speaks this protocol.
bool speaksLink(const QSslSocket& socket, const char* protocol = linkProtocol);

} // namespace peerlink
