#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>

namespace peerlink {

// The SHA-256 of a certificate's DER form as 64 lower-case hexadecimal digits: what a peer is
// known by, and what pairing keeps. Empty for a null certificate.
QByteArray fingerprintOf(const QSslCertificate& certificate);

// This installation's key and certificate, which it presents on the link.
struct Identity {
    QSslKey key;
    QSslCertificate certificate;

    QByteArray fingerprint() const { return fingerprintOf(certificate); }
};

} // namespace peerlink
