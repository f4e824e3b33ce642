/*
 * Checks the rules that decide which peers are heard, which certificate a destination must show,
 * and in which code page texts arrive and leave. A case writes choices, pairings or lessons into
 * `stored`, builds a PeerPolicy over it and compares the answers. Both work on the same settings:
 * what receive() learns is read back from `stored`, and a pairing removed there changes the
 * policy's next answer. Functions ending in _data fill tables, and Qt Test runs the function of
 * the same name once for each row, with init() before it.
 */
#include "core/PeerPolicy.h"

#include "charset/Lesson.h"

#include <QTemporaryDir>
#include <QTest>
#include <optional>

using charset::CodePage;
using core::PeerPolicy;
using settings::AcceptFrom;
using settings::SendCodePage;
using transfer::PeerAddress;

// Lets the table columns carry these types, since Qt Test hands their values around as QVariant.
Q_DECLARE_METATYPE(std::optional<CodePage>)
Q_DECLARE_METATYPE(AcceptFrom)
Q_DECLARE_METATYPE(SendCodePage)

namespace {

const PeerAddress peer(0xC0000207);      // 192.0.2.7
const PeerAddress elsewhere(0xC0000208); // 192.0.2.8
// As a text's code page, the empty value covers both UTF-8 and ASCII from a peer nothing is known
// of.
const std::optional<CodePage> none;
const std::optional cp932(CodePage::Cp932);
const std::optional windows1252(CodePage::Windows1252);
// Two fingerprints of the same length that differ in content. No real certificate is needed, since
// the policy is handed the bytes to compare.
const QByteArray paired(64, 'a');
const QByteArray stranger(64, 'b');

} // namespace

class TestPeerPolicy : public QObject {
    Q_OBJECT
private:
    // A file of its own for each case, as the program keeps it.
    std::optional<QTemporaryDir> folder;
    // The policy of a case reads and writes this very object, so it has to outlive that policy.
    settings::PeerSettings stored;

private Q_SLOTS:
    void init() {
        // Replacing the folder removes the one of the row before with its files, so nothing
        // learned or paired there can be loaded here.
        folder.emplace();
        QVERIFY(folder->isValid());
        // The new folder holds no such file yet, so the row starts with no pairing, choice or
        // lesson.
        stored = settings::PeerSettings(folder->filePath(QStringLiteral("lemora-peers.conf")));
        stored.load();
    }

    void acceptsEveryoneOrTheDestinationAlone_data() {
        QTest::addColumn<AcceptFrom>("acceptFrom");
        QTest::addColumn<bool>("peerIsTheDestination");
        QTest::addColumn<bool>("destinationResolved");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("everyone") << AcceptFrom::Everyone << false << true << true;
        QTest::newRow("the destination") << AcceptFrom::DestinationOnly << true << true << true;
        QTest::newRow("not the destination")
            << AcceptFrom::DestinationOnly << false << true << false;
        // While the destination is looked up, or when it never resolved.
        QTest::newRow("no destination yet")
            << AcceptFrom::DestinationOnly << false << false << false;
        // The link's certificate decides, after the handshake.
        QTest::newRow("paired only") << AcceptFrom::PairedOnly << false << true << true;
    }
    void acceptsEveryoneOrTheDestinationAlone() {
        QFETCH(AcceptFrom, acceptFrom);
        QFETCH(bool, peerIsTheDestination);
        QFETCH(bool, destinationResolved);
        stored.setAcceptFrom(acceptFrom);
        QList<PeerAddress> destination;
        if (destinationResolved)
            destination = {elsewhere};
        if (peerIsTheDestination)
            destination.append(peer);
        QTEST(PeerPolicy(stored).accepts(peer, destination), "accepted");
    }

