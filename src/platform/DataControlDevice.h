#pragma once

#include "DataControlOffer.h"
#include "DataControlProtocol.h"

#include <memory>
#include <vector>

namespace platform {

class DataControlSource;

// The seat's data-control device: which offer holds the clipboard now, taken in from the
// compositor's events, and the request that gives the clipboard a source of ours.
class DataControlDevice final : private DataControlProtocol::DeviceEvents {
public:
    DataControlDevice(const DataControlProtocol& protocol, wl_proxy* manager, wl_seat* seat);
    ~DataControlDevice() override;
    DataControlDevice(const DataControlDevice&) = delete;
    DataControlDevice& operator=(const DataControlDevice&) = delete;

    // The other program's offer that is the clipboard; null while it is empty.
    const DataControlOffer* selection() const { return m_selection.get(); }
    // Once the seat has gone, the clipboard can no longer be read or set.
    bool isFinished() const { return m_proxy == nullptr; }
    void setSelection(const DataControlSource& source);

private:
    void offerIntroduced(wl_proxy* offer) override;
    void selectionChanged(wl_proxy* offer) override;
    void primarySelectionChanged(wl_proxy* offer) override;
    void deviceFinished() override;

    const DataControlProtocol& m_protocol;
    wl_proxy* m_proxy;
    // Offers introduced and not yet made the selection, and the selection's own.
    std::vector<std::unique_ptr<DataControlOffer>> m_offers;
    std::unique_ptr<DataControlOffer> m_selection;
};

} // namespace platform
