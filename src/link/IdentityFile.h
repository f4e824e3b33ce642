#pragma once

#include "Identity.h"

#include <QByteArray>
#include <QString>
#include <variant>

namespace peerlink {

// Why the identity could not be had; the message names the file, as the settings files'
// messages do.
struct IdentityError {
    QByteArray message;
};

// The file `lemora-link.pem` that keeps this installation's identity beside the settings
// files: the private key, then the certificate. Made at first use, readable and writable by
// the user alone (mode 0600); one found readable by others is made private again.
namespace identityFile {

constexpr char fileName[] = "lemora-link.pem";

// Reads the identity from the file in `folder`, making the file when there is none. The new
// file takes its place whole or not at all, and of two programs making it at once both end
// with the one that came first. A file that is there but cannot be read as an identity is
// an error and left as it is: a new identity would end every pairing made with the old one.
std::variant<Identity, IdentityError> load(const QString& folder);

} // namespace identityFile

} // namespace peerlink
