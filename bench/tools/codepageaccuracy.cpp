// Prints how the code page guess reads the corpus of office-like texts, as Markdown tables by
// code page and length (bench/RESULTS.md), then ICU's charset detector on the same texts, and
// with --misread a few of the texts the guess read wrong.
// Usage: lemora-codepageaccuracy [--misread] [CORPUS_FOLDER]
#include "CorpusAccuracy.h"
#include "IcuDetector.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

using charset::corpus::bands;
using charset::corpus::Tally;

namespace {

// ICU's first match taken as the reading, as a peer's first text.
QString icuTable(const QList<charset::corpus::Corpus>& corpora) {
    IcuDetector detector;
    QString out = QStringLiteral("### ICU's detector (ucsdet), its first match as the reading\n\n"
                                 "| reading | 5–10 | 11–20 | 21–40 | 41–60 | all |\n"
                                 "|---|---|---|---|---|---|\n");
    for (const auto& corpus : corpora) {
        std::array<Tally, bands.size()> byBand;
        Tally all;
        for (const QString& text : corpus.texts) {
            const auto bytes = charset::corpus::encoded(text, corpus.reading);
            const qsizetype band = charset::corpus::bandOf(text.toUcs4().size());
            if (!bytes || band < 0)
                continue;
            bool named = false;
            const bool right = detector.detect(*bytes, &named) == corpus.reading && named;
            byBand[band].add(right);
            all.add(right);
        }
        out += QStringLiteral("| %1 |").arg(corpus.name);
        for (const Tally& tally : byBand)
            out += QStringLiteral(" %1 % |").arg(tally.percent(), 0, 'f', 2);
        out += QStringLiteral(" %1 % |\n").arg(all.percent(), 0, 'f', 2);
    }
    return out + u'\n';
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    const bool showMisread = arguments.removeAll(QStringLiteral("--misread")) > 0;
    const QString folder =
        arguments.isEmpty() ? QStringLiteral(LEMORA_CHARSET_CORPUS) : arguments[0];
    const auto corpora = charset::corpus::loadCorpora(folder);
    QElapsedTimer timer;
    timer.start();
    const auto figures = charset::corpus::measure(corpora);
    const double seconds = timer.elapsed() / 1000.0;
    QTextStream out(stdout);
    out << charset::corpus::markdown(figures);
    out << icuTable(corpora);
    if (showMisread) {
        for (const auto& each : figures)
            out << each.name << " misread:\n  " << each.misread.join(QStringLiteral("\n  "))
                << "\n  not in the reading: " << each.unencodable.join(QStringLiteral(" | "))
                << '\n';
    }
    qsizetype texts = 0;
    for (const auto& corpus : corpora)
        texts += corpus.texts.size();
    out << QStringLiteral("Measured %1 texts in %2 s.\n").arg(texts).arg(seconds);
    return 0;
}
