#pragma once

#include "charset/CodePage.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace charset::corpus {

// The lengths, in characters, that the figures are told apart by.
struct Band {
    int shortest;
    int longest;
};
inline constexpr std::array<Band, 4> bands{{{5, 10}, {11, 20}, {21, 40}, {41, 60}}};

struct Tally {
    qsizetype texts = 0;
    qsizetype right = 0;

    void add(bool isRight) {
        ++texts;
        right += isRight ? 1 : 0;
    }
    double percent() const { return texts == 0 ? 100.0 : 100.0 * right / texts; }
};

// How the texts of one corpus file (all in one reading) are read.
struct Accuracy {
    QString name;
    // A peer's first text: read in its own reading, to the very text.
    std::array<Tally, bands.size()> firstTexts;
    Tally allFirstTexts;
    // The text from a peer whose three texts before were in another reading.
    Tally afterOtherPeers;
    // A part, cut at a byte inside the text, from a peer three texts taught: it shows a head
    // of the whole text's reading, and it is read in the peer's reading.
    Tally partsAHead;
    Tally partsRead;
    // The same part as a peer's first text.
    Tally firstPartsRead;
    // Peers that three texts taught another reading and that this text would turn: none.
    Tally peersKept;
    // Texts of the file that the reading cannot hold, and first texts read wrong (a few).
    QStringList unencodable;
    QStringList misread;
};

// Reads the corpus file `name` (utf-8.txt, cp932.txt or windows-1252.txt) in `folder`.
struct Corpus {
    QString name;
    std::optional<CodePage> reading;
    QStringList texts;
};
QList<Corpus> loadCorpora(const QString& folder);

// The bytes a Windows peer (or another copy of this program) sends for the text; nothing
// where the reading cannot hold it whole.
std::optional<QByteArray> encoded(const QString& text, std::optional<CodePage> reading);
// The band of a text of this many characters; -1 for none.
qsizetype bandOf(qsizetype length);

QList<Accuracy> measure(const QList<Corpus>& corpora);

// The figures as Markdown tables.
QString markdown(const QList<Accuracy>& figures);

} // namespace charset::corpus
