/*
 * Checks reachablePosition as a plain calculation: a row gives a window frame and a list of
 * screens, and names the top left corner expected back. The rows cover frames that stay put,
 * frames pulled back onto a screen and a list without screens, and one test function serves them
 * all.
 */
#include "ReachablePosition.h"

#include <QTest>

class TestReachablePosition : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aWindowIsKeptWhereItCanBeReached_data() {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QPoint>("position");
        // A 206 by 110 frame fits wholly on this screen up to x = 1024 - 206 = 818 and y = 768 -
        // 110 = 658, the limits that the rows below expect.
        const QList<QRect> one{{0, 0, 1024, 768}};
        // Two side by side, the right one smaller and lower.
        const QList<QRect> two{{0, 0, 1920, 1080}, {1920, 200, 1280, 720}};
        QTest::newRow("on the screen") << QRect(211, 119, 206, 110) << one << QPoint(211, 119);
        QTest::newRow("half off the right edge, its top still grabbed")
            << QRect(900, 100, 206, 110) << one << QPoint(900, 100);
        QTest::newRow("below the bottom") << QRect(211, 5000, 206, 110) << one << QPoint(211, 658);
        QTest::newRow("past the right, below the bottom")
            << QRect(5000, 5000, 206, 110) << one << QPoint(818, 658);
        QTest::newRow("left of and above the screen")
            << QRect(-3000, -40, 206, 110) << one << QPoint(0, 0);
        // From x = 1000 only 24 of the 206 pixels show, so the frame is moved; at x = 900 above,
        // 124 show and it stays.
        QTest::newRow("only a sliver of the top edge shows")
            << QRect(1000, 100, 206, 110) << one << QPoint(818, 100);
        QTest::newRow("a title bar above the screen cannot be grabbed")
            << QRect(300, -60, 206, 110) << one << QPoint(300, 0);
        QTest::newRow("on a second screen")
            << QRect(2000, 300, 206, 110) << two << QPoint(2000, 300);
        // The right screen ends at 1920 + 1280 = 3200, so x becomes 3200 - 206 = 2994, while y =
        // 400 fits and is kept.
        QTest::newRow("a removed third screen: onto the nearest")
            << QRect(3400, 400, 206, 110) << two << QPoint(2994, 400);
        QTest::newRow("the gap above the smaller screen")
            << QRect(2500, 50, 206, 110) << two << QPoint(2500, 200);
        QTest::newRow("larger than the screen: its corner on it")
            << QRect(-500, 900, 2000, 1000) << one << QPoint(0, 0);
        QTest::newRow("no screen known")
            << QRect(5000, 5000, 206, 110) << QList<QRect>() << QPoint(5000, 5000);
    }
    void aWindowIsKeptWhereItCanBeReached() {
        QFETCH(QRect, frame);
        QFETCH(QList<QRect>, screens);
        QTEST(reachablePosition(frame, screens), "position");
    }
};

QTEST_GUILESS_MAIN(TestReachablePosition)
#include "tst_reachableposition.moc"
