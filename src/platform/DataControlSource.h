#pragma once

#include "DataControlProtocol.h"
#include "ServedText.h"

namespace platform {

class PipeWriters;

// A text of ours offered to other programs, as the same types with the same bytes as the X11
// clipboard offers it. Each reader's request is answered through the writers given, which
// outlive the source; once another program's data takes the clipboard, the compositor
// cancels the source and it serves nothing more.
class DataControlSource final : private DataControlProtocol::SourceEvents {
public:
    DataControlSource(const DataControlProtocol& protocol, wl_proxy* manager, ServedText text,
                      PipeWriters& writers);
    ~DataControlSource() override;
    DataControlSource(const DataControlSource&) = delete;
    DataControlSource& operator=(const DataControlSource&) = delete;

    // Null once cancelled.
    wl_proxy* proxy() const { return m_proxy; }
    bool isCancelled() const { return m_proxy == nullptr; }
    // The text as it was set.
    const QByteArray& bytes() const { return m_text.bytes(); }

private:
    void sendRequested(const char* type, int32_t fd) override;
    void sourceCancelled() override;

    const DataControlProtocol& m_protocol;
    wl_proxy* m_proxy;
    ServedText m_text;
    PipeWriters& m_writers;
};

} // namespace platform
