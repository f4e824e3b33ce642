#pragma once

#include "PeerChoices.h"
#include "ReceivedHistory.h"
#include "ReceivedText.h"
#include "platform/Clipboard.h"
#include "platform/ErrorBox.h"
#include "platform/GlobalShortcut.h"
#include "transfer/ListeningSocket.h"
#include "transfer/PeerAddress.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <memory>
#include <optional>

class QSslSocket;

namespace transfer {
class Listener;
class OutgoingConnection;
} // namespace transfer

namespace core {

class ArrivalNotices;
class HeldBudget;
class LinkPort;
class OnceSender;
class Pairing;
class PeerPolicy;
class RouteMemory;
class Sender;

// What the tray's picture tells of the latest event: ready, a text sent, a text received,
// the received text taken into the clipboard.
enum class Status { Ready, Sent, Received, Taken };

// How texts go to the destination now: the raw wire, the link to another Lemora, or the link
// alone to a paired one.
enum class DestinationWay { Raw, Link, Paired };

// The program's decisions, with no widget in them: what a shortcut press, a tray press, a
// peer's text and a new destination do; the last received text and its code page; what is
// learned of peers and whose texts are taken. It owns the connections, the clipboard and the
// shortcut. The window binds its fields, check boxes and tray to it and shows what it reports.
class Program : public QObject {
    Q_OBJECT
public:
    // The parts that differ by desktop; empty ones are the desktop's own (tests pass fakes).
    struct Parts {
        std::unique_ptr<platform::GlobalShortcut> shortcut;
        std::unique_ptr<platform::Clipboard> clipboard;
    };

    explicit Program(Parts parts = {}, QObject* parent = nullptr);
    ~Program() override;

    transfer::OutgoingConnection& connection() { return *m_connection; }
    transfer::Listener& listener() { return *m_listener; }
    LinkPort& link() { return *m_link; }
    platform::Clipboard& clipboard() { return *m_clipboard; }
    platform::GlobalShortcut& shortcut() { return *m_shortcut; }
    const ReceivedText& lastReceived() const { return m_lastReceived; }
    // The latest received texts, newest first, for the tray's 受信履歴.
    const ReceivedHistory& history() const { return m_history; }
    // Puts one of them into the clipboard, as a press on the tray icon puts the last one.
    void takeFromHistory(int index);
    // What tells of received texts while 受信したら通知する is on.
    ArrivalNotices& notices() { return *m_notices; }

    // The options, as their check boxes stand: 受信時, 送信時 and 文字列の前後の空白取り除く.
    void setReceiveIntoClipboard(bool on) { m_receiveIntoClipboard = on; }
    void setSendWithShortcut(bool on);
    void setTrim(bool on) { m_trim = on; }

    // None until the first is set.
    std::optional<Status> status() const { return m_status; }
    // Also while the tray shows nothing: the picture appears at the next hiding.
    void setStatus(Status status);

    // A socket made for the listener before anything else, so that peers are taken into the
    // system's queue while the program starts: openListener() adopts it, and shows its error
    // there, at the listener's place in start-up.
    void adoptListeningSocket(transfer::ListeningSocket socket);
    // Start-up is over, whether or not every step was taken: a socket made early for a step
    // that never came is closed, since a step that fails skips the later ones for the run.
    void endStartUp();

    // The steps of start-up, in this order. A step that fails throws StepError.
    // Never fails: a damaged file gives the defaults.
    void loadPeerSettings();
    void setDestination(const QByteArray& host);
    void openConnection();
    void openListener();
    // From here until releaseShortcut(), the shortcut is held exactly while 送信時 is on.
    void holdShortcut();
    // Once the window is painted, since reading the identity takes milliseconds: the link
    // port, in the folder of the settings files. Never fails; from here on the link is
    // closed and opened again with the listener.
    void openLink();

    // The steps of shutdown. Until holdShortcut() again, the key stays released whatever the
    // option says.
    void releaseShortcut();
    bool holdsShortcut() const { return m_shortcutFollowsOption; }
    void closeConnection();
    void closeListener();
    // Writes what peers taught that waits for the file; a failure passes silently, as every
    // write of that file does.
    void flushPeerSettings();
    // Whether the connection is connected or on its way, and whether the listener listens:
    // what a failed close opens again.
    bool isConnectionOpen() const;
    bool isListening() const;
    // The close sequence has succeeded: nothing is sent and no destination is taken any more
    // while the clipboard is handed over, until the program ends.
    void endSession() { m_sessionEnded = true; }

    // Asks for the clipboard's plain text and sends it once the clipboard's owner has answered:
    // what 送信 does. A press while an earlier answer is still awaited is dropped.
    void sendClipboard();
    void shortcutPressed();
    // The tray's 送信先: the clipboard's text to this host once; the destination stays.
    void sendClipboardTo(const QByteArray& host);
    // The hosts used in the host field, the latest first: the one typed and the one it
    // replaced.
    const QList<QByteArray>& recentDestinations() const { return m_peerSettings->recentHosts(); }
    // The user left the host field holding this host.
    void destinationLeft(const QByteArray& host);
    void trayLeftPressed();
    // Before the tray menu opens.
    void trayRightPressed();

