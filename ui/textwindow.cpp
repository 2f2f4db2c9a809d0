#include "ui/textwindow.h"

#include <utility>
#include <vector>

#include "platform/console.h"

namespace qan {

using namespace std::chrono_literals;

TextWindow::TextWindow(Script script, std::map<std::string, std::string> values, Pause pause, std::FILE* output,
                       bool terminal)
    : script_(std::move(script)),
      values_(std::move(values)),
      pause_(std::move(pause)),
      output_(output),
      terminal_(terminal) {}

std::optional<Event> TextWindow::read(std::chrono::milliseconds timeout, const std::function<bool()>& wake) {
    if (closed_) return std::nullopt;
    const std::optional<std::string> key = script_();
    if (!key) return std::nullopt;
    if (key->empty()) {
        constexpr auto slice = 1ms;
        for (auto waited = 0ms; waited < timeout && !(wake && wake()); waited += slice) pause_(slice);
    }
    return Event{key->empty() ? timeoutevent : *key, values_, {}, {}};
}

std::optional<Event> TextWindow::takeevent(const std::function<bool(const std::string&)>&) {
    if (!closed_ && stopped && stopped()) close();
    if (closed_) return Event{closedevent, values_, {}, {}};
    return std::nullopt;
}

void TextWindow::settext(const std::string& key, const std::string& text) {
    if (key != "message") return;
    // The panel puts each line on top of what it held.
    const std::string added = text.ends_with(messages_) ? text.substr(0, text.size() - messages_.size()) : text;
    messages_ = text;
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; start < added.size(); start = end + 1) {
        end = added.find('\n', start);
        if (end == std::string::npos) end = added.size();
        lines.push_back(added.substr(start, end - start));
    }
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) put(*line);
}

void TextWindow::popup(const std::string& text) { put(text); }

void TextWindow::close() {
    closed_ = true;
    clearprogress();
}

void TextWindow::progress(const std::string& text) {
    if (!terminal_ || text == progress_) return;
    progress_ = text;
    puttext(output_, "\r" + text + "\033[K");
    std::fflush(output_);
}

// Standard error has nowhere to report its own failures.
void TextWindow::put(const std::string& text) {
    clearprogress();
    puttext(output_, text + "\n");
    std::fflush(output_);
}

void TextWindow::clearprogress() {
    if (progress_.empty()) return;
    progress_.clear();
    std::fprintf(output_, "\r\033[K");
    std::fflush(output_);
}

}  // namespace qan
