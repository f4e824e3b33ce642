#include "PipeEnd.h"

#include <unistd.h>

namespace platform {

PipeEnd::PipeEnd(int fd, QSocketNotifier::Type type)
    : m_fd(fd)
    , m_notifier(std::make_unique<QSocketNotifier>(fd, type)) {}

// The notifier may be the one whose signal is being handled: it goes from the event loop.
PipeEnd::~PipeEnd() {
    m_notifier->setEnabled(false);
    m_notifier.release()->deleteLater();
    ::close(m_fd);
}

} // namespace platform