    // Pairing (ペアリング in 詳細設定): with the destination, as the host field holds it, at the
    // first address it resolved to; a peer's requests come to the same object.
    Pairing& pairing() { return *m_pairing; }
    void pairWithDestination();
    // The hosts paired with, as typed or as the dotted address a pairing came from, the one
    // paired longest ago first.
    QList<QByteArray> pairedHosts() const;
    // Whether the destination is paired: its texts go by the link alone, to its certificate.
    bool isDestinationPaired() const;
    // Forgets the pairing: the host is as any other from now on.
    void unpair(const QByteArray& host);
    DestinationWay destinationWay() const;

    PeerChoices peerChoices(const QByteArray& host) const;
    // Whether the user asked for the desktop's notices.
    bool notifies() const;
    // 詳細設定's OK: the send choice is for that host, whatever the field holds by then.
    void choosePeers(const QByteArray& host, const PeerChoices& choices);

Q_SIGNALS:
    void statusChanged(core::Status status);
    void historyChanged();
    void recentDestinationsChanged();
    // A pairing was kept or forgotten.
    void pairingsChanged();
    // A text went to a peer, with this many of its characters turned into '?' since the
    // peer's code page cannot hold them: at every text, so zero tells that the latest lost
    // none.
    void textSent(qsizetype replaced);
    // destinationWay() may tell otherwise now.
    void destinationWayChanged();
    // A failure to show in the error box; `kind` tells which repeat quickly.
    void errorToShow(const QByteArray& message, platform::ErrorBox::Kind kind);

private:
    void connectParts();
    // Runs a handler that Qt called: what it raises is reported, and never unwinds through Qt.
    template <class Handler>
    void guarded(Handler&& handler) noexcept;

    void textReceived(const QByteArray& text, transfer::PeerAddress from);
    void linkTextReceived(const QByteArray& text, transfer::PeerAddress from);
    void arrived(ReceivedText text, transfer::PeerAddress from);
    void textExtended(const QByteArray& text, transfer::PeerAddress from);
    void textSettling(transfer::PeerAddress from);
    void textSettled(transfer::PeerAddress from);
    void putLastReceivedIntoClipboard();
    // Without the controls a terminal acts on, unless the user keeps them.
    ReceivedText safeToPaste(ReceivedText text) const;
    QString senderName(transfer::PeerAddress from) const;
    void tellOfArrival(const QString& sender);
    // `settling`: the text is the rest of the one whose readers wait, and they go on waiting.
    void putIntoClipboard(const ReceivedText& text, bool settling = false);
    void clipboardTextRead(const QByteArray& text);
    void keptTextDropped();
    void lookUpDestinationAgain();
    void pairingOffered(QSslSocket* socket);

    transfer::OutgoingConnection* m_connection;
    transfer::Listener* m_listener;
    LinkPort* m_link;
    HeldBudget* m_heldBudget;
    // Where the identity is kept: beside the settings files, whose folder may be made first.
    QString m_settingsFolder;
    bool m_makeSettingsFolder = false;
    bool m_linkWanted = false;
    std::unique_ptr<platform::GlobalShortcut> m_shortcut;
    std::unique_ptr<platform::Clipboard> m_clipboard;
    std::unique_ptr<settings::PeerSettings> m_peerSettings;
    std::unique_ptr<PeerPolicy> m_peers;
    // What was found of each address sent to, for the destination's sender and 送信先's.
    std::unique_ptr<RouteMemory> m_routes;
    Sender* m_sender;
    OnceSender* m_onceSender;
    // Where the clipboard's next answer goes, when not to the destination.
    std::optional<QByteArray> m_nextReadFor;
    ArrivalNotices* m_notices;
    Pairing* m_pairing;

    std::optional<Status> m_status;
    // A refused peer has the destination's name looked up again, this far apart at most.
    static constexpr qint64 lookUpAgainIntervalMs = 5000;
    QElapsedTimer m_destinationLookedUpAgain;
    std::optional<transfer::ListeningSocket> m_earlySocket;
    bool m_receiveIntoClipboard = false;
    // The peer whose text in the clipboard may still grow, its readers waiting.
    std::optional<transfer::PeerAddress> m_settlingFrom;
    bool m_sendWithShortcut = false;
    bool m_trim = false;
    bool m_shortcutFollowsOption = false;
    bool m_sessionEnded = false;
    // A press is opening the connection anew: the text it reads replaces the one kept before.
    bool m_keptTextReplaced = false;
    // Empty at start.
    ReceivedText m_lastReceived;
    ReceivedHistory m_history;
};

} // namespace core
