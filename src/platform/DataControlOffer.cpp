/*
 * Collects the types a clipboard offer announces, one event each, picks the text type to ask for
 * and passes the read request on to the protocol.
 */
#include "DataControlOffer.h"

#include <algorithm>

namespace platform {

namespace {

// The types asked for in turn until the owner offers one.
constexpr const char* readTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain",
                                     "TEXT", "STRING"};

} // namespace

DataControlOffer::DataControlOffer(const DataControlProtocol& protocol, wl_proxy* offer)
    : m_protocol(protocol)
    , m_proxy(offer) {
    m_protocol.call.listenToOffer(m_proxy, this);
}

DataControlOffer::~DataControlOffer() {
    m_protocol.call.destroyOffer(m_proxy);
}

QByteArray DataControlOffer::textType() const {
    // The order of readTypes decides, not the owner's: STRING announced before UTF8_STRING still
    // gives UTF8_STRING.
    for (const char* wanted : readTypes) {
        const auto offered = std::find_if(m_types.begin(), m_types.end(), [&](const QByteArray& t) {
            return t.compare(wanted, Qt::CaseInsensitive) == 0;
        });
        // The match ignores case, so the owner's own spelling is returned; empty means none
        // matched.
        if (offered != m_types.end())
            return *offered;
    }
    return {};
}

void DataControlOffer::receive(const QByteArray& type, int fd) const {
    m_protocol.call.receive(m_proxy, type.constData(), fd);
}

void DataControlOffer::offerHasType(const char* type) {
    m_types.emplace_back(type);
}

} // namespace platform
