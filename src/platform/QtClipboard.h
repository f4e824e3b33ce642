#pragma once

#include "Clipboard.h"

namespace platform {

// The toolkit's own clipboard, where the window system is not X11 (the offscreen platform of
// the tests among them). Its data is at hand in the process, so a read answers at once.
class QtClipboard : public Clipboard {
    Q_OBJECT
public:
    using Clipboard::Clipboard;

    bool requestText() override;
    bool isReading() const override { return false; }
    QString description() const override;
    using Clipboard::setText;
    // The toolkit's clipboard offers the bytes alone; the code page plays no part.
    [[nodiscard]] bool setText(const QByteArray& text,
                               std::optional<charset::CodePage> codePage) override;

    // What a read answers, given at once.
    bool hasText() const;
    QByteArray text() const;
};

} // namespace platform
