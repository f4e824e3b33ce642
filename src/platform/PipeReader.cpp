#include "PipeReader.h"

#include "Clipboard.h"

#include <cerrno>
#include <unistd.h>

namespace platform {

PipeReader::PipeReader(int readEnd, QByteArray type, std::function<void()> progressed,
                       Finished finished)
    : m_end(readEnd, QSocketNotifier::Read)
    , m_type(std::move(type))
    , m_progressed(std::move(progressed))
    , m_finished(std::move(finished)) {
    QObject::connect(&m_end.notifier(), &QSocketNotifier::activated, &m_end.notifier(),
                     [this] { readMore(); });
}

// Each finish() may end the reader: nothing of it is touched after.
void PipeReader::readMore() {
    char buffer[PipeEnd::piece];
    while (true) {
        const ssize_t got = ::read(m_end.fd(), buffer, sizeof buffer);
        if (got > 0) {
            if (m_gathered.size() + got > Clipboard::readBound) {
                finish(std::nullopt);
                return;
            }
            m_gathered.append(buffer, got);
            m_progressed();
        } else if (got == 0) {
            finish(std::move(m_gathered));
            return;
        } else if (errno == EAGAIN) {
            return;
        } else if (errno != EINTR) {
            finish(std::nullopt);
            return;
        }
    }
}

// Called from a copy, since the call may destroy the reader and with it m_finished.
void PipeReader::finish(std::optional<QByteArray> bytes) {
    const Finished finished = m_finished;
    finished(std::move(bytes));
}

} // namespace platform
