#pragma once

#include "DataControlProtocol.h"

#include <QByteArray>

#include <vector>

namespace platform {

// Another program's offer of its data, with the types it names.
class DataControlOffer final : private DataControlProtocol::OfferEvents {
public:
    DataControlOffer(const DataControlProtocol& protocol, wl_proxy* offer);
    ~DataControlOffer() override;
    DataControlOffer(const DataControlOffer&) = delete;
    DataControlOffer& operator=(const DataControlOffer&) = delete;

    wl_proxy* proxy() const { return m_proxy; }
    // The type to ask the text for: the first of the text types, in the order they are
    // preferred, that the offer names; empty where it names none.
    QByteArray textType() const;
    // Asks the owner to write the data as `type` into the pipe `fd`, of which the request
    // carries a copy.
    void receive(const QByteArray& type, int fd) const;

private:
    void offerHasType(const char* type) override;

    const DataControlProtocol& m_protocol;
    wl_proxy* m_proxy;
    std::vector<QByteArray> m_types;
};

} // namespace platform
