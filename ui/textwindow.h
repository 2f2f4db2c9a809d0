// The window of a run without a display: the log panel's lines go to
// standard error as they come, oldest first; the events come from the run's
// script. The other elements show nothing.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "ui/window.h"

namespace qan {

class TextWindow : public Window {
public:
    // The key of the next event; an empty key is no event (the wait runs
    // out), nothing ends the run as a closed window does.
    using Script = std::function<std::optional<std::string>()>;
    // Lets the platform work (the port's input) for about the given time.
    using Pause = std::function<void(std::chrono::milliseconds)>;

    TextWindow(Script script, std::map<std::string, std::string> values, Pause pause, std::FILE* output, bool terminal);

    std::optional<Event> read(std::chrono::milliseconds timeout, const std::function<bool()>& wake) override;
    // The script has no presses to take ahead of their turn; a stop closes
    // the window, as the window's close ends a call that holds up the loop.
    std::optional<Event> takeevent(const std::function<bool(const std::string&)>&) override;
    // The log panel: what was added since the last time is printed.
    void settext(const std::string& key, const std::string& text) override;
    void setbackground(const std::string&, const std::string&) override {}
    void settextcolor(const std::string&, const std::string&) override {}
    void setdisabled(const std::string&, bool) override {}
    void setlabel(const std::string&, const std::string&) override {}
    void repaint() override {}
    void popup(const std::string& text) override;
    // Nobody is there to answer.
    bool askyesno(const std::string&, const std::string&) override { return false; }
    // Nobody is there to type one: such runs store it with --set-password.
    void askpassword(const std::string&, const std::string&) override {}
    // There is no window to be active.
    bool active() override { return false; }
    void close() override;

    // One line that is rewritten in place; shown on a terminal only.
    void progress(const std::string& text);

    // True once the run has been asked to stop (a signal).
    std::function<bool()> stopped;

private:
    void put(const std::string& text);
    void clearprogress();

    Script script_;
    std::map<std::string, std::string> values_;
    Pause pause_;
    std::FILE* output_;
    bool terminal_;
    std::string messages_;
    std::string progress_;
    bool closed_ = false;
};

}  // namespace qan
