#include "FakeShortcut.h"
#include "RecordingTrayHost.h"
#include "window/MainWindow.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QRawFont>
#include <QTest>
#include <memory>

namespace {

const QString builtIn = QStringLiteral("Lemora Window Gothic");
const QString installed = QStringLiteral("IPAPGothic");

// The window's caption and what its labels, boxes and buttons show; the host field takes
// printable ASCII. The tray menu and dialogs are windows of their own, in the desktop's font.
QStringList shownTexts(const QWidget& window) {
    QStringList texts{window.windowTitle(), QStringLiteral("host-1.example.lan 192.168.0.1")};
    for (const QLabel* label : window.findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        texts << label->text();
    for (const QAbstractButton* button :
         window.findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
        texts << button->text();
    return texts;
}

QImage drawn(const QString& text, const QString& family, int pixelSize) {
    QFont font(family);
    font.setPixelSize(pixelSize);
    QImage image(400, 2 * pixelSize, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(2, pixelSize * 3 / 2, text);
    return image;
}

} // namespace

// The window's built-in font: IPAPGothic's glyphs for every character the window shows, drawn
// exactly as the installed IPAPGothic draws them (the hinting included, which looks at
// characters beyond the window's own).
class TestWindowFont : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        m_window = std::make_unique<MainWindow>(MainWindow::Desktop{
            std::make_unique<RecordingTrayHost>(), std::make_unique<FakeShortcut>()});
        if (!QFontDatabase::families().contains(builtIn))
            QSKIP("built without the window's font (LEMORA_WINDOW_FONT=OFF)");
    }

    void theWindowUsesIt() { QCOMPARE(QFontInfo(m_window->font()).family(), builtIn); }

    void everyShownCharacterIsInIt() {
        const QRawFont font = QRawFont::fromFont(m_window->font());
        QCOMPARE(font.familyName(), builtIn);
        const QStringList texts = shownTexts(*m_window);
        QVERIFY(texts.size() >= 7);
        for (const QString& text : texts)
            for (const char32_t c : text.toUcs4())
                QVERIFY2(
                    font.supportsCharacter(c),
                    qPrintable(QStringLiteral("%1 in '%2'").arg(QString::fromUcs4(&c, 1), text)));
    }

    void itDrawsAsTheInstalledFontDoes() {
        if (!QFontDatabase::families().contains(installed))
            QSKIP("IPAPGothic is not installed (fonts-ipafont-gothic)");
        for (const QString& text : shownTexts(*m_window))
            for (const int size : {11, 12})
                QVERIFY2(drawn(text, builtIn, size) == drawn(text, installed, size),
                         qPrintable(QStringLiteral("'%1' at %2 pixels").arg(text).arg(size)));
    }

private:
    std::unique_ptr<MainWindow> m_window;
};

QTEST_MAIN(TestWindowFont)
#include "tst_windowfont.moc"
