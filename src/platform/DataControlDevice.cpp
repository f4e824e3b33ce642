#include "DataControlDevice.h"

#include "DataControlSource.h"

#include <algorithm>

namespace platform {

DataControlDevice::DataControlDevice(const DataControlProtocol& protocol, wl_proxy* manager,
                                     wl_seat* seat)
    : m_protocol(protocol)
    , m_proxy(protocol.call.getDevice(manager, seat)) {
    m_protocol.call.listenToDevice(m_proxy, this);
}

DataControlDevice::~DataControlDevice() {
    m_selection.reset();
    m_offers.clear();
    if (m_proxy != nullptr)
        m_protocol.call.destroyDevice(m_proxy);
}

void DataControlDevice::setSelection(const DataControlSource& source) {
    m_protocol.call.setSelection(m_proxy, source.proxy());
}

void DataControlDevice::offerIntroduced(wl_proxy* offer) {
    m_offers.push_back(std::make_unique<DataControlOffer>(m_protocol, offer));
}

// The new selection's offer was introduced just before; offers introduced earlier are done
// with, as is the previous selection's.
void DataControlDevice::selectionChanged(wl_proxy* offer) {
    m_selection.reset();
    const auto found = std::find_if(m_offers.begin(), m_offers.end(),
                                    [&](const auto& o) { return o->proxy() == offer; });
    if (found != m_offers.end())
        m_selection = std::move(*found);
    m_offers.clear();
}

// The program does not use the primary selection, which the standard protocol always reports.
void DataControlDevice::primarySelectionChanged(wl_proxy* offer) {
    const auto found = std::find_if(m_offers.begin(), m_offers.end(),
                                    [&](const auto& o) { return o->proxy() == offer; });
    if (found != m_offers.end())
        m_offers.erase(found);
}

void DataControlDevice::deviceFinished() {
    m_selection.reset();
    m_offers.clear();
    m_protocol.call.destroyDevice(m_proxy);
    m_proxy = nullptr;
}

} // namespace platform
