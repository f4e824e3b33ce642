#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

namespace peerlink {

// The port every Lemora also listens on, beside the raw wire's 9999, for the link between two
// Lemoras.
constexpr quint16 linkPort = 9998;

// Why a link could not be had or was lost. Most of these only tell the sender to take the raw
// wire instead; a paired peer whose certificate differs is what the user is shown.
struct LinkError {
    enum class Kind {
        Refused,          // nothing listens on the link port: not a Lemora, or an older one
        NoAnswer,         // no answer within the bound: the port may be filtered
        Unreachable,      // the network has no way to the host
        NotALink,         // something answered there, but not as a Lemora's link
        WrongCertificate, // a Lemora answered with a certificate other than the paired one
        Lost,             // a made link ended with nothing left to write
        Cut,              // a made link ended while a text was still being written
        Listen,           // the link port could not be listened on
    };

    Kind kind = Kind::Refused;
    // What the system or the TLS library said, for the logs and the tests.
    QString detail;

    // The text the user is shown for this failure.
    QByteArray message() const;
};

} // namespace peerlink

Q_DECLARE_METATYPE(peerlink::LinkError)
