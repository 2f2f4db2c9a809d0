// Start-up options of the simulator.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qan::sim {

struct Options {
    std::string device;  // empty: a new pseudo-terminal
    int baudrate = 9600;
    double rate = 10;  // live frames per second; 0: as many as the line carries
    std::string log;
    std::string timestamps;
    bool commandsonstdin = false;
    // Commands run at start, in the language of the stdin commands.
    std::vector<std::string> commands;
};

extern const char* const helptext;

// Nothing when the program should stop at once (help shown, or a usage error
// reported on stderr; `status` tells which).
std::optional<Options> parseoptions(int argc, char** argv, int& status);

}  // namespace qan::sim
