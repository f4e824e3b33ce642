#include "Program.h"

#include "ArrivalNotices.h"
#include "HeldBudget.h"
#include "LinkPort.h"
#include "OnceSender.h"
#include "Pairing.h"
#include "PeerPolicy.h"
#include "RouteMemory.h"
#include "Sender.h"
#include "ShownText.h"
#include "StepError.h"
#include "charset/PasteSafety.h"
#include "charset/PastedText.h"
#include "platform/Clipboard.h"
#include "platform/GlobalShortcut.h"
#include "settings/PeerSettings.h"
#include "settings/SettingsFile.h"
#include "transfer/Listener.h"
#include "transfer/OutgoingConnection.h"
#include "transfer/Trim.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHostAddress>
#include <QScopeGuard>
#include <QSslSocket>

using platform::ErrorBox;
using transfer::OutgoingConnection;
using transfer::PeerAddress;
using transfer::SocketError;

namespace core {

Program::Program(Parts parts, QObject* parent)
    : QObject(parent)
    , m_connection(new OutgoingConnection(this))
    , m_listener(new transfer::Listener(this))
    , m_link(new LinkPort(this))
    , m_heldBudget(new HeldBudget(*m_listener, *m_link, this))
    , m_shortcut(parts.shortcut ? std::move(parts.shortcut)
                                : platform::createGlobalShortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_C))
    , m_clipboard(parts.clipboard ? std::move(parts.clipboard) : platform::createClipboard())
    , m_peerSettings(std::make_unique<settings::PeerSettings>())
    , m_peers(std::make_unique<PeerPolicy>(*m_peerSettings))
    , m_routes(std::make_unique<RouteMemory>())
    , m_sender(new Sender(*m_connection, *m_peers, *m_routes, this))
    , m_onceSender(new OnceSender(*m_peers, *m_routes, this))
    , m_notices(new ArrivalNotices(this))
    , m_pairing(new Pairing(*m_peerSettings, this)) {
    m_connection->setHost(QByteArrayLiteral("localhost"));
    connectParts();
}

Program::~Program() = default;

template <class Handler>
void Program::guarded(Handler&& handler) noexcept {
    try {
        handler();
    } catch (const std::exception& error) {
        Q_EMIT errorToShow(QByteArray(error.what()), ErrorBox::Kind::Single);
    } catch (...) {
        Q_EMIT errorToShow(QByteArrayLiteral("Unknown exception"), ErrorBox::Kind::Single);
    }
}

