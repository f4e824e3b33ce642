/*
 * Measures how often the charset code recognises the reading of texts whose reading is known, and
 * prints the figures as Markdown. loadCorpora() gives texts, measure() encodes each into the bytes
 * a peer would send and puts them, whole and cut, through lessonOf() and utf8ForPasting() under
 * different histories, and markdown() turns the tallies into tables. Nothing is kept between
 * calls, and the figures stand in the order of the corpora.
 */
#include "CorpusAccuracy.h"

#include "charset/Cp932.h"
#include "charset/Lesson.h"
#include "charset/PastedText.h"
#include "charset/Reading.h"
#include "charset/Windows1252.h"

#include <QFile>
#include <QRandomGenerator>

namespace charset::corpus {

namespace {

// The reading beside each file is the truth its texts are judged by; nullopt stands for UTF-8.
constexpr std::pair<const char*, std::optional<CodePage>> files[] = {
    {"utf-8.txt", std::nullopt},
    {"cp932.txt", CodePage::Cp932},
    {"windows-1252.txt", CodePage::Windows1252},
};

QString nameOf(std::optional<CodePage> reading) {
    if (!reading)
        return QStringLiteral("UTF-8");
    // A code page other than Cp932 counts as Windows-1252 here and in encoded(), so a new one
    // needs a branch in both.
    return *reading == CodePage::Cp932 ? QStringLiteral("CP932") : QStringLiteral("Windows-1252");
}

// Right means both: the reading is the expected one and the text comes out unchanged. The same
// characters found through another reading are a miss.
bool readsAs(const QByteArray& bytes, std::optional<CodePage> reading, const QString& text,
             PeerHistory history) {
    const Lesson lesson = lessonOf(bytes, history);
    return lesson.reading == reading &&
           QString::fromUtf8(utf8ForPasting(bytes, lesson.reading)) == text;
}

} // namespace

// Gives bytes only if they decode back to the same text. Otherwise a character the code page
// cannot hold would later count as a misreading.
std::optional<QByteArray> encoded(const QString& text, std::optional<CodePage> reading) {
    if (!reading)
        return text.toUtf8();
    if (*reading == CodePage::Cp932) {
        auto bytes = toCp932(text);
        if (bytes && fromCp932(bytes->bytes) == text)
            return bytes->bytes;
        return std::nullopt;
    }
    QByteArray bytes = toWindows1252(text).bytes;
    if (fromWindows1252(bytes) == text)
        return bytes;
    return std::nullopt;
}

qsizetype bandOf(qsizetype length) {
    for (std::size_t i = 0; i < bands.size(); ++i) {
        if (length >= bands[i].shortest && length <= bands[i].longest)
            return static_cast<qsizetype>(i);
    }
    // A length between or outside the bands has no index, and callers must test for it before
    // indexing firstTexts.
    return -1;
}

QList<Corpus> loadCorpora(const QString& folder) {
    QList<Corpus> corpora;
    for (const auto& [file, reading] : files) {
        QFile f(folder + QLatin1Char('/') + QLatin1String(file));
        Corpus corpus{nameOf(reading), reading, {}};
        // A file that does not open leaves its corpus without texts, but measure() still uses its
        // reading as another peer's.
        if (f.open(QIODevice::ReadOnly))
            corpus.texts = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
        corpora.append(corpus);
    }
    return corpora;
}

QList<Accuracy> measure(const QList<Corpus>& corpora) {
    QList<Accuracy> figures;
    // The fixed seed repeats the same cuts on each run over the same corpora. Each measured text
    // draws once, so adding or removing one shifts the cuts of those after it.
    QRandomGenerator cuts(20270104);
    for (const Corpus& corpus : corpora) {
        Accuracy accuracy;
        accuracy.name = corpus.name;
        for (const QString& text : corpus.texts) {
            const auto bytes = encoded(text, corpus.reading);
            // Counted in code points, so a character outside the BMP is one, not two UTF-16 units.
            const qsizetype band = bandOf(text.toUcs4().size());
            // Such a text enters no tally, only this list.
            if (!bytes || band < 0) {
                accuracy.unencodable.append(text);
                continue;
            }
            const bool right = readsAs(*bytes, corpus.reading, text, {});
            accuracy.firstTexts[band].add(right);
            accuracy.allFirstTexts.add(right);
            // The list stops at 40 samples, while the tallies go on counting.
            if (!right && accuracy.misread.size() < 40)
                accuracy.misread.append(text);

            for (const Corpus& other : corpora) {
                if (other.reading == corpus.reading)
                    continue;
                // A peer whose three earlier texts were in another reading: this text should still
                // be read right, and should not change what the peer is known for.
                const PeerHistory taught{other.reading, 3};
                accuracy.afterOtherPeers.add(readsAs(*bytes, corpus.reading, text, taught));
                accuracy.peersKept.add(lessonOf(*bytes, taught).after.codePage == other.reading);
            }

            // For ten bytes bounded(9) gives 0 to 8, so the cut is 1 to 9: never empty, never the
            // whole. It may fall inside a multibyte character.
            const qsizetype cut = 1 + cuts.bounded(static_cast<int>(bytes->size() - 1));
            const QByteArray part = bytes->left(cut);
            const PeerHistory own{corpus.reading, 3};
            const Lesson partLesson = lessonOf(part, own);
            const QByteArray shown = utf8ForPasting(part, partLesson.reading);
            // Bytes with no code page given that are not UTF-8 are guessed anew: the whole
            // is read here as UTF-8 itself.
            const QByteArray whole = partLesson.reading
                                         ? utf8ForPasting(*bytes, partLesson.reading)
                                         : readingOf(*bytes, std::nullopt).text.toUtf8();
            accuracy.partsAHead.add(whole.startsWith(shown));
            accuracy.partsRead.add(partLesson.reading == corpus.reading);
            const Lesson firstLesson = lessonOf(part, {});
            // A part that tells nothing is left out, so this tally can hold fewer texts than
            // partsRead.
            if (firstLesson.tells)
                accuracy.firstPartsRead.add(firstLesson.reading == corpus.reading);
            for (const Corpus& other : corpora) {
                // Adds to the same tally as the whole text above: with three corpora, each
                // measured text counts four times in peersKept, twice whole and twice cut.
                if (other.reading != corpus.reading)
                    accuracy.peersKept.add(lessonOf(part, {other.reading, 3}).after.codePage ==
                                           other.reading);
            }
        }
        figures.append(accuracy);
    }
    return figures;
}

QString markdown(const QList<Accuracy>& figures) {
    const auto cell = [](const Tally& tally) {
        return QStringLiteral("%1 % (%2 of %3)")
            .arg(tally.percent(), 0, 'f', 2)
            .arg(tally.right)
            .arg(tally.texts);
    };
    QString out;
    for (const Accuracy& accuracy : figures) {
        out += QStringLiteral("### %1\n\n| length (characters) | first texts read right |\n"
                              "|---|---|\n")
                   .arg(accuracy.name);
        // firstTexts shares its index with bands, so row i shows the tally measure() filled
        // through bandOf().
        for (std::size_t i = 0; i < bands.size(); ++i)
            out += QStringLiteral("| %1–%2 | %3 |\n")
                       .arg(bands[i].shortest)
                       .arg(bands[i].longest)
                       .arg(cell(accuracy.firstTexts[i]));
        out += QStringLiteral("| all | %1 |\n\n").arg(cell(accuracy.allFirstTexts));
        out += QStringLiteral("| with a history | texts |\n|---|---|\n");
        out += QStringLiteral("| read right after three texts of another reading | %1 |\n")
                   .arg(cell(accuracy.afterOtherPeers));
        out += QStringLiteral("| a part read in the reading three texts taught | %1 |\n")
                   .arg(cell(accuracy.partsRead));
        out += QStringLiteral("| a part, as a first text, read right where it tells | %1 |\n")
                   .arg(cell(accuracy.firstPartsRead));
        out += QStringLiteral("| a part shows a head of its whole | %1 |\n")
                   .arg(cell(accuracy.partsAHead));
        out += QStringLiteral("| peers of three texts kept by this text or a part of it | %1 |\n\n")
                   .arg(cell(accuracy.peersKept));
        if (!accuracy.unencodable.isEmpty())
            out += QStringLiteral("%1 texts of the file are not in its reading.\n\n")
                       .arg(accuracy.unencodable.size());
    }
    return out;
}

} // namespace charset::corpus
