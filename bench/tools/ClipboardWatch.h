#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

// A small X client that sees each new owner of the CLIPBOARD selection through XFixes and
// can read the owner's text, whole, also when the owner hands it over in INCR pieces.
class ClipboardWatch {
public:
    // Connects to $DISPLAY and subscribes; throws std::runtime_error when it cannot.
    explicit ClipboardWatch(const std::string& target);
    ~ClipboardWatch();
    ClipboardWatch(const ClipboardWatch&) = delete;
    ClipboardWatch& operator=(const ClipboardWatch&) = delete;

    // Blocks until another client has taken the clipboard. False when the server went away.
    bool waitForNewOwner();
    // The same, then passes over the owner changes that have come in meanwhile: what is read
    // next is the newest owner's text.
    bool waitForLatestOwner();

    // Asks the current owner for the text and waits for all of it. Empty on a refusal, an
    // X error or when the owner stops answering within `timeout`.
    std::optional<std::string> readText(std::chrono::milliseconds timeout);

private:
    using Clock = std::chrono::steady_clock;

    xcb_atom_t internAtom(const char* name);
    // The next event, taken from the stash first; nullptr on timeout or a lost connection.
    xcb_generic_event_t* nextEvent(Clock::time_point deadline);
    xcb_generic_event_t* nextNewEvent(Clock::time_point deadline);
    bool isOwnerChange(const xcb_generic_event_t* event) const;
    bool waitForPropertyValue(Clock::time_point deadline);
    // The whole value of our property, read in pieces; nullopt on an X error.
    std::optional<std::string> takeProperty(xcb_atom_t* type);

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_window = 0;
    uint8_t m_xfixesEvent = 0;
    xcb_atom_t m_clipboard = 0;
    xcb_atom_t m_target = 0;
    xcb_atom_t m_property = 0;
    xcb_atom_t m_incr = 0;
    // Owner changes that came in while a text was being read; they are handed out next.
    std::deque<xcb_generic_event_t*> m_stash;
};