void Program::connectParts() {
    connect(m_shortcut.get(), &platform::GlobalShortcut::activated, this,
            [this] { guarded([this] { shortcutPressed(); }); });
    connect(m_clipboard.get(), &platform::Clipboard::textRead, this,
            [this](const QByteArray& text) { guarded([&] { clipboardTextRead(text); }); });
    connect(m_clipboard.get(), &platform::Clipboard::noText, this,
            [this] { setStatus(Status::Ready); });

    // A failed connection has closed itself; the failure is silent.
    connect(m_connection, &OutgoingConnection::connectRejected, this,
            [this](const SocketError& error) {
                Q_EMIT errorToShow(error.message(), ErrorBox::Kind::Single);
            });
    connect(m_sender, &Sender::keptTextDropped, this, [this] { keptTextDropped(); });
    connect(m_sender, &Sender::textWritten, this, &Program::textSent);
    connect(m_onceSender, &OnceSender::textWritten, this, &Program::textSent);
    // The user's own send met a paired host's changed certificate: told as a failed send is.
    const auto refused = [this](const QByteArray& message) {
        Q_EMIT errorToShow(message, ErrorBox::Kind::Link);
    };
    connect(m_sender, &Sender::linkRefused, this, refused);
    connect(m_onceSender, &OnceSender::linkRefused, this, refused);
    connect(m_sender, &Sender::wayChanged, this, &Program::destinationWayChanged);
    connect(m_link, &LinkPort::opened, this, [this] {
        if (const auto& identity = m_link->identity()) {
            m_sender->setIdentity(*identity);
            m_onceSender->setIdentity(*identity);
        }
    });
    connect(m_onceSender, &OnceSender::textDropped, this, [this] {
        if (m_status == Status::Sent)
            setStatus(Status::Ready);
    });
    // The listener's filter decides at accept; peers taken before the destination changed are
    // judged again as it does.
    connect(m_connection, &OutgoingConnection::resolved, this, [this] {
        m_listener->releaseRefused();
        m_link->releaseRefused();
    });
    connect(m_listener, &transfer::Listener::textReceived, this,
            [this](const QByteArray& text, PeerAddress from) {
                guarded([&] { textReceived(text, from); });
            });
    connect(m_listener, &transfer::Listener::textExtended, this,
            [this](const QByteArray& text, PeerAddress from) {
                guarded([&] { textExtended(text, from); });
            });
    connect(m_listener, &transfer::Listener::textSettling, this,
            [this](PeerAddress from) { textSettling(from); });
    connect(m_listener, &transfer::Listener::textSettled, this,
            [this](PeerAddress from) { textSettled(from); });
    const auto accepts = [this](PeerAddress from) {
        const bool taken = m_peers->accepts(from, m_connection->addresses());
        if (!taken)
            lookUpDestinationAgain();
        return taken;
    };
    // A raw peer is taken as a link's would be, unless only the paired are heard or the
    // address is a paired host's, which speaks the link alone; a link's peer is heard once its
    // certificate is known.
    m_listener->setAcceptFilter([this, accepts](PeerAddress from) {
        return accepts(from) &&
               m_peers->acceptsRaw(from, m_connection->host(), m_connection->addresses());
    });
    m_link->setAcceptFilter(accepts);
    m_link->setPeerFilter([this](PeerAddress from, const QByteArray& fingerprint) {
        return m_peers->hearsLink(from, fingerprint, m_connection->host(),
                                  m_connection->addresses());
    });
    m_link->setPairingHandler([this](QSslSocket* socket) { pairingOffered(socket); });
    connect(m_link, &LinkPort::opened, this, [this] {
        m_pairing->setIdentity(m_link->identity() ? &*m_link->identity() : nullptr);
    });
    connect(m_pairing, &Pairing::finished, this, [this](Pairing::Result result) {
        if (result != Pairing::Result::Paired)
            return;
        // A host paired now speaks the link alone: what it has open raw is closed, and the
        // destination's connection is made anew to go by the link, to its certificate.
        m_listener->releaseRefused();
        m_link->releaseRefused();
        if (isDestinationPaired() && isConnectionOpen()) {
            m_sender->close();
            openConnection();
        }
        Q_EMIT pairingsChanged();
    });
    connect(m_link, &LinkPort::textReceived, this,
            [this](const QByteArray& text, PeerAddress from) {
                guarded([&] { linkTextReceived(text, from); });
            });
    // A failure peers cannot cause (a shortage passes silently); it comes again at every retry:
    // one box at a time.
    connect(m_listener, &transfer::Listener::acceptFailed, this, [this](const SocketError& error) {
        Q_EMIT errorToShow(error.message(), ErrorBox::Kind::Accept);
    });
}

// The destination's name may stand for another address by now: the refused peer may be the
// destination itself. Its next connection is taken once the name says so. However often
// refused peers come, the name server is asked once in a while at most.
void Program::lookUpDestinationAgain() {
    if (m_destinationLookedUpAgain.isValid() &&
        m_destinationLookedUpAgain.elapsed() < lookUpAgainIntervalMs)
        return;
    m_destinationLookedUpAgain.start();
    m_connection->lookUpAgain();
}

void Program::setStatus(Status status) {
    m_status = status;
    Q_EMIT statusChanged(status);
}

// Start-up and shutdown steps.

