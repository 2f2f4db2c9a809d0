// The process-wide state record. Created at start-up, alive until the
// process ends; the loop and every handler read and write it directly.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/constants.h"
#include "core/outbox.h"
#include "core/port.h"
#include "core/portname.h"
#include "core/row.h"
#include "core/table.h"

namespace qan {

class Window;
class Clock;
class Typer;
class Endpoint;
class Publisher;
class Series;

// A scale heard while finding the scales.
struct FoundScale {
    std::string channel;
    std::string scalenumber;
    std::string weight;  // with its unit
};

// Find scales: where the scan over the link's channels stands.
struct ScaleScan {
    bool running = false;
    std::size_t channel = 0;  // index into channels
    bool listening = false;   // the channel is selected
    std::chrono::milliseconds until{0};
    std::string frame;
    std::vector<FoundScale> found;
};

// How a read exchange ended, as far as it has come.
enum class ReadEnd {
    none,        // nothing asked for yet
    nofolder,    // not asked for: the output folder does not exist
    requested,   // sent, not acknowledged yet
    reading,     // acknowledged, the records are coming
    noack,       // the scale never acknowledged it
    scale,       // the scale's own end: its "OK", or its live frames after the marked last record
    silence,     // the line fell silent after the marked last record
    scaleerror,  // the scale reported an error
    cutoff,      // the line failed, the port was closed, or the scale left its memory output
};

// The last read exchange; the window's log and the runs' exit status read it.
struct Download {
    ReadEnd end = ReadEnd::none;
    std::size_t rows = 0;   // records taken
    std::size_t trash = 0;  // frames lost
    // Every frame since the acknowledgement was a whole memory record.
    bool clean = false;
    std::string file;  // the download or rescue file written
    bool rescued = false;
    bool writefailed = false;
    // Written with the file: its checksum file and its row in the archive log.
    std::string sha256;
    std::string checksumfile;
    bool logged = false;
    // The link's channel when it was written, and whether a delete's row has
    // named it: only the delete that directly follows it on its channel does.
    std::string channel;
    bool named = false;
    std::chrono::milliseconds lastrecord{0};  // uptime of the acknowledgement or the last record
    int livesinarow = 0;                      // live frames since then
    // After the end, until the scale is back at its live frames: when it
    // ended, the whole live frames in a row since, and the frames that were
    // no live frame (records come too late, lost).
    std::chrono::milliseconds endedat{0};
    int livesafterend = 0;
    std::size_t late = 0;
};

enum class DeleteEnd { none, requested, deleting, noack, confirmed, unconfirmed };

// What became of the last Print that would have typed its weight.
enum class TypeEnd {
    none,
    off,        // the setting is off
    notyper,    // the run has nothing that makes keys
    ownwindow,  // our own window had the focus
    failed,     // the typer could not
    keysheld,   // the operator held keys that change what keys make
    typed,      // handed over whole
};

struct Typing {
    TypeEnd end = TypeEnd::none;
    std::string text;   // what was handed over, without the ending
    std::string cause;  // why it failed, as a catalogue key
    // The log has said that our own window had the focus; once until the
    // setting is switched again.
    bool ownwindowtold = false;
    // The cause the log gave last: the same one is not repeated on every Print.
    std::string told;
};

// Where serving the live weight stands.
enum class LiveEnd {
    off,         // the setting names no port
    listening,   // on the loopback addresses at `port`
    failed,      // the number is not a port, or the system would not listen on it
    noendpoint,  // the run has no server
};

struct Live {
    LiveEnd end = LiveEnd::off;
    std::uint16_t port = 0;
    std::string cause;  // why it failed, as a catalogue key
    std::string detail;
    // The port number the settings file named: the menu's check item
    // switches back on with it after it emptied the setting.
    std::string number;
};

// Where publishing to the site's broker stands.
enum class BrokerEnd {
    off,          // the settings name no host
    failed,       // the settings cannot be used: nothing is tried
    connecting,   // asked for, no answer yet
    connected,    // every message goes out as it comes
    waiting,      // refused or lost: tried again at `retryat`
    nopublisher,  // the run has no publisher (a core test's)
};

struct Broker {
    BrokerEnd end = BrokerEnd::off;
    std::string cause;  // the last problem, as a catalogue key
    std::string detail;
    // The host the settings file named: the menu's check item switches back
    // on with it after it emptied the setting.
    std::string host;
    std::string prefix;       // of every topic
    std::string password;     // of the user the settings name, from the system's store
    std::string run;          // this run's part of the message ids
    std::uint64_t count = 0;  // messages made in this run
    Outbox outbox;
    bool fulltold = false;  // the log has said the outbox is full, once until it has room
    // The publisher's numbers of the messages handed over, and their ids.
    std::map<int, std::string> inflight;
    std::chrono::milliseconds delay{0};    // before the next try, doubled after each
    std::chrono::milliseconds retryat{0};  // uptime of the next try
    // The live weight: the JSON last handed over, the uptime from which the
    // next may go, and a newer one held back by the rate.
    std::string weightsent;
    std::chrono::milliseconds weightat{0};
    bool weightdue = false;
    // Home Assistant's discovery config sent on this connection, by scale.
    std::map<std::string, std::string> announced;
    // A run without a window sends its rows' messages alone: the status and
    // the live weight are the window's, whose status a run beside it would
    // call offline as it ends.
    bool messagesonly = false;
};

// What the check of the output folder found for one download or rescue file.
enum class FileCheck {
    intact,      // it matches its checksum file and its row in the archive log
    changed,     // it differs from its checksum file or from the log
    missing,     // the log or a checksum file names it, it is not there
    unlisted,    // no row of the archive log names it
    nochecksum,  // it matches the log, its checksum file is missing
    unreadable,  // it, or its checksum file, could not be read, or is no regular file
    unfinished,  // the temporary file of a download killed before it was named
};

struct CheckedFile {
    std::string name;
    FileCheck result = FileCheck::intact;
};

// The last check of the output folder against the checksum files and the
// archive log.
struct ArchiveCheck {
    bool done = false;
    std::string folder;
    bool folderfound = false;        // else nothing was checked
    std::string listerror;           // the folder could not be listed: why
    bool stopped = false;            // a stop ended the check before its end
    std::vector<CheckedFile> files;  // by name
    bool logfound = false;
    std::string logerror;  // the log could not be read: why
    std::size_t logrows = 0;
    // The first row (counted from 1) where the chain does not hold; 0 when whole.
    std::size_t brokenfrom = 0;
    std::string lasthash;  // the SHA-256 of the log's last row, as written
};

// What the "Chart and statistics" window is asked to show.
enum class StatisticsSource { run, today, file };

struct ChartState {
    // Opened once in this run: until then the window is not even made.
    bool opened = false;
    std::chrono::milliseconds span = std::chrono::seconds(60);
    StatisticsSource source = StatisticsSource::run;
    std::string file;        // UTF-8, for StatisticsSource::file
    std::size_t group = 0;   // whose histogram is drawn
    // The journal rows of this run when the statistics were last made.
    std::size_t journalrows = 0;
    // The latest point the window was told of: its generation and uptime.
    std::uint64_t generation = 0;
    std::chrono::milliseconds latest{-1};
    // Told once until it changes or succeeds.
    std::string checktold;
    bool placetold = false;
};

struct PortFailure {
    bool failed = false;
    PortFault fault = PortFault::other;
    std::string what;
};

struct State {
    Table settings;
    // The inner XML of the settings file's extended section, written back as read.
    std::string extendedsettings;
    bool quickstart = false;
    std::unique_ptr<Port> serialport;
    bool isRun = false;
    std::string mode = "show";
    std::string newmode = "show";
    std::string scalenumber = "00";
    // A live frame of the channel selected has named the scale's number;
    // until then `scalenumber` is a placeholder or the last channel's, and no
    // weight is published under it.
    bool scaleknown = false;
    std::string weight = "0";
    std::string taraweight = "0";
    // The display shows the weight of a live frame of the selected channel,
    // heard since the last scan, switch, download, delete or close; Print
    // and Add take `weight` only then.
    bool weightcurrent = false;
    // Until this uptime the weight display keeps the text of a Print, while
    // the loop goes on: a second Print is written and typed as it comes.
    std::chrono::milliseconds weightheld{0};
    // The tare and ready flags of the last live frame shown.
    bool tared = false;
    bool ready = false;
    int pulse = 0;
    int timeoutcount = 0;
    int errorcount = 0;
    int activetimeout = comtimeout;
    int waitforok = 0;
    int trials = 0;
    Bytes lastcommand;
    std::vector<Row> received_dataset;
    std::vector<std::string> received_trash;
    bool received_ok = false;
    Download download;
    DeleteEnd deleted = DeleteEnd::none;
    // The delete command has gone out since the last delete request.
    bool deletesent = false;
    // The archive log holds a row for the last delete's end.
    bool deletelogged = false;
    ArchiveCheck archivecheck;
    // The last open or use of the port that failed, and why.
    PortFailure portfailure;
    // Bytes that had come in before the last acknowledged command was sent:
    // an "OK" among them is no answer to it.
    std::size_t earlyinput = 0;
    // What the reader knows of the frame it hands to the handlers: a
    // reception error occurred in it; it ended in early input.
    bool framedamaged = false;
    bool frameearly = false;
    std::vector<std::string> add;
    // The journal rows this run wrote, in order.
    std::vector<Row> journalrows;
    std::int64_t total = 0;
    // Decimals of `total`: it counts units of 10^-totaldecimals.
    int totaldecimals = 0;
    std::string messages;
    // The channel whose switch from the loop failed and is being retried.
    std::string failingchannel;
    ScaleScan scan;
    Typing typing;
    Live live;
    Broker broker;
    ChartState chart;

    // What the platform gives the core at start-up.
    Window* window = nullptr;
    Clock* clock = nullptr;
    PortMaker makeport;
    // Makes the keys of the printed weight; none in the runs without a window.
    Typer* typer = nullptr;
    // Serves the live weight on this PC; none in the runs without a window.
    Endpoint* endpoint = nullptr;
    // Publishes to the site's broker; none in the runs that publish nothing.
    Publisher* publisher = nullptr;
    // The live weight kept for the chart; none in the runs without a window.
    Series* series = nullptr;
    // This PC's name, for the default topic prefix.
    std::string pcname;
    // The port entries listed once at start-up.
    std::vector<std::string> ports;
    // Lists the ports the system has now, each with its adapter.
    std::function<std::vector<PortName>()> listportnames;
    // Replaces the process with a new run; set by the program entry.
    std::function<void()> restart;
    // The log panel's text before the first log line.
    std::string startupmessage;
};

}  // namespace qan
