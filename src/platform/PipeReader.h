#pragma once

#include "PipeEnd.h"

#include <QByteArray>

#include <functional>
#include <optional>

namespace platform {

// The read end of the pipe that the clipboard's owner writes the text into, gathered as it
// comes. `progressed` is told of each piece; `finished` once with the whole text, or with none
// when the pipe failed or the text grew past Clipboard::readBound. Either may destroy the
// reader.
class PipeReader {
public:
    using Finished = std::function<void(std::optional<QByteArray> bytes)>;

    PipeReader(int readEnd, QByteArray type, std::function<void()> progressed, Finished finished);

    // The type the text was asked for as.
    const QByteArray& type() const { return m_type; }

private:
    void readMore();
    void finish(std::optional<QByteArray> bytes);

    PipeEnd m_end;
    QByteArray m_type;
    std::function<void()> m_progressed;
    Finished m_finished;
    QByteArray m_gathered;
};

} // namespace platform
