#pragma once

#include "platform/Clipboard.h"

#include <QList>
#include <QStringList>

// A clipboard in the test's hands: it answers a read with what the test put on it, and
// records what the program puts into it, with the code page it gives.
class FakeClipboard : public platform::Clipboard {
public:
    struct Put {
        QByteArray text;
        std::optional<charset::CodePage> codePage;
        friend bool operator==(const Put&, const Put&) = default;
    };

    bool requestText() override {
        if (m_reading)
            return false;
        m_reading = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_reading = false;
                if (offered)
                    Q_EMIT textRead(*offered);
                else
                    Q_EMIT noText();
            },
            Qt::QueuedConnection);
        ++requests;
        return true;
    }
    bool isReading() const override { return m_reading; }
    QString description() const override { return QStringLiteral("a test's clipboard"); }
    bool setText(const QByteArray& text, std::optional<charset::CodePage> codePage) override {
        if (!takes)
            return false;
        puts.append({text, codePage});
        said << "put " + text;
        return true;
    }
    void holdReaders() override { said << "hold"; }
    void answerReaders() override { said << "answer"; }

    // What a read answers; none: no text.
    std::optional<QByteArray> offered;
    bool takes = true;
    int requests = 0;
    QList<Put> puts;
    // Every text put, and every hold and answer of the readers, in turn.
    QStringList said;

private:
    bool m_reading = false;
};