void Program::loadPeerSettings() {
    const settings::SettingsFile file =
        settings::SettingsFile::locate(QCoreApplication::applicationFilePath());
    m_settingsFolder = QFileInfo(file.path()).path();
    m_makeSettingsFolder = file.folder() == settings::SettingsFile::Folder::MadeOnWrite;
    *m_peerSettings = settings::PeerSettings::beside(file.path(), m_makeSettingsFolder);
    m_peerSettings->load();
    Q_EMIT recentDestinationsChanged();
}

void Program::setDestination(const QByteArray& host) {
    m_connection->setHost(host);
    // A new host has no addresses until it resolves: its peers are not known yet.
    m_listener->releaseRefused();
    m_link->releaseRefused();
}

void Program::openConnection() {
    m_sender->open();
}

void Program::adoptListeningSocket(transfer::ListeningSocket socket) {
    m_earlySocket.emplace(std::move(socket));
}

void Program::endStartUp() {
    m_earlySocket.reset();
}

void Program::openListener() {
    std::optional<SocketError> error;
    if (m_earlySocket) {
        error = m_listener->listen(std::move(*m_earlySocket));
        m_earlySocket.reset();
    } else {
        error = m_listener->listen();
    }
    if (error)
        throw StepError(error->message());
    if (m_linkWanted)
        m_link->open(m_settingsFolder, m_makeSettingsFolder);
    // The link's descriptors are the program's own, beside the peers' budget.
    m_listener->recountOwnDescriptors();
}

void Program::openLink() {
    m_linkWanted = true;
    m_link->open(m_settingsFolder, m_makeSettingsFolder);
}

void Program::holdShortcut() {
    m_shortcutFollowsOption = true;
    setSendWithShortcut(m_sendWithShortcut);
}

void Program::releaseShortcut() {
    m_shortcutFollowsOption = false;
    m_shortcut->unregisterShortcut();
}

void Program::closeConnection() {
    m_sender->close();
}

void Program::closeListener() {
    m_listener->close();
    m_link->close();
}

void Program::flushPeerSettings() {
    m_peerSettings->flush();
}

bool Program::isConnectionOpen() const {
    return m_connection->state() != OutgoingConnection::State::Closed;
}

bool Program::isListening() const {
    return m_listener->isListening();
}

// The shortcut is held only while 送信時 is on, so that Ctrl+Shift+C stays the terminals' copy
// key for a user who does not send with it.
void Program::setSendWithShortcut(bool on) {
    m_sendWithShortcut = on;
    if (!m_shortcutFollowsOption)
        return;
    // Where the combination cannot be had, the program goes on without it, silently.
    if (on)
        m_shortcut->registerShortcut();
    else
        m_shortcut->unregisterShortcut();
}

// Sending.

void Program::sendClipboard() {
    // Once the close sequence has succeeded, the program only hands its clipboard over before
    // it ends: nothing is sent any more.
    if (m_sessionEnded)
        return;
    // The connection is opened before the clipboard is looked at, so a press with nothing to
    // send still prepares the next one.
    if (!m_connection->isConnected()) {
        // A text kept by the attempt this opening supersedes gives way to the one read now,
        // whose answer sets the status: it stays sent meanwhile.
        m_keptTextReplaced = true;
        const auto done = qScopeGuard([this] { m_keptTextReplaced = false; });
        openConnection();
    }
    // The answer comes as clipboardTextRead() or noText(). A press while the owner has not
    // answered the one before asks nothing: queued behind it, it would only wait as long.
    if (m_clipboard->requestText())
        m_nextReadFor.reset();
}

void Program::sendClipboardTo(const QByteArray& host) {
    if (m_sessionEnded || host.isEmpty())
        return;
    // The answer goes to the host of the latest request that asked.
    if (m_clipboard->requestText())
        m_nextReadFor = host;
}

