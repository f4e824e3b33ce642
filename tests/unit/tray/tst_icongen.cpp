/*
 * Runs the icon generator as a separate program and looks at the PNG files it writes. Each picture
 * goes into a temporary directory, is read back and is compared pixel by pixel or at chosen
 * points. Bad arguments are judged by the exit code alone.
 */
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Gives the exit code, or -1 when there is none to trust: the program did not start, took longer
// than 60 seconds or crashed.
int runGenerator(const QStringList& arguments) {
    QProcess generator;
    generator.start(QStringLiteral(LEMORA_ICONGEN), arguments);
    if (!generator.waitForFinished(60000))
        return -1;
    return generator.exitStatus() == QProcess::NormalExit ? generator.exitCode() : -1;
}

QImage mainIconAt(const QTemporaryDir& dir, int size) {
    // The size is part of the name, so the 32-pixel base and the larger picture of one test do not
    // overwrite each other.
    const QString file = dir.filePath(QStringLiteral("main-%1.png").arg(size));
    if (runGenerator({QStringLiteral("--main"), QString::number(size), file}) != 0)
        return {};
    // A failed run or an unreadable file gives a null image of size 0 by 0, so callers compare the
    // size before they read pixels.
    return QImage(file).convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class TestIconGenerator : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // The desktop's sizes that are whole multiples repeat every pixel of the 32-pixel icon.
    void wholeMultiplesRepeatEveryPixel_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("128") << 128;
        QTest::newRow("256") << 256;
    }
    void wholeMultiplesRepeatEveryPixel() {
        QFETCH(int, size);
        const QImage base = mainIconAt(m_dir, 32);
        const QImage large = mainIconAt(m_dir, size);
        QCOMPARE(base.size(), QSize(32, 32));
        QCOMPARE(large.size(), QSize(size, size));
        // For size 128 the factor is 4, so pixel (5, 9) must equal base pixel (1, 2), and pixel
        // 127 falls on the last one, 31.
        const int factor = size / 32;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (large.pixel(x, y) != base.pixel(x / factor, y / factor))
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
    }

    // 48 is one and a half times 32, so pixels cannot simply repeat and only chosen points are
    // checked.
    void size48KeepsTheFigure() {
        const QImage image = mainIconAt(m_dir, 48);
        QCOMPARE(image.size(), QSize(48, 48));
        // Corners outside the figure stay clear; the middle of the base and the name
        // keep their exact colours.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(47, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(0, 47)), 0);
        // qRgb sets alpha to 255, so this also demands a fully opaque pixel.
        QCOMPARE(image.pixel(24, 32), qRgb(0, 0, 255));
        QCOMPARE(image.pixel(2, 24), qRgb(255, 0, 0));
    }

    void refusesBadArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("none") << QStringList{};
        QTest::newRow("size not a number") << QStringList{"--main", "big", "x.png"};
        QTest::newRow("size zero") << QStringList{"--main", "0", "x.png"};
        // The size is valid here; only writing the file can fail.
        QTest::newRow("unwritable file") << QStringList{"--main", "32", "/nonexistent/dir/x.png"};
    }
    void refusesBadArguments() {
        QFETCH(QStringList, arguments);
        QVERIFY(runGenerator(arguments) != 0);
    }

private:
    // Removes the directory and the pictures in it when the test object is destroyed.
    QTemporaryDir m_dir;
};

QTEST_APPLESS_MAIN(TestIconGenerator)
#include "tst_icongen.moc"
