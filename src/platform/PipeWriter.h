#pragma once

#include "PipeEnd.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <functional>

namespace platform {

// A text written to a reader's pipe as the reader takes it. `ended` is given the writer once
// all is written or the reader has gone, and may destroy it; the pipe closes with the
// writer, which tells the reader the text is whole.
class PipeWriter {
public:
    PipeWriter(int writeEnd, QByteArray text, std::function<void(const PipeWriter*)> ended);

    // Writes what the pipe takes now, and the rest as it drains.
    void start() { writeMore(); }
    // Whether the reader has taken nothing for this long.
    bool isSilentFor(int ms) const { return m_quiet.hasExpired(ms); }

private:
    void writeMore();

    PipeEnd m_end;
    QByteArray m_bytes;
    qsizetype m_written = 0;
    QElapsedTimer m_quiet;
    std::function<void(const PipeWriter*)> m_ended;
};

} // namespace platform
