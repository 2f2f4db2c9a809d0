// The main window as the core sees it. Elements are addressed by their keys
// ("weight", "-connect-", "folder", ...). The real one is Qt Widgets
// (ui/qtwindow.*); tests use a fake.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace qan {

class ChartWindow;

// The event key returned when the wait ended without an event.
inline constexpr const char* timeoutevent = "__TIMEOUT__";
// The event key takeevent returns once the window has been closed.
inline constexpr const char* closedevent = "__CLOSED__";
// The event key of a password typed into the window's password dialog.
inline constexpr const char* passwordevent = "-password-";

struct Event {
    // An element key, a translated menu item text, or timeoutevent.
    std::string key;
    // Current values of the input elements by key: "comport", "-channel-", "folder".
    std::map<std::string, std::string> values;
    // For a button: the label it showed when it was pressed, so that a press
    // is not taken for what the button came to show later. For a chart
    // window's event: the choice (ui/chartwindow.h).
    std::string label;
    // What the password dialog held at its OK; empty for every other event.
    // Never shown, logged or saved.
    std::string secret;
};

class Window {
public:
    virtual ~Window() = default;

    // Waits at most `timeout` for an event. Ends early with timeoutevent as soon
    // as `wake` returns true. Nothing when the window was closed.
    virtual std::optional<Event> read(std::chrono::milliseconds timeout, const std::function<bool()>& wake) = 0;
    // Without waiting, for work that holds up the loop: takes the first
    // queued event whose key `wanted` accepts and leaves the others queued in
    // order. closedevent once the window is closed; nothing when none is queued.
    virtual std::optional<Event> takeevent(const std::function<bool(const std::string&)>& wanted) = 0;

    virtual void settext(const std::string& key, const std::string& text) = 0;
    virtual void setbackground(const std::string& key, const std::string& color) = 0;
    virtual void settextcolor(const std::string& key, const std::string& color) = 0;
    virtual void setdisabled(const std::string& key, bool disabled) = 0;
    // Relabels a button.
    virtual void setlabel(const std::string& key, const std::string& label) = 0;
    // Draws pending changes now, without waiting for the event loop.
    virtual void repaint() = 0;

    // A message popup carrying the window icon.
    virtual void popup(const std::string& text) = 0;
    // A yes/no popup on top of other windows, carrying the window icon; true for "Yes".
    virtual bool askyesno(const std::string& title, const std::string& text) = 0;

    // A modal dialog for a password, above it `text` (whose password it
    // is); returns at once, and the reads go on while it is open. Its OK
    // raises passwordevent carrying what was typed; Cancel raises nothing.
    virtual void askpassword(const std::string& title, const std::string& text) = 0;

    // The "Chart and statistics" window, made hidden at the first call; none
    // where there is no screen.
    virtual ChartWindow* chart() { return nullptr; }

    // True while this program's window, or one of its popups, is the active one.
    virtual bool active() = 0;

    virtual void close() = 0;
};

}  // namespace qan
