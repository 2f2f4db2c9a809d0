// A typer for core tests: what would have been typed is recorded; the
// problems it reports are set by the test.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "typing/typer.h"

namespace qan::test {

class FakeTyper : public Typer {
public:
    struct Typed {
        std::string text;
        Ending ending;
        bool operator==(const Typed&) const = default;
    };
    std::vector<Typed> typed;
    TypingProblem unusable;  // what unavailable() and every type() report
    TypingProblem refusal;   // what type() reports besides
    // Called as the keys are handed over.
    std::function<void()> ontype;
    // What heldkeys() reports at each look; none held when unset.
    std::function<std::string()> holding;
    int looks = 0;

    TypingProblem unavailable() override { return unusable; }
    std::string heldkeys() override {
        ++looks;
        return holding ? holding() : "";
    }
    TypingProblem type(const std::string& text, Ending ending) override {
        if (ontype) ontype();
        if (unusable) return unusable;
        if (refusal) return refusal;
        typed.push_back({text, ending});
        return {};
    }
};

}  // namespace qan::test
