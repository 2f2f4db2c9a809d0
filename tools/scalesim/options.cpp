#include "tools/scalesim/options.h"

#include <cstdlib>
#include <iostream>

#include "core/buildinfo.h"

namespace qan::sim {

const char* const helptext = R"(Usage: qan-scalesim [options] | --help | --version

Plays the scale link on a serial line: live weight frames, the answers to the
read, delete, tare, zero and channel commands, key frames, and line faults on
request. Without --device it creates a pseudo-terminal and prints the path of
its device as the first line of standard output: open that port in the tool.

What the tool sends is logged, one line each: channel selects ("00#f12"),
tare and zero with their scale number byte, the read and delete commands,
and anything else in hex. The read command is answered with "OK", the memory
records and "OK" ("answer sent" is logged when its last byte has gone
out); the delete command with "OK" at once and, after a delay without live
frames, a second "OK" that confirms the clearing; tare makes the
frames net (weight 0, the gross as tare), zero sets the weight to 0. Live
frames pause while an answer goes out, and nothing is sent while the tool
has the line closed.

Line and output:
  --device PATH       use this serial device instead of a new pseudo-terminal
  --baud N            own line speed (default 9600); bytes are paced at N/10
                      per second. While the tool has set another speed on the
                      pty, everything sent arrives as garbage (top bit set)
  --rate R            live frames per second (default 10); "max" or 0: as
                      many as the line carries
  --log FILE          one line per thing received or done ("-": stderr)
  --timestamps FILE   for each live frame: the CLOCK_MONOTONIC time in
                      nanoseconds at which the write of its ETX began, a
                      blank, and its weight as the tool shows it
  --stdin             read commands from standard input, one per line, and
                      stop when it closes; without it standard input is not
                      read and the simulator runs until SIGTERM or SIGINT

The scale (each is also a command; see below):
  --weight N          weight in units of the last decimal (default 1234);
                      the base of the ramp and step patterns
  --pattern P         fixed, ramp (weight, +step per frame, over span frames)
                      or step (weight and weight+step, period frames each)
  --step N --span N --period N
  --decimals D        decimals of the weights (default 2)
  --scale NN          scale number, two characters (default 01)
  --tare on|off       tare lamp flag
  --ready 0|1         ready digit (default 1)
  --records N         generated memory records for a download (default 3)
  --mixed on|off      add the awkward records: signs, blanks inside groups,
                      an invalid one, a 68-character one, one ending in "OK"
  --record-file FILE  send these records instead (one per line, as written)
  --last-ok on|off    the last record carries "OK" behind it, as a scale
                      marks its last record (68 characters for a plain one)
  --closing-ok on|off the "OK" after the last record (default on); off: the
                      scale goes straight back to its live frames
  --delete-answer A   the confirmation after the first "OK": ok (default),
                      glued (a live frame with "OK" behind it) or live (none,
                      only live frames)
  --delete-delay S    seconds before the delete is confirmed (default 1)
  --ignore WHAT       read, delete, all or none: commands left unanswered
  --vanish-after N    close the line after N records of the next download
                      (0.2 s after the last, so the other end has them); N
                      at least the number of records: after the last record,
                      before the closing "OK"
  --error-after N     send a scale error after N records of the next download
                      instead of the rest (and of the closing "OK")
  --cut-after N       after N records of the next download send the first
                      half of the next one (or of the closing "OK"), then
                      nothing until the tool closes the line: a cable pulled
                      in the middle of a record
  --channels LIST     the link's channels that have a scale, as 03,07,12;
                      each answers with its channel as its scale number, or
                      with the one given as 03:21. The link starts on channel
                      01 and follows the tool's channel selects; on a channel
                      without a scale nothing is sent and nothing answered.
                      Without it every channel reaches the one scale
  --do "COMMAND"      run a command at start (repeatable)

Commands (standard input with --stdin, or --do):
  weight N | pattern P | step N | span N | period N | decimals D | scale NN
  tare on|off | ready 0|1 | rate R | baud N | records N | mixed on|off | last-ok on|off
  delete-answer A | delete-delay S | ignore WHAT | vanish-after N | error-after N
  cut-after N | closing-ok on|off
  record-file FILE | channels LIST
  key print|add|total   send that key frame (STX "22" STX "22" and so on)
  scaleerror            send a 7-character scale error
  garbage N             send N bytes from 0x80 to 0xFF
  silence S             send nothing for S seconds
  overlong N            send a frame of N characters (default 40)
  cut N                 send the first N characters of a live frame, then
                        nothing until the tool closes the line: a cable
                        pulled in the middle of a frame
  unterminated S        for S seconds send characters without any ETX
  vanish                close the line now: the device is gone, and bytes
                        not yet read by the other end are lost
  quit                  stop
)";

namespace {

// Options that are commands of the same name with the same value.
const char* const commandoptions[] = {"weight",      "pattern",       "step",         "span",     "period",
                                      "decimals",    "scale",         "tare",         "ready",    "records",
                                      "mixed",       "delete-answer", "delete-delay", "ignore",   "vanish-after",
                                      "error-after", "record-file",   "last-ok",      "channels", "cut-after",
                                      "closing-ok"};

bool iscommandoption(const std::string& name) {
    for (const char* option : commandoptions)
        if (name == option) return true;
    return false;
}

}  // namespace

std::optional<Options> parseoptions(int argc, char** argv, int& status) {
    Options options;
    status = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::cout << helptext;
            return std::nullopt;
        }
        if (argument == "--version") {
            std::cout << "qan-scalesim " << qan::programversion << "\n";
            return std::nullopt;
        }
        if (argument == "--stdin") {
            options.commandsonstdin = true;
            continue;
        }
        if (argument.rfind("--", 0) != 0 || i + 1 >= argc) {
            std::cerr << "qan-scalesim: bad argument " << argument << " (see --help)\n";
            status = 2;
            return std::nullopt;
        }
        const std::string name = argument.substr(2);
        const std::string value = argv[++i];
        if (name == "device")
            options.device = value;
        else if (name == "baud")
            options.baudrate = std::atoi(value.c_str());
        else if (name == "rate")
            options.rate = value == "max" ? 0 : std::atof(value.c_str());
        else if (name == "log")
            options.log = value;
        else if (name == "timestamps")
            options.timestamps = value;
        else if (name == "do")
            options.commands.push_back(value);
        else if (iscommandoption(name))
            options.commands.push_back(name + " " + value);
        else {
            std::cerr << "qan-scalesim: unknown option " << argument << " (see --help)\n";
            status = 2;
            return std::nullopt;
        }
    }
    return options;
}

}  // namespace qan::sim
