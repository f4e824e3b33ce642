/*
 * Watches both ports and, whenever either reports growth, sheds peers until their sum is within
 * the bound.
 */
#include "HeldBudget.h"

#include "LinkPort.h"
#include "transfer/Listener.h"

namespace core {

HeldBudget::HeldBudget(transfer::Listener& raw, LinkPort& link, QObject* parent)
    : QObject(parent)
    , m_raw(raw)
    , m_link(link) {
    connect(&m_raw, &transfer::Listener::heldGrew, this, &HeldBudget::enforce);
    connect(&m_link, &LinkPort::heldGrew, this, &HeldBudget::enforce);
}

qsizetype HeldBudget::heldBytes() const {
    return m_raw.heldBytes() + m_link.heldBytes();
}

void HeldBudget::enforce() {
    while (heldBytes() > m_bound) {
        const bool rawFirst = m_raw.heldBytes() >= m_link.heldBytes();
        // The other port is asked only when the first has nothing to shed.
        const bool shed = rawFirst ? m_raw.shedHeaviest() || m_link.shedHeaviest()
                                   : m_link.shedHeaviest() || m_raw.shedHeaviest();
        // Neither port could shed, so going round again would never end.
        if (!shed)
            return;
    }
}

} // namespace core
