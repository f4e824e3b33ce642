/*
 * Compares the status pictures and the application icon with the 16 x 16 letter figure, drawn at
 * 32 x 32. expected() turns a letter of the figure into a colour, and cellMatches() holds that
 * colour against the pixels the cell covers. The status test does this for the whole figure with
 * the palette of its data row. The application icon test does it above and below the name, then
 * goes through the band of the name one pixel at a time.
 */
#include "FigureData.h"
#include "tray/TrayIcon.h"

#include <QIcon>
#include <QImage>
#include <QTest>
#include <array>

namespace {

using icons::Figure;

// One colour for each letter of the figure: B, H, D and S, in the order of the fields.
struct Colours {
    QRgb body, highlight, dark, shadow;
};

// The colours each status shows, as the user knows them: blue, green, red and magenta bodies.
const Colours Ready{qRgb(0, 0, 255), qRgb(0, 255, 255), qRgb(0, 128, 128), qRgb(0, 0, 128)};
// Ready has no such red, so a pixel of this colour in the band can only belong to the name.
const QRgb NameRed = qRgb(255, 0, 0);

using tray::TrayIcon;

QImage imageOf(const QIcon& icon) {
    // A null image has size 0 x 0, so the tests stop at their size check before they read a pixel.
    if (icon.isNull())
        return {};
    return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The colour of a figure cell, or 0 (fully transparent) outside the figure.
QRgb expected(const Colours& colours, int row, int column) {
    // Any other letter counts as transparent. qRgb() sets alpha to 255, so 0 cannot be mistaken
    // for a real colour, not even black.
    switch (Figure[row][column]) {
    case 'B':
        return colours.body;
    case 'H':
        return colours.highlight;
    case 'D':
        return colours.dark;
    case 'S':
        return colours.shadow;
    default:
        return 0;
    }
}

// Every one of the cell's 2 x 2 pixels; transparent pixels are compared by alpha alone.
bool cellMatches(const QImage& image, int row, int column, QRgb want, QString* why) {
    // Row 5, column 3 covers x 6 to 7 and y 10 to 11.
    for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
            const QRgb got = image.pixel(column * 2 + dx, row * 2 + dy);
            const bool ok = want == 0 ? qAlpha(got) == 0 : got == want;
            if (!ok) {
                *why = QStringLiteral("cell %1,%2 pixel %3,%4: %5, want %6")
                           .arg(row)
                           .arg(column)
                           .arg(column * 2 + dx)
                           .arg(row * 2 + dy)
                           .arg(got, 8, 16, QLatin1Char('0'))
                           .arg(want, 8, 16, QLatin1Char('0'));
                // The first wrong pixel ends the comparison, and why is written only then.
                return false;
            }
        }
    }
    return true;
}

} // namespace

// Lets addColumn() and QFETCH carry the struct in a test row.
Q_DECLARE_METATYPE(Colours)
Q_DECLARE_METATYPE(TrayIcon::Status)

class TestStatusIcons : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyCellOfTheStatusIcons_data() {
        QTest::addColumn<TrayIcon::Status>("status");
        QTest::addColumn<Colours>("colours");
        QTest::newRow("ready") << TrayIcon::Status::Ready << Ready;
        QTest::newRow("sent") << TrayIcon::Status::Sent
                              << Colours{qRgb(0, 255, 0), qRgb(255, 255, 0), qRgb(0, 128, 0),
                                         qRgb(0, 0, 128)};
        QTest::newRow("received") << TrayIcon::Status::Received
                                  << Colours{qRgb(255, 0, 0), qRgb(255, 0, 255), qRgb(128, 0, 0),
                                             qRgb(0, 0, 128)};
        QTest::newRow("taken") << TrayIcon::Status::Taken
                               << Colours{qRgb(255, 0, 255), qRgb(255, 0, 0), qRgb(128, 0, 128),
                                          qRgb(0, 0, 128)};
    }
    void everyCellOfTheStatusIcons() {
        QFETCH(TrayIcon::Status, status);
        QFETCH(Colours, colours);
        const QImage image = imageOf(TrayIcon::picture(status));
        QCOMPARE(image.size(), QSize(32, 32));
        QString why;
        for (int row = 0; row < 16; ++row)
            for (int column = 0; column < 16; ++column)
                QVERIFY2(cellMatches(image, row, column, expected(colours, row, column), &why),
                         qPrintable(why));
    }

    void applicationIconShowsTheNameOverTheFigure() {
        const QImage image = imageOf(TrayIcon::applicationIcon());
        QCOMPARE(image.size(), QSize(32, 32));
        // Above and below the band of the name, the figure is exactly the ready picture's.
        QString why;
        for (int row = 0; row < 16; ++row) {
            // Rows 6 to 9 are pixel rows 12 to 19, the ones the loop over the band takes.
            if (row >= 6 && row <= 9)
                continue;
            for (int column = 0; column < 16; ++column)
                QVERIFY2(cellMatches(image, row, column, expected(Ready, row, column), &why),
                         qPrintable(why));
        }
        // In the band every pixel is the figure's or the name's red, and the name runs across.
        int left = 32, right = -1, redPixels = 0;
        for (int y = 12; y < 20; ++y) {
            for (int x = 0; x < 32; ++x) {
                const QRgb got = image.pixel(x, y);
                if (got == NameRed) {
                    ++redPixels;
                    // left starts at 32 and right at -1, so without any red pixel the last check
                    // fails.
                    left = std::min(left, x);
                    right = std::max(right, x);
                    continue;
                }
                // Halving leads back from pixel to cell: y 17, x 13 is row 8, column 6.
                const QRgb want = expected(Ready, y / 2, x / 2);
                QVERIFY2(want == 0 ? qAlpha(got) == 0 : got == want,
                         qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
            }
        }
        QVERIFY2(redPixels >= 40, qPrintable(QString::number(redPixels)));
        // Red must reach the first three and the last three pixel columns; the count alone would
        // also accept a short, thick name.
        QVERIFY(left <= 2 && right >= 29);
    }
};

QTEST_MAIN(TestStatusIcons)
#include "tst_statusicons.moc"
