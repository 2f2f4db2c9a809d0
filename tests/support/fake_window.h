// A window for core tests: scripted events in, element states recorded.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/window.h"

namespace qan::test {

class FakeWindow : public Window {
public:
    // Events handed out by read(), in order; when they run out the window
    // reads as closed. Each event carries the current `inputs`.
    std::deque<std::string> events;
    std::map<std::string, std::string> inputs{{"comport", ""}, {"-channel-", "01"}, {"folder", ""}};
    // Answers for askyesno, in order; "No" once they run out.
    std::deque<bool> answers;

    std::map<std::string, std::string> text, background, textcolor, label;
    std::map<std::string, bool> disabled;
    std::vector<std::string> popups;
    std::vector<std::string> questions;
    int repaints = 0;
    int reads = 0;
    // The longest wait each read was allowed.
    std::vector<std::chrono::milliseconds> timeouts;
    bool closed = false;

    std::optional<Event> read(std::chrono::milliseconds timeout, const std::function<bool()>&) override {
        ++reads;
        timeouts.push_back(timeout);
        if (events.empty()) return std::nullopt;
        Event event{events.front(), inputs};
        events.pop_front();
        return event;
    }
    void settext(const std::string& key, const std::string& value) override { text[key] = value; }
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
    void close() override { closed = true; }
};

}  // namespace qan::test
