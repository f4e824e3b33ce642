/*
 * Owns the writer of each outgoing text until it ends or falls silent; one timer sweeps while
 * writers remain.
 */
#include "PipeWriters.h"

#include "Clipboard.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

PipeWriters::PipeWriters() {
    // Five sweeps per bound, so a silent writer outlasts it by about a fifth.
    m_sweep.setInterval(Clipboard::silenceBoundMs / 5);
    QObject::connect(&m_sweep, &QTimer::timeout, &m_sweep, [this] { dropSilent(); });
}

void PipeWriters::start(int fd, const QByteArray& text) {
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        ::close(fd);
        return;
    }
    PipeWriter* started = m_writers
                              .emplace_back(std::make_unique<PipeWriter>(
                                  fd, text, [this](const PipeWriter* writer) { end(writer); }))
                              .get();
    // Restarting a running timer would put the sweep off with each new text.
    if (!m_sweep.isActive())
        m_sweep.start();
    // Comes last: a short text may end within this call, and end() then destroys the writer and
    // stops the timer.
    started->start();
}

void PipeWriters::clear() {
    m_writers.clear();
    m_sweep.stop();
}

void PipeWriters::end(const PipeWriter* writer) {
    const auto found = std::find_if(m_writers.begin(), m_writers.end(),
                                    [&](const auto& w) { return w.get() == writer; });
    if (found != m_writers.end())
        m_writers.erase(found);
    if (m_writers.empty())
        m_sweep.stop();
}

void PipeWriters::dropSilent() {
    // Gathered first, since end() erases from m_writers and would invalidate the loop over it.
    std::vector<const PipeWriter*> silent;
    for (const auto& writer : m_writers) {
        if (writer->isSilentFor(Clipboard::silenceBoundMs))
            silent.push_back(writer.get());
    }
    for (const PipeWriter* writer : silent)
        end(writer);
}

} // namespace platform