void Program::clipboardTextRead(const QByteArray& text) {
    const QByteArray sent = m_trim ? transfer::trimmed(text) : text;
    if (const auto host = std::exchange(m_nextReadFor, std::nullopt)) {
        setStatus(m_onceSender->send(*host, m_connection->port(), sent) || sent.isEmpty()
                      ? Status::Sent
                      : Status::Ready);
        return;
    }
    // A connection that failed while the clipboard was read takes nothing: no sent status for
    // that.
    const bool taken = m_sender->send(sent) || sent.isEmpty();
    setStatus(taken ? Status::Sent : Status::Ready);
}

void Program::shortcutPressed() {
    if (m_sendWithShortcut)
        sendClipboard();
}

void Program::destinationLeft(const QByteArray& host) {
    if (m_sessionEnded)
        return;
    // The host cannot change while connected, so the connection is closed first.
    if (m_connection->isConnected())
        m_sender->close();
    // Both hosts were used in the field: the one left behind stays at hand in 送信先.
    m_peerSettings->useHost(m_connection->host());
    m_peerSettings->useHost(host);
    Q_EMIT recentDestinationsChanged();
    setDestination(host);
    openConnection();
}

// A text that never left must not show as sent; one received since shows as it is.
void Program::keptTextDropped() {
    if (!m_keptTextReplaced && m_status == Status::Sent)
        setStatus(Status::Ready);
}

// Receiving: every text a peer sends becomes the last received text, and with the option on
// goes into the clipboard at once; the peers' failures are silent.

void Program::textReceived(const QByteArray& text, PeerAddress from) {
    arrived(m_peers->receive(text, from), from);
}

// Only another copy of this program speaks the link: its texts are UTF-8 and teach nothing of
// the code page the peer's raw texts are in.
void Program::linkTextReceived(const QByteArray& text, PeerAddress from) {
    arrived({.bytes = text, .codePage = std::nullopt}, from);
}

void Program::arrived(ReceivedText text, PeerAddress from) {
    m_lastReceived = safeToPaste(std::move(text));
    setStatus(Status::Received);
    if (!m_lastReceived.bytes.isEmpty() && m_receiveIntoClipboard)
        putLastReceivedIntoClipboard();
    const QString sender = senderName(from);
    if (!m_lastReceived.bytes.isEmpty()) {
        m_history.add(m_lastReceived, sender, QDateTime::currentDateTime());
        Q_EMIT historyChanged();
    }
    if (m_peerSettings->notifies())
        tellOfArrival(sender);
}

// A text that a peer goes on with a moment later replaces the part received before, wherever
// that went. The status stays as it is: one received status for one text. The clipboard gets
// the whole where it got the part, by the option or by a press on the tray icon meanwhile.
void Program::textExtended(const QByteArray& text, PeerAddress from) {
    m_lastReceived = safeToPaste(m_peers->receive(text, from, true));
    m_history.replaceNewest(m_lastReceived, senderName(from), QDateTime::currentDateTime());
    Q_EMIT historyChanged();
    if (m_receiveIntoClipboard || m_status == Status::Taken)
        putIntoClipboard(m_lastReceived, m_settlingFrom == from);
}

// A peer that pauses within its texts may go on with the one just put into the clipboard: a
// clipboard manager that took it now would keep this part beside the whole. Its readers wait
// until it has settled, a moment after its last bytes.
void Program::textSettling(PeerAddress from) {
    if (!m_receiveIntoClipboard)
        return;
    m_clipboard->holdReaders();
    m_settlingFrom = from;
}

void Program::textSettled(PeerAddress from) {
    if (m_settlingFrom != from)
        return;
    m_settlingFrom.reset();
    m_clipboard->answerReaders();
}

ReceivedText Program::safeToPaste(ReceivedText text) const {
    if (!m_peerSettings->keepsControls())
        text.bytes = charset::withoutTerminalControls(text.bytes, text.codePage).bytes;
    return text;
}

// The host the user typed, where the text came from one of its addresses.
QString Program::senderName(PeerAddress from) const {
    const QString address = from.toString();
    return m_connection->addresses().contains(from)
               ? QStringLiteral("%1 (%2)").arg(QString::fromUtf8(m_connection->host()), address)
               : address;
}

