#pragma once
// Keeps the screen awake while a transfer runs: asks the desktop not to
// blank, dim, lock or power down the screen for want of input (the user's
// hands hold the controller against the screen, not the mouse).
//
// The ways desktops differ in: the X server's own saver and power saving
// (the X Screen Saver extension's suspend), xscreensaver (told every 10 s to
// stay off, as its own command does), the session's
// org.freedesktop.ScreenSaver service and MATE's org.mate.ScreenSaver, and,
// where the session's service is missing, the desktop portal's Inhibit.
// Whatever is not there is skipped without a word. The D-Bus calls are
// asynchronous: nothing waits on the GUI thread. GUI thread only.

#include <memory>
#include <string>

class ScreenAwake {
public:
    // `application` and `reason` go with the request, for the desktop to show.
    ScreenAwake(std::string application, std::string reason);
    // Releases a request still held.
    ~ScreenAwake();

    ScreenAwake(const ScreenAwake&) = delete;
    ScreenAwake& operator=(const ScreenAwake&) = delete;

    // Asks for the screen to stay awake; nothing more while already held.
    void Hold();
    // Gives the request back; an answer still on its way is given back as
    // soon as it arrives.
    void Release();
    bool IsHeld() const { return m_held; }

    // The D-Bus side of one Hold, shared with the calls still under way.
    struct Request;

private:
    std::string m_application;
    std::string m_reason;
    bool m_held = false;
    bool m_xSuspended = false;
    unsigned m_xScreenSaverTimer = 0;  // the GLib source telling xscreensaver
    std::shared_ptr<Request> m_request;
};