    // Who is heard and what the destination must show, by how the host, its addresses and the
    // peer's address are paired. "bob" resolves to 192.0.2.7, the peer; the certificate the
    // peer shows is `paired` or `stranger`.
    void pairedHostsAreKnownByTheirCertificate_data() {
        // "raw" is whether plain traffic from the peer's address is taken, "link" whether a peer
        // showing the certificate `shown` is heard, and "pinned" the fingerprint the destination
        // must show, empty when it is not paired. The three are independent: a destination can be
        // pinned while the peer at its address is refused.
        QTest::addColumn<AcceptFrom>("acceptFrom");
        QTest::addColumn<QByteArray>("pairedHost");
        QTest::addColumn<QByteArray>("destinationHost");
        QTest::addColumn<QByteArray>("shown");
        QTest::addColumn<bool>("raw");
        QTest::addColumn<bool>("link");
        QTest::addColumn<QByteArray>("pinned");
        // Hides the optional of the same name: in this table `none` is an empty byte array,
        // meaning no paired host or no pinned fingerprint.
        const QByteArray none;
        QTest::newRow("nothing paired") << AcceptFrom::Everyone << none << QByteArray("bob")
                                        << stranger << true << true << none;
        // A pairing closes the plain way in: "bOB" finds the pairing made for "Bob", so the peer
        // at its address is refused without a link and heard with the right certificate.
        QTest::newRow("the destination paired by name, letter case aside")
            << AcceptFrom::Everyone << QByteArray("Bob") << QByteArray("bOB") << paired << false
            << true << paired;
        // The address matches but the certificate does not, so the link is refused, and the pin
        // stays what was paired.
        QTest::newRow("someone in the paired destination's place")
            << AcceptFrom::Everyone << QByteArray("bob") << QByteArray("bob") << stranger << false
            << false << paired;
        QTest::newRow("the destination's address paired")
            << AcceptFrom::Everyone << QByteArray("192.0.2.7") << QByteArray("bob") << stranger
            << false << false << paired;
        QTest::newRow("a paired peer that is not the destination")
            << AcceptFrom::Everyone << QByteArray("192.0.2.7") << QByteArray("carol") << stranger
            << false << false << none;
        QTest::newRow("a paired certificate from another address")
            << AcceptFrom::PairedOnly << QByteArray("192.0.2.99") << QByteArray("carol") << paired
            << false << true << none;
        QTest::newRow("paired only, an unpaired Lemora")
            << AcceptFrom::PairedOnly << QByteArray("192.0.2.99") << QByteArray("bob") << stranger
            << false << false << none;
        QTest::newRow("paired only, the paired destination")
            << AcceptFrom::PairedOnly << QByteArray("bob") << QByteArray("bob") << paired << false
            << true << paired;
    }
    void pairedHostsAreKnownByTheirCertificate() {
        QFETCH(AcceptFrom, acceptFrom);
        QFETCH(QByteArray, pairedHost);
        QFETCH(QByteArray, destinationHost);
        QFETCH(QByteArray, shown);
        stored.setAcceptFrom(acceptFrom);
        // An empty host means the row has no pairing, so pair() is left out instead of being given
        // an empty name.
        if (!pairedHost.isEmpty())
            QVERIFY(stored.pair(pairedHost, paired));
        const QList<PeerAddress> destination =
            destinationHost == "carol" ? QList<PeerAddress>{elsewhere} : QList<PeerAddress>{peer};
        // Built once and asked again after unpair() below, so the later answers show that the
        // policy looks at the settings anew and keeps no copy of the pairing.
        const PeerPolicy policy(stored);
        QTEST(policy.acceptsRaw(peer, destinationHost, destination), "raw");
        QTEST(policy.hearsLink(peer, shown, destinationHost, destination), "link");
        QTEST(policy.pinnedFingerprint(destinationHost, destination), "pinned");
        // Unpaired, every host is as if none were.
        if (!pairedHost.isEmpty())
            stored.unpair(pairedHost);
        // With the pairing gone, even the certificate that was paired is unknown: it is heard
        // under Everyone like a stranger's, and refused under PairedOnly.
        QCOMPARE(policy.pinnedFingerprint(destinationHost, destination), QByteArray());
        QCOMPARE(policy.hearsLink(peer, shown, destinationHost, destination),
                 acceptFrom != AcceptFrom::PairedOnly);
    }

