#include "platform/GlobalShortcut.h"

#include <QSignalSpy>
#include <QTest>

using namespace platform;

// A session without X11 (here the offscreen platform) has no global keys to give.
class TestNoGlobalShortcut : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void registrationFailsOutsideX11() {
        const auto shortcut = createGlobalShortcut(
            QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_C));
        QVERIFY(shortcut != nullptr);
        QVERIFY(!shortcut->registerShortcut());
        QVERIFY(!shortcut->isRegistered());
        shortcut->unregisterShortcut();
        QVERIFY(!shortcut->isRegistered());
    }
};

QTEST_MAIN(TestNoGlobalShortcut)
#include "tst_noglobalshortcut.moc"