void Program::tellOfArrival(const QString& sender) {
    m_notices->add({.sender = sender,
                    .size = m_lastReceived.bytes.size(),
                    .text = utf8Head(m_lastReceived),
                    .offerTake = !m_receiveIntoClipboard});
}

void Program::takeFromHistory(int index) {
    if (index < 0 || index >= m_history.entries().size())
        return;
    setStatus(Status::Taken);
    putIntoClipboard(m_history.entries().at(index).text);
}

void Program::putLastReceivedIntoClipboard() {
    putIntoClipboard(m_lastReceived);
}

void Program::putIntoClipboard(const ReceivedText& text, bool settling) {
    // Those who waited for the text before are given it as it stands, and this one is taken.
    if (m_settlingFrom && !settling) {
        m_settlingFrom.reset();
        m_clipboard->answerReaders();
    }
    // Texts can come faster than the user answers a box: one at a time.
    if (!m_clipboard->setText(text.bytes, text.codePage))
        Q_EMIT errorToShow(QByteArrayLiteral("クリップボードを開くことができません"),
                           ErrorBox::Kind::Clipboard);
}

// The tray.

void Program::trayLeftPressed() {
    if (m_lastReceived.bytes.isEmpty()) {
        setStatus(Status::Ready);
        return;
    }
    setStatus(Status::Taken);
    putLastReceivedIntoClipboard();
}

void Program::trayRightPressed() {
    setStatus(Status::Ready);
    if (!m_connection->isConnected())
        openConnection();
}

// Peers of other kinds.

DestinationWay Program::destinationWay() const {
    if (m_sender->isPaired())
        return DestinationWay::Paired;
    return m_sender->way() == LinkRoute::Way::Link ? DestinationWay::Link : DestinationWay::Raw;
}

bool Program::notifies() const {
    return m_peerSettings->notifies();
}

// Pairing.

void Program::pairWithDestination() {
    const QList<PeerAddress> addresses = m_connection->addresses();
    m_pairing->ask(m_connection->host(),
                   addresses.isEmpty() ? QHostAddress() : QHostAddress(addresses.first().toIPv4()));
}

// What a pairing with the destination keeps is kept for its host as the user typed it;
// another peer's, for its address.
void Program::pairingOffered(QSslSocket* socket) {
    const PeerAddress from(socket->peerAddress().toIPv4Address());
    const QByteArray host = m_connection->addresses().contains(from) ? m_connection->host()
                                                                     : from.toString().toLatin1();
    m_pairing->offered(socket, host, senderName(from));
}

QList<QByteArray> Program::pairedHosts() const {
    QList<QByteArray> hosts;
    for (const settings::Pairing& pairing : m_peerSettings->pairings())
        hosts.append(pairing.host);
    return hosts;
}

bool Program::isDestinationPaired() const {
    return !m_peers->pinnedFingerprint(m_connection->host(), m_connection->addresses()).isEmpty();
}

void Program::unpair(const QByteArray& host) {
    m_peerSettings->unpair(host);
    // With ペアリングした相手だけ, its link is no longer heard.
    m_listener->releaseRefused();
    m_link->releaseRefused();
    Q_EMIT pairingsChanged();
}

PeerChoices Program::peerChoices(const QByteArray& host) const {
    return {.sendCodePage = m_peerSettings->sendCodePage(host),
            .acceptFrom = m_peerSettings->acceptFrom(),
            .safePaste = !m_peerSettings->keepsControls(),
            .notify = m_peerSettings->notifies()};
}

void Program::choosePeers(const QByteArray& host, const PeerChoices& choices) {
    m_peerSettings->setSendCodePage(host, choices.sendCodePage);
    m_peerSettings->setAcceptFrom(choices.acceptFrom);
    m_peerSettings->setKeepControls(!choices.safePaste);
    m_peerSettings->setNotify(choices.notify);
    if (!choices.notify)
        m_notices->clear();
    m_listener->releaseRefused();
    m_link->releaseRefused();
}

} // namespace core