    // What a text is in is judged once, as it comes, and carried with it; what it teaches
    // stays with the peer's address.
    void aTextCarriesTheCodePageItIsIn_data() {
        // "known" is what the peer had taught before, "codePage" what this one text is judged to
        // be in, and "learned" what is remembered afterwards. The last two can differ.
        QTest::addColumn<std::optional<CodePage>>("known");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<std::optional<CodePage>>("codePage");
        QTest::addColumn<std::optional<CodePage>>("learned");
        const QByteArray japanese("\x93\xfa\x96\x7b\x8c\xea\r\n"); // 日本語 in CP932
        // Fills exactly the bytes the lesson looks at, so whatever is appended lies beyond them:
        // such a text can be judged CP932 and still teach nothing.
        const QByteArray asciiHead(charset::judgedBytes, ' ');
        QTest::newRow("UTF-8 from another copy")
            << none << QStringLiteral("日本語").toUtf8() << none << none;
        QTest::newRow("CP932 teaches CP932") << none << japanese << cp932 << cp932;
        QTest::newRow("Windows-1252 teaches Windows-1252")
            << none << QByteArray("caf\xe9") << windows1252 << windows1252;
        // The peer was taught by a single text here, so one UTF-8 text is enough to forget it. The
        // next table shows that a longer history holds out.
        QTest::newRow("UTF-8 forgets a Windows peer")
            << cp932 << QStringLiteral("café").toUtf8() << none << none;
        // ASCII reads alike in every code page; the peer's own gives the line ends.
        QTest::newRow("ASCII from a known peer is in its code page")
            << cp932 << QByteArray("plain\r\n") << cp932 << cp932;
        QTest::newRow("ASCII from an unknown peer") << none << QByteArray("plain") << none << none;
        // The lesson judges the head only: beyond it, the text itself is judged, once.
        QTest::newRow("CP932 beyond an ASCII head")
            << none << asciiHead + japanese << cp932 << none;
        QTest::newRow("UTF-8 beyond an ASCII head")
            << none << asciiHead + QStringLiteral("日本語").toUtf8() << none << none;
        QTest::newRow("Windows-1252 beyond an ASCII head from a known peer")
            << windows1252 << asciiHead + "caf\xe9" << windows1252 << windows1252;
    }
    void aTextCarriesTheCodePageItIsIn() {
        QFETCH(std::optional<CodePage>, known);
        QFETCH(QByteArray, text);
        // Sets the history up through the settings, under the same address text that receive()
        // learns by. With `none` the peer stays unknown.
        stored.learn(peer.toString(), known);
        PeerPolicy policy(stored);
        const core::ReceivedText received = policy.receive(text, peer);
        // The bytes are handed on unconverted; the code page travels beside them.
        QCOMPARE(received.bytes, text);
        QTEST(received.codePage, "codePage");
        QTEST(stored.learnedCodePage(peer.toString()), "learned");
        QCOMPARE(stored.learnedCodePage(elsewhere.toString()), none);
    }

    // A part that came before its whole: judged with what the peer's texts taught before, a
    // character its end cuts is no evidence, and the whole then teaches in the part's place.
    // One text never turns a peer that three taught.
    void aPeerLearnsFromWholeTexts_data() {
        // The expected counts follow one pattern: a text that agrees adds one, and one that
        // disagrees halves the count, rounding down. So 3 becomes 4 or 1, 8 becomes 4, and 1
        // becomes 0, where the code page is forgotten.
        QTest::addColumn<int>("taught"); // CP932 texts before
        QTest::addColumn<QByteArray>("part");
        QTest::addColumn<QByteArray>("whole");
        QTest::addColumn<std::optional<CodePage>>("partIn");
        QTest::addColumn<std::optional<CodePage>>("wholeIn");
        QTest::addColumn<std::optional<CodePage>>("learned");
        QTest::addColumn<int>("taughtAfter");
        // The first three bytes are 82 A0 82: one whole character and the lead byte of the next,
        // which has no second byte yet.
        const QByteArray japanese("\x82\xa0\x82\xa2\x93\xfa\x96\x7b"); // あい日本 in CP932
        // Three bytes a character, so the first five are one character and two bytes of the next.
        const QByteArray utf8 = QStringLiteral("日本語").toUtf8();
        QTest::newRow("CP932 cut after a lead byte")
            << 3 << japanese.left(3) << japanese << cp932 << cp932 << cp932 << 4;
        QTest::newRow("CP932 cut after a lead byte, a first text")
            << 0 << japanese.left(3) << japanese << cp932 << cp932 << cp932 << 1;
        QTest::newRow("UTF-8 cut inside a character, a first text")
            << 0 << utf8.left(5) << utf8 << none << none << none << 0;
        QTest::newRow("UTF-8 from a peer that three texts taught CP932")
            << 3 << utf8.left(5) << utf8 << none << none << cp932 << 1;
        QTest::newRow("UTF-8 from a peer that one text taught CP932")
            << 1 << utf8.left(5) << utf8 << none << none << none << 0;
        // The bytes E3 6F are one double-byte character in CP932, but "ão" in Windows-1252.
        // Against three earlier texts the Windows-1252 reading wins, for the part and the whole
        // alike.
        QTest::newRow("Windows-1252 from a peer that three texts taught CP932")
            << 3 << QByteArray("S\xe3o Paulo") << QByteArray("S\xe3o Paulo, \xbd pinte")
            << windows1252 << windows1252 << cp932 << 1;
        // The part reads as CP932 would (S縊 Paulo): a long history outweighs one letter. The
        // whole holds more.
        QTest::newRow("Windows-1252 from a peer that eight texts taught CP932")
            << 8 << QByteArray("S\xe3o Paulo") << QByteArray("S\xe3o Paulo, \xbd pinte \xe0 la")
            << cp932 << windows1252 << cp932 << 4;
    }
    void aPeerLearnsFromWholeTexts() {
        QFETCH(int, taught);
        QFETCH(QByteArray, part);
        QFETCH(QByteArray, whole);
        QFETCH(std::optional<CodePage>, learned);
        QFETCH(int, taughtAfter);
        // Each call counts as one more CP932 text, so the history starts at `taught`.
        for (int i = 0; i < taught; ++i)
            stored.learn(peer.toString(), cp932);
        PeerPolicy policy(stored);
        QTEST(policy.receive(part, peer).codePage, "partIn");
        // The flag says this text replaces the part just received. Counted as two texts, the first
        // row would end at 5 instead of 4, and the peer taught three times would fall from 3
        // through 1 to 0.
        QTEST(policy.receive(whole, peer, true).codePage, "wholeIn");
        QCOMPARE(stored.history(peer.toString()).codePage, learned);
        QCOMPARE(stored.history(peer.toString()).texts, taughtAfter);
        // The count is kept in the file.
        QVERIFY(stored.flush());
        // A second object on the same path has nothing in memory, so the count it gives can come
        // only from what flush() wrote.
        settings::PeerSettings again(stored.path());
        again.load();
        QCOMPARE(again.history(peer.toString()).texts, taughtAfter);
    }

