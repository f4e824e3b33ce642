// The code page guess measured on the corpus of office-like texts (corpus/make_corpus.py):
// an accuracy check, not a timed one. bench/RESULTS.md shows the same figures by length.
#include "CorpusAccuracy.h"

#include <QTest>

using charset::corpus::Accuracy;

class TestCorpus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        const auto corpora = charset::corpus::loadCorpora(QStringLiteral(LEMORA_CHARSET_CORPUS));
        for (const auto& corpus : corpora)
            QVERIFY2(corpus.texts.size() >= 10000, qPrintable(corpus.name));
        m_figures = charset::corpus::measure(corpora);
    }

    void targets_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("target");
        // Every valid UTF-8 text beyond ASCII is another copy of this program's.
        QTest::newRow("UTF-8") << 0 << 100.0;
        QTest::newRow("CP932") << 1 << 99.5;
        QTest::newRow("Windows-1252") << 2 << 99.5;
    }
    void targets() {
        QFETCH(int, index);
        QFETCH(double, target);
        const Accuracy& figures = m_figures[index];
        QVERIFY2(figures.unencodable.isEmpty(), qPrintable(figures.unencodable.join(u'\n')));
        const QString misread =
            figures.name +
            QStringLiteral(": %1 % read right, as in\n").arg(figures.allFirstTexts.percent()) +
            figures.misread.join(u'\n');
        QVERIFY2(figures.allFirstTexts.percent() >= target, qPrintable(misread));
        // One text, or a part of it, never turns a peer that three texts taught.
        QCOMPARE(figures.peersKept.right, figures.peersKept.texts);
        // A part shows a head of what its whole shows read alike.
        QCOMPARE(figures.partsAHead.right, figures.partsAHead.texts);
    }

private:
    QList<Accuracy> m_figures;
};

QTEST_GUILESS_MAIN(TestCorpus)
#include "tst_corpus.moc"
