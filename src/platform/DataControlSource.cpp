#include "DataControlSource.h"

#include "PipeWriters.h"

#include <unistd.h>

namespace platform {

namespace {

// The types a text is offered as, the most telling first.
constexpr const char* offeredTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain",
                                        "STRING", "TEXT"};

} // namespace

DataControlSource::DataControlSource(const DataControlProtocol& protocol, wl_proxy* manager,
                                     ServedText text, PipeWriters& writers)
    : m_protocol(protocol)
    , m_proxy(protocol.call.createSource(manager))
    , m_text(std::move(text))
    , m_writers(writers) {
    for (const char* type : offeredTypes)
        m_protocol.call.offer(m_proxy, type);
    m_protocol.call.listenToSource(m_proxy, this);
}

// Requests still on their way to it are answered by no one.
DataControlSource::~DataControlSource() {
    if (m_proxy != nullptr)
        m_protocol.call.destroySource(m_proxy);
}

void DataControlSource::sendRequested(const char* type, int32_t fd) {
    const std::optional<QByteArray> bytes = m_text.as(type);
    if (!bytes) {
        ::close(fd);
        return;
    }
    m_writers.start(fd, *bytes);
}

void DataControlSource::sourceCancelled() {
    m_protocol.call.destroySource(m_proxy);
    m_proxy = nullptr;
    m_text = ServedText();
}

} // namespace platform
