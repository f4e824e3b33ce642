#pragma once

#include "PipeWriter.h"

#include <QTimer>

#include <memory>
#include <vector>

namespace platform {

// The texts being written to readers' pipes, each as its reader takes it; a reader that stops
// taking its text holds nothing for long.
class PipeWriters {
public:
    PipeWriters();

    // Writes the text into the pipe `fd` and closes it at the end; closes it at once where
    // the pipe cannot be written without waiting.
    void start(int fd, const QByteArray& text);
    void clear();

private:
    void end(const PipeWriter* writer);
    void dropSilent();

    std::vector<std::unique_ptr<PipeWriter>> m_writers;
    QTimer m_sweep;
};

} // namespace platform
