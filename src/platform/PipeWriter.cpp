#include "PipeWriter.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace platform {

namespace {

// A reader that has gone raises SIGPIPE on a write, which would end the program: the signal is
// held back for the write, and taken if the write raised it.
ssize_t writeWithoutSigpipe(int fd, const char* data, std::size_t size) {
    sigset_t pipeSignal;
    sigset_t before;
    sigset_t pending;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    sigpending(&pending);
    const bool pendingBefore = sigismember(&pending, SIGPIPE) == 1;
    const ssize_t written = ::write(fd, data, size);
    const int error = errno;
    if (written < 0 && error == EPIPE && !pendingBefore) {
        const timespec none{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return written;
}

} // namespace

PipeWriter::PipeWriter(int writeEnd, QByteArray text, std::function<void(const PipeWriter*)> ended)
    : m_end(writeEnd, QSocketNotifier::Write)
    , m_bytes(std::move(text))
    , m_ended(std::move(ended)) {
    m_end.notifier().setEnabled(false);
    QObject::connect(&m_end.notifier(), &QSocketNotifier::activated, &m_end.notifier(),
                     [this] { writeMore(); });
    m_quiet.start();
}

void PipeWriter::writeMore() {
    while (m_written < m_bytes.size()) {
        const qsizetype size = std::min(PipeEnd::piece, m_bytes.size() - m_written);
        const ssize_t written = writeWithoutSigpipe(m_end.fd(), m_bytes.constData() + m_written,
                                                    static_cast<std::size_t>(size));
        if (written > 0) {
            m_written += written;
            m_quiet.start();
        } else if (written < 0 && errno == EAGAIN) {
            m_end.notifier().setEnabled(true);
            return;
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    // All written, or the reader has gone. Called from a copy, since the call may destroy the
    // writer and with it m_ended.
    const std::function<void(const PipeWriter*)> ended = m_ended;
    ended(this);
}

} // namespace platform
