/*
 * Builds the window and its field, then the listener, whose accepted descriptors the slot must
 * close because PortListener gives them up on emitting the signal.
 */
#include "MatchedWindow.h"

#include "PortListener.h"

#include <QLineEdit>

#include <unistd.h>

namespace {

constexpr quint16 transferPort = 9999;

} // namespace

MatchedWindow::MatchedWindow() {
    setWindowTitle(QStringLiteral("Matched"));
    setFixedSize(206, 110);
    move(211, 119);
    auto* edit = new QLineEdit(this);
    edit->setGeometry(76, 4, 101, 20);

    m_listener = new PortListener(transferPort, this);
    connect(m_listener, &PortListener::accepted, this, [](int descriptor) { ::close(descriptor); });
}
