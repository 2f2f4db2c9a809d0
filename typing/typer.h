// Key presses in the program that has the keyboard focus, whatever it is.
// One implementation per platform (typing/x11typer.cpp, typing/wintyper.cpp);
// the core tests use a fake. The core never learns how keys are made.
#pragma once

#include <string>

namespace qan {

// The one key pressed after the weight.
enum class Ending { none, enter, tab };

// Why keys could not be made: `cause` is a catalogue key, shown translated;
// `detail`, from the system, is shown as it is. No cause: no problem.
struct TypingProblem {
    std::string cause;
    std::string detail;
    explicit operator bool() const { return !cause.empty(); }
};

class Typer {
public:
    virtual ~Typer() = default;

    // Whether keys can be made here at all.
    virtual TypingProblem unavailable() = 0;
    // The keys the operator holds down now that would change what the keys
    // make (Ctrl, Alt, Shift and the like), named as the system names them;
    // empty when there are none.
    virtual std::string heldkeys() = 0;
    // Types `text` (digits, sign, separator, unit letters only) and then
    // `ending`, handed to the system in one go, whatever lock (Caps Lock) is
    // on; returns without waiting for the program that gets them.
    virtual TypingProblem type(const std::string& text, Ending ending) = 0;
};

}  // namespace qan
