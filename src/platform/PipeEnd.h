#pragma once

#include <QSocketNotifier>

#include <memory>

namespace platform {

// One end of a pipe to or from another program, watched by the event loop; it is closed with
// this object.
class PipeEnd {
public:
    // How much one read or write moves at most.
    static constexpr qsizetype piece = 64 * 1024;

    PipeEnd(int fd, QSocketNotifier::Type type);
    ~PipeEnd();
    PipeEnd(const PipeEnd&) = delete;
    PipeEnd& operator=(const PipeEnd&) = delete;

    int fd() const { return m_fd; }
    QSocketNotifier& notifier() const { return *m_notifier; }

private:
    int m_fd;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace platform
