// The process-wide state record. Created at start-up, alive until the
// process ends; the loop and every handler read and write it directly.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/constants.h"
#include "app/table.h"
#include "link/port.h"
#include "records/csv.h"

namespace qan {

class Window;
class Clock;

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
    std::string weight = "0";
    std::string taraweight = "0";
    // The display shows the weight of a live frame of the selected channel,
    // heard since the last scan, switch, download, delete or close; Print
    // and Add take `weight` only then.
    bool weightcurrent = false;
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
    std::vector<std::string> add;
    std::int64_t total = 0;
    // Decimals of `total`: it counts units of 10^-totaldecimals.
    int totaldecimals = 0;
    std::string messages;
    // The channel whose switch from the loop failed and is being retried.
    std::string failingchannel;
    ScaleScan scan;

    // What the platform gives the core at start-up.
    Window* window = nullptr;
    Clock* clock = nullptr;
    PortMaker makeport;
    // The port entries listed once at start-up.
    std::vector<std::string> ports;
    // Replaces the process with a new run; set by the program entry.
    std::function<void()> restart;
    // Told the path of every download and rescue file written.
    std::function<void(const std::string&)> filewritten;
    // The log panel's text before the first log line.
    std::string startupmessage;
};

}  // namespace qan
