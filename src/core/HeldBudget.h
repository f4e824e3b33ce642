#pragma once

#include <QObject>

namespace transfer {
class Listener;
}

namespace core {

class LinkPort;

// One bound on the bytes that peers hold across both ports, so that peers on the two cannot
// together hold twice what the program can. Past it, the port whose peers hold the most sheds
// by its own rule (the raw port its heaviest for its pace, the link port the peer holding the
// most) until the whole is within the bound: a hoard on one port makes room for texts on the
// other.
class HeldBudget : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype defaultBound = qsizetype{256} * 1024 * 1024;

    HeldBudget(transfer::Listener& raw, LinkPort& link, QObject* parent = nullptr);

    // Tests use a tighter bound than the default.
    void setBound(qsizetype bytes) { m_bound = bytes; }
    qsizetype heldBytes() const;

private:
    void enforce();

    transfer::Listener& m_raw;
    LinkPort& m_link;
    qsizetype m_bound = defaultBound;
};

} // namespace core
