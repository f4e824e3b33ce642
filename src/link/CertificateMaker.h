#pragma once

#include <QByteArray>

namespace peerlink {

// A new identity for this installation, as PEM: a P-256 private key followed by the
// self-signed certificate it signed (common name "Lemora", valid for a century: peers
// recognise each other by the certificate's fingerprint, never by a chain or a date).
// Empty when OpenSSL could not make one. Qt can read keys and certificates but not make them,
// hence OpenSSL here.
QByteArray makeIdentityPem();

} // namespace peerlink
