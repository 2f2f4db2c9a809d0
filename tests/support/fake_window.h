// A window for core tests: scripted events in, element states recorded.
#pragma once

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/fake_chartwindow.h"
#include "ui/window.h"

namespace qan::test {

// A queued event. A button's label is the one it shows when the event is
// handed out, unless the press was made while it showed another.
struct Queued {
    Queued(const char* key) : key(key) {}
    Queued(std::string key, std::string label = {}, std::string secret = {})
        : key(std::move(key)), label(std::move(label)), secret(std::move(secret)) {}
    std::string key;
    std::string label;
    std::string secret;
};

class FakeWindow : public Window {
public:
    // Events handed out by read(), in order; when they run out, or at
    // closedevent (the operator closes the window), the window reads as
    // closed. takeevent() takes them out of order. Each event carries the
    // current `inputs`.
    std::deque<Queued> events;
    std::map<std::string, std::string> inputs{{"comport", ""}, {"-channel-", "01"}, {"folder", ""}};
    // Answers for askyesno, in order; "No" once they run out.
    std::deque<bool> answers;

    std::map<std::string, std::string> text, background, textcolor, label;
    std::map<std::string, bool> disabled;
    std::vector<std::string> popups;
    std::vector<std::string> questions;
    // Each password dialog opened, as "title|text".
    std::vector<std::string> passwordasks;
    int repaints = 0;
    int reads = 0;
    // The longest wait each read was allowed.
    std::vector<std::chrono::milliseconds> timeouts;
    bool closed = false;
    // Showing this text fails, as a window that broke would.
    std::string failingtext;
    // What active() answers.
    bool isactive = false;
    FakeChartWindow chartwindow;
    // A window of a run without a screen has no chart window.
    bool haschart = true;

    std::optional<Event> read(std::chrono::milliseconds timeout, const std::function<bool()>&) override {
        ++reads;
        timeouts.push_back(timeout);
        if (events.empty() || events.front().key == closedevent) return std::nullopt;
        return handout(events.begin());
    }
    std::optional<Event> takeevent(const std::function<bool(const std::string&)>& wanted) override {
        const auto found = std::find_if(events.begin(), events.end(),
                                        [&](const Queued& e) { return e.key == closedevent || wanted(e.key); });
        if (found == events.end()) return std::nullopt;
        // Closed stays closed.
        if (found->key == closedevent) return Event{closedevent, inputs, {}, {}};
        return handout(found);
    }
    void settext(const std::string& key, const std::string& value) override {
        if (!failingtext.empty() && value == failingtext) throw std::runtime_error("the window failed");
        text[key] = value;
    }
    void setbackground(const std::string& key, const std::string& color) override { background[key] = color; }
    void settextcolor(const std::string& key, const std::string& color) override { textcolor[key] = color; }
    void setdisabled(const std::string& key, bool value) override { disabled[key] = value; }
    void setlabel(const std::string& key, const std::string& value) override { label[key] = value; }
    void repaint() override { ++repaints; }
    void popup(const std::string& value) override { popups.push_back(value); }
    bool askyesno(const std::string& title, const std::string& value) override {
        questions.push_back(title + "|" + value);
        if (answers.empty()) return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void askpassword(const std::string& title, const std::string& value) override {
        passwordasks.push_back(title + "|" + value);
    }
    ChartWindow* chart() override { return haschart ? &chartwindow : nullptr; }
    bool active() override { return isactive; }
    void close() override { closed = true; }

private:
    Event handout(std::deque<Queued>::iterator queued) {
        const auto shown = label.find(queued->key);
        Event event{queued->key, inputs, queued->label.empty() && shown != label.end() ? shown->second : queued->label,
                    queued->secret};
        events.erase(queued);
        return event;
    }
};

}  // namespace qan::test
