#include "transfer/SendQueue.h"

#include <QTest>
#include <malloc.h>
#include <vector>

using transfer::SendQueue;

namespace {

constexpr qsizetype mib = 1024 * 1024;

// The bytes the allocator has handed out and not yet got back; 0 where it does not tell (a
// sanitizer's).
qsizetype allocatedBytes() {
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<qsizetype>(info.uordblks) + static_cast<qsizetype>(info.hblkhd);
}

// A text of `size` bytes in a buffer of twice that, every byte of it written, as a text that
// grew piece by piece holds it.
QByteArray textWithRoom(qsizetype size, char fill) {
    QByteArray text(2 * size, fill);
    text.truncate(size);
    return text;
}

} // namespace

class TestSendQueue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Texts with room to spare wait holding their bytes only: the bound on what waits bounds
    // the memory too.
    void waitingTextsHoldOnlyTheirBytes() {
        if (allocatedBytes() == 0)
            QSKIP("the allocator does not tell what it has handed out");
        const qsizetype count = SendQueue::waitingBound / mib;
        SendQueue queue;
        const qsizetype before = allocatedBytes();
        for (qsizetype i = 0; i < count; ++i)
            queue.push(textWithRoom(mib, static_cast<char>('a' + i % 26)));
        QCOMPARE(queue.size(), count * mib);
        const qsizetype held = allocatedBytes() - before;
        QVERIFY2(held < count * mib + 4 * mib,
                 qPrintable(
                     QStringLiteral("%1 MiB held for %2 MiB waiting").arg(held / mib).arg(count)));
    }
};

QTEST_APPLESS_MAIN(TestSendQueue)
#include "tst_sendqueue.moc"
