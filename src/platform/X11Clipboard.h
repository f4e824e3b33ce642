#pragma once

#include "Clipboard.h"
#include "ServedText.h"
#include "x11/XcbPointer.h"

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QTimer>

#include <xcb/xcb.h>

#include <array>
#include <optional>
#include <vector>

namespace platform {

// The CLIPBOARD selection of an X11 display, over the application's own connection and a
// window of this object's own. A read converts the selection and takes the text from the
// events that answer, in INCR pieces when large; the toolkit's clipboard would wait for them
// inside the call. A write takes the selection and answers other programs' requests from the
// bytes held: the UTF-8 types as ServedText decodes them, STRING in Latin-1 as the ICCCM
// defines it, TEXT as STRING where Latin-1 holds the whole text and as UTF8_STRING where it does
// not, text/plain with the bytes unchanged. A request stamped before the take is refused. At the
// end the text held is handed to a clipboard manager (the freedesktop SAVE_TARGETS protocol).
// Its members live in one file per subject: X11Clipboard.cpp (the window and its events),
// X11ClipboardReading.cpp and X11ClipboardOwning.cpp.
class X11Clipboard : public Clipboard, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // How long the program waits at its end for a clipboard manager to take the text.
    static constexpr int handOverBoundMs = 5000;
    // A manager that has asked for nothing this long after it was asked to save has not
    // started, and never will: some own CLIPBOARD_MANAGER but do not speak SAVE_TARGETS.
    static constexpr int handOverStartMs = 500;
    // The most a read may take in all, however steadily its owner trickles pieces: a large text
    // comes in well under it, and an owner that never ends holds up no press for longer.
    static constexpr int readTimeBoundMs = 2 * silenceBoundMs;
    // One MULTIPLE request converts at most this many pairs and this many bytes in all; the
    // pairs past either are refused, so that one request cannot hold the program for long.
    static constexpr int multiplePairLimit = 64;
    static constexpr qsizetype multipleByteLimit = 64 * 1024 * 1024;
    // Requests past this many wait for no text: those held are answered first.
    static constexpr std::size_t heldRequestLimit = 256;

    // The connection must be the application's own, since only its events pass the filter,
    // and the object must not outlive it.
    explicit X11Clipboard(xcb_connection_t* connection, QObject* parent = nullptr);
    ~X11Clipboard() override;

    bool requestText() override;
    bool isReading() const override { return m_read.has_value(); }
    QString description() const override { return QStringLiteral("the X11 CLIPBOARD selection"); }
    using Clipboard::setText;
    [[nodiscard]] bool setText(const QByteArray& text,
                               std::optional<charset::CodePage> codePage) override;
    void handOver() override;
    void holdReaders() override;
    void answerReaders() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Atoms {
        xcb_atom_t clipboard;
        xcb_atom_t targets;
        xcb_atom_t timestamp;
        xcb_atom_t multiple;
        xcb_atom_t atomPair;
        xcb_atom_t incr;
        xcb_atom_t utf8String;
        xcb_atom_t text;
        xcb_atom_t compoundText;
        xcb_atom_t plainText;
        xcb_atom_t plainTextUtf8;
        xcb_atom_t clipboardManager;
        xcb_atom_t saveTargets;
        // Where the targets the manager is to save are named.
        xcb_atom_t saveTargetsList;
        // Where the time of a take is learnt.
        xcb_atom_t takeTime;
        // Where answers to reads arrive, one after the other, so that the late answer to a read
        // given up is not taken for the answer to the next.
        std::array<xcb_atom_t, 4> answers;
    };

    struct Read {
        // Spelt out: clang 14 cannot tell an implicit one, nor a defaulted one, of a nested
        // class inside the class.
        Read() {} // NOLINT(modernize-use-equals-default)
        // The clipboard's owner when the read began.
        xcb_window_t owner = XCB_NONE;
        xcb_atom_t property = XCB_NONE;
        std::size_t target = 0;
        bool incremental = false;
        xcb_atom_t type = XCB_NONE;
        QByteArray gathered;
    };

    // A text handed to another program in INCR pieces, each written once it took the one before.
    struct Transfer {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t type;
        QByteArray bytes;
        qsizetype written = 0;
        uint32_t requestorEventMask;
        QElapsedTimer quiet;
    };

    static Atoms internAtoms(xcb_connection_t* connection);
    std::array<xcb_atom_t, 5> readTargets() const;

    // Reading.
    xcb_window_t clipboardOwner() const;
    void dropRead();
    void convert();
    void convertToNextTarget();
    bool isText(xcb_atom_t type) const;
    void selectionNotified(const xcb_selection_notify_event_t& notify);
    void answerPieceArrived();
    x11::XcbPointer<xcb_get_property_reply_t> takeAnswer(qsizetype bound);
    void readSilent();
    void finishRead(std::optional<QByteArray> bytes, xcb_atom_t type = XCB_NONE);

    // Owning.
    void selectionCleared();
    void answerRequest(const xcb_selection_request_event_t& request);
    bool convertMultiple(xcb_window_t requestor, xcb_atom_t property);
    bool convertTo(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property);
    // A text target's type and the bytes written for it; none for the other targets.
    struct Form {
        xcb_atom_t type;
        const QByteArray* bytes;
    };
    std::optional<Form> formFor(xcb_atom_t target);
    // The bytes a conversion to the target writes.
    qsizetype costOf(xcb_atom_t target);
    bool write(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
               const QByteArray& bytes);
    bool startTransfer(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
                       const QByteArray& bytes);
    void requestorTookPiece(const xcb_property_notify_event_t& change);
    void endTransfer(std::vector<Transfer>::iterator transfer);
    void dropSilentTransfers();
    bool isBeforeTake(xcb_timestamp_t time) const;
    bool mustWait(const xcb_selection_request_event_t& request) const;
    void endHandOver();

    void changeProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint8_t format,
                        uint32_t length, const void* data);

    xcb_connection_t* m_connection;
    Atoms m_atoms;
    xcb_window_t m_window;
    // The most a property written at once may hold; larger texts go in INCR pieces of this.
    qsizetype m_piece;

    std::optional<Read> m_read;
    unsigned m_reads = 0;
    QTimer m_readSilence;
    QTimer m_readTime;

    bool m_owned = false;
    xcb_timestamp_t m_takenAt = XCB_CURRENT_TIME;
    ServedText m_served;
    bool m_handingOver = false;
    QTimer m_handOver;
    QTimer m_handOverStart;
    std::vector<Transfer> m_transfers;
    QTimer m_transferSweep;
    // Requests for a text that may still grow, answered once it is settled.
    bool m_holding = false;
    std::vector<xcb_selection_request_event_t> m_held;
    QTimer m_holdBound;
};

} // namespace platform
