// Prints how the code page guess reads the corpus of office-like texts, as Markdown tables by
// code page and length (bench/RESULTS.md), and with --misread a few of the texts read wrong.
// Usage: lemora-codepageaccuracy [--misread] [CORPUS_FOLDER]
#include "CorpusAccuracy.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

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
    QTextStream out(stdout);
    out << charset::corpus::markdown(figures);
    if (showMisread) {
        for (const auto& each : figures)
            out << each.name << " misread:\n  " << each.misread.join(QStringLiteral("\n  "))
                << "\n  not in the reading: " << each.unencodable.join(QStringLiteral(" | "))
                << '\n';
    }
    qsizetype texts = 0;
    for (const auto& corpus : corpora)
        texts += corpus.texts.size();
    out << QStringLiteral("Measured %1 texts in %2 s.\n").arg(texts).arg(timer.elapsed() / 1000.0);
    return 0;
}
