// The running simulator: one thread, one poll loop over the line and the
// command input, every byte paced at the line speed.
#pragma once

#include <csignal>
#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/scalesim/line.h"
#include "tools/scalesim/listener.h"
#include "tools/scalesim/options.h"
#include "tools/scalesim/scale.h"

namespace qan::sim {

class Simulator {
public:
    Simulator(const Options& options, Line line, std::FILE* log, std::FILE* timestamps);
    // Runs until `stop` turns true, the command input closes or "quit".
    void run(const volatile std::sig_atomic_t& stop);
    // One command line; false when it was not understood (and logged as such).
    bool command(const std::string& line);

private:
    // What goes out next, whole, before any live frame.
    struct Unit {
        enum Kind { bytes, pause, vanish, cut } kind;
        std::string text;    // with its ETX
        double seconds = 0;  // pause
        bool record = false;
        bool last = false;  // the end of a download's answer
    };

    void log(const std::string& text);
    void handle(const Received& received);
    void selectchannel(const std::string& channel);
    // The link's channel has no scale: it stays silent.
    bool silent() const { return !scales_.empty() && !scales_.count(channel_); }
    void startdownload();
    void startdelete();
    void send(std::string text, bool record = false);
    void feed(Nanos now);
    void livetick(Nanos now);
    bool liveskips(Nanos now) const;
    void sent(std::uint8_t byte, Nanos at);
    void watchline();
    void readcommands();
    Nanos deadline(Nanos now) const;

    Scale scale_;
    Line line_;
    Listener listener_;
    std::FILE* log_;
    std::FILE* timestamps_;
    bool commandsonstdin_;
    Nanos start_;

    double rate_;
    int records_ = 3;
    bool mixed_ = false;
    bool lastok_ = false;
    bool closingok_ = true;
    std::string recordfile_;
    std::string deleteanswer_ = "ok";
    double deletedelay_ = 1;
    std::set<std::string> ignored_;
    int vanishafter_ = -1;
    int errorafter_ = -1;
    int cutafter_ = -1;
    // Channel to scale number; empty: every channel reaches the one scale.
    std::map<std::string, std::string> scales_;
    std::string channel_ = "01";

    std::deque<Unit> outbox_;
    Nanos pauseuntil_ = 0;
    Nanos unterminateduntil_ = 0;
    Nanos nextframe_ = 0;
    Nanos lastreceived_ = 0;
    // The live frame on the wire: bytes still to go and its weight text.
    std::size_t liveleft_ = 0;
    std::string liveweight_;
    // Bytes of a download's answer still to go: its end is logged.
    std::size_t answerleft_ = 0;
    bool hungup_ = true;
    // Cut off mid-frame: nothing goes out until the tool closes the line.
    bool cut_ = false;
    int toolspeed_ = 0;
    bool quit_ = false;
    std::string stdinbuffer_;
};

}  // namespace qan::sim
