// Keys through SendInput: the characters as Unicode key events, which need
// no key of the layout and which Caps Lock does not change; the ending as its
// virtual key. A held Ctrl, Alt, Shift or Windows key still changes what the
// program that gets them makes of them (a shortcut, a menu), so the core
// waits for them. A program with higher rights than ours silently gets none
// of them (the system says nothing).
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "typing/systemtyper.h"

namespace qan {

namespace {

void addkey(std::vector<INPUT>& inputs, WORD virtualkey, WORD character, DWORD flags) {
    for (const DWORD up : {DWORD{0}, DWORD{KEYEVENTF_KEYUP}}) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = virtualkey;
        input.ki.wScan = character;
        input.ki.dwFlags = flags | up;
        inputs.push_back(input);
    }
}

class WinTyper : public Typer {
public:
    TypingProblem unavailable() override { return {}; }

    std::string heldkeys() override {
        static constexpr struct {
            int key;
            const char* name;
        } modifiers[] = {
            {VK_SHIFT, "Shift"}, {VK_CONTROL, "Ctrl"}, {VK_MENU, "Alt"}, {VK_LWIN, "Win"}, {VK_RWIN, "Win"}};
        std::string names;
        for (const auto& modifier : modifiers) {
            if (!(GetAsyncKeyState(modifier.key) & 0x8000)) continue;
            if (names.find(modifier.name) != std::string::npos) continue;
            names += (names.empty() ? "" : ", ") + std::string(modifier.name);
        }
        return names;
    }

    TypingProblem type(const std::string& text, Ending ending) override {
        std::vector<INPUT> inputs;
        // The characters typed are ASCII: each is its own UTF-16 unit.
        for (const char c : text)
            addkey(inputs, 0, static_cast<WORD>(static_cast<unsigned char>(c)), KEYEVENTF_UNICODE);
        if (ending == Ending::enter) addkey(inputs, VK_RETURN, 0, 0);
        if (ending == Ending::tab) addkey(inputs, VK_TAB, 0, 0);
        const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
        if (sent != inputs.size())
            return {"the system refused the keys", "error " + std::to_string(GetLastError()) + ", " +
                                                       std::to_string(sent) + " of " + std::to_string(inputs.size()) +
                                                       " sent"};
        return {};
    }
};

}  // namespace

std::unique_ptr<Typer> makesystemtyper() { return std::make_unique<WinTyper>(); }

}  // namespace qan
