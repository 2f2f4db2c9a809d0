// qan-scalesim: a scale link on a serial line, for the demo, the tests and
// the benchmarks. See --help.
#include <signal.h>

#include <cstdio>
#include <exception>
#include <iostream>

#include "tools/scalesim/line.h"
#include "tools/scalesim/options.h"
#include "tools/scalesim/simulator.h"

namespace {

// Written by the signal handler and read by the simulator's loop, hence volatile and of the type a
// handler may write.
volatile sig_atomic_t stop = 0;

void onsignal(int) { stop = 1; }

// A null result means that this output is off. A named file is emptied first, and one that cannot
// be opened ends the program through the handler in main.
std::FILE* openoutput(const std::string& path) {
    if (path.empty()) return nullptr;
    if (path == "-") return stderr;
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) throw std::runtime_error("cannot write " + path);
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qan::sim;
    int status = 0;
    const auto options = parseoptions(argc, argv, status);
    if (!options) return status;
    try {
        // The signals are let through only while the loop waits, so none is missed.
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGTERM);
        sigaddset(&blocked, SIGINT);
        // A signal that arrives between the loop's test of stop and its wait stays pending and
        // then interrupts ppoll, which waits with an empty mask.
        sigprocmask(SIG_BLOCK, &blocked, nullptr);
        struct sigaction action {};
        action.sa_handler = onsignal;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
        // A write to a closed pipe then fails with an error instead of ending the process.
        signal(SIGPIPE, SIG_IGN);

        Line line =
            options->device.empty() ? Line::pty(options->baudrate) : Line::device(options->device, options->baudrate);
        std::FILE* log = openoutput(options->log);
        std::FILE* timestamps = openoutput(options->timestamps);
        // endl flushes, so a program reading the path through a pipe gets it before the loop
        // starts.
        std::cout << line.slavepath() << std::endl;

        Simulator simulator(*options, std::move(line), log, timestamps);
        for (const auto& command : options->commands) simulator.command(command);
        simulator.run(stop);
        // Only files opened here are closed; stderr stays open.
        if (log && log != stderr) std::fclose(log);
        if (timestamps && timestamps != stderr) std::fclose(timestamps);
    } catch (const std::exception& error) {
        std::cerr << "qan-scalesim: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
