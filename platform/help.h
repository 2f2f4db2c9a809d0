// The paragraphs of --help that describe the system the program runs on:
// where it works and what its serial ports are called.
#pragma once

namespace qan {

extern const char* const platformhelp;

}  // namespace qan
