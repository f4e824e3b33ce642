/*
 * Picks the text shown for a link failure: a wrong certificate and a failed listen have their own,
 * and the other kinds share the last one.
 */
#include "LinkError.h"

namespace peerlink {

QByteArray LinkError::message() const {
    switch (kind) {
    case Kind::WrongCertificate:
        return QByteArrayLiteral("ペアリングした相手の証明書ではありません");
    case Kind::Listen:
        return QByteArrayLiteral("ポート ") + QByteArray::number(linkPort) +
               QByteArrayLiteral(" で待ち受けできません");
    case Kind::Refused:
    case Kind::NoAnswer:
    case Kind::Unreachable:
    case Kind::NotALink:
    case Kind::Lost:
    case Kind::Cut:
        break;
    }
    return QByteArrayLiteral("相手のリンクにつながりません");
}

} // namespace peerlink