    // The question below is always about "windows-pc"; "host" is the name the choice is stored
    // under. A choice for another name leaves the learned code page in force.
    void aDestinationTakesTheChosenOrTheLearnedCodePage_data() {
        QTest::addColumn<SendCodePage>("chosen");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<std::optional<CodePage>>("codePage");
        QTest::newRow("automatic: learned of one of its addresses")
            << SendCodePage::Automatic << QByteArray("windows-pc") << cp932;
        QTest::newRow("chosen UTF-8 over what was learned")
            << SendCodePage::Utf8 << QByteArray("windows-pc") << none;
        QTest::newRow("chosen Windows-1252")
            << SendCodePage::Windows1252 << QByteArray("windows-pc") << windows1252;
        QTest::newRow("chosen for the host in other letter case")
            << SendCodePage::Windows1252 << QByteArray("Windows-PC") << windows1252;
        QTest::newRow("chosen for another host")
            << SendCodePage::Windows1252 << QByteArray("other") << cp932;
    }
    void aDestinationTakesTheChosenOrTheLearnedCodePage() {
        QFETCH(SendCodePage, chosen);
        QFETCH(QByteArray, host);
        stored.learn(peer.toString(), cp932);
        stored.setSendCodePage(host, chosen);
        PeerPolicy policy(stored);
        // The lesson sits with the second address, so the automatic row needs the search to go
        // past the first. A chosen UTF-8 gives no code page although CP932 was learned.
        QTEST(policy.codePageFor("windows-pc", {elsewhere, peer}), "codePage");
        // Nothing was chosen for this name nor learned of its address, so the text would go as
        // UTF-8.
        QCOMPARE(policy.codePageFor("elsewhere", {elsewhere}), none);
    }

    void aTextGoesInTheDestinationsCodePageWithItsLineEnds() {
        stored.learn(peer.toString(), cp932);
        PeerPolicy policy(stored);
        const QByteArray text = QStringLiteral("日本語\n").toUtf8();
        // Ten bytes of UTF-8 become eight: three double-byte characters, and the single line feed
        // turned into a carriage return and line feed.
        QCOMPARE(policy.textFor(text, "windows-pc", {peer}).bytes,
                 QByteArray("\x93\xfa\x96\x7b\x8c\xea\r\n"));
        // A destination with no known code page gets the very same bytes, the bare line feed
        // included.
        QCOMPARE(policy.textFor(text, "another-copy", {elsewhere}).bytes, text);
    }
};

// Runs with a core application alone, so no display is needed.
QTEST_GUILESS_MAIN(TestPeerPolicy)
#include "tst_peerpolicy.moc"
