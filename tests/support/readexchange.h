// A property of the read exchange, for a seeded test and a fuzz target: a
// scale sends its memory over a line that damages it, and the download
// that results never passes a loss for a clean download.
//
// The input picks the scale's output: whole records (some with article texts
// ending in "OK"), records that lost or gained a character or took a byte
// above 0x7F, silences; then its end: the "OK", the mark on its last record
// followed by live frames, a scale error, a pulled line, or nothing at all.
// Invariants: the exchange always ends; every row written is a record the
// scale sent; and when the delete rule holds (the scale's own end, nothing
// lost, the file written) the file holds exactly the records sent.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/state.h"
#include "link/connection.h"
#include "link/exchange.h"
#include "link/reader.h"
#include "link/wire.h"
#include "platform/files.h"
#include "records/csv.h"
#include "ui/log.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_window.h"
#include "tests/support/frames.h"
#include "tests/support/scripted_port.h"

namespace qan::test {

// What broke, or nothing.
using Broken = const char*;

class ReadExchange {
public:
    ReadExchange(const std::uint8_t* data, std::size_t size, std::filesystem::path folder)
        : data_(data), size_(size), folder_(std::move(folder)) {}

    Broken run() {
        // The reader's diagnostic lines would drown the verdict.
        struct Quiet {
            DebugLines saved = takedebuglines([](const std::string&) {});
            ~Quiet() { takedebuglines(saved); }
        } quiet;
        std::filesystem::create_directories(folder_);
        State s;
        FakeWindow window;
        FakeClock clock;
        auto line = std::make_shared<PortScript>();
        s.window = &window;
        s.clock = &clock;
        s.makeport = scriptedports(line);
        s.settings["unit"] = "kg";
        s.settings["channel"] = "01";
        s.settings["baudrate"] = "9600";
        s.settings["folder"] = utf8text(folder_);
        window.inputs["comport"] = "COM1";
        window.inputs["-channel-"] = "01";
        window.inputs["folder"] = utf8text(folder_);
        connectdisconnect(s, window.inputs);
        if (!s.isRun) return "no connection";
        readrequest(s, window.inputs);
        line->feedframe("OK");
        scale(*line);
        line->silence(deletetimeout + 10);

        int calls = 0;
        for (; s.isRun && s.mode == "read" && calls < 100000; ++calls) readData(s);
        for (; s.isRun && !line->reads.empty() && calls < 100000; ++calls) readData(s);
        if (s.isRun && s.mode == "read") return "the download never ended";

        std::vector<Row> rows;
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
            // The download and rescue files, not the archive's.
            const std::string name = utf8text(entry.path().filename());
            if (!name.ends_with(".csv") || name == archivelog) continue;
            const std::string text = readfile(entry.path());
            for (const std::string& row : rowsof(text)) rows.push_back(splitcsv(row));
        }
        std::vector<Row> sentrows, anyrows;
        for (const std::string& record : sent_) sentrows.push_back(rowof(record));
        for (const std::string& record : whole_) anyrows.push_back(rowof(record));
        for (const Row& row : rows)
            if (std::find(anyrows.begin(), anyrows.end(), row) == anyrows.end()) {
                detail = csvtext({row});
                return "a row the scale never sent";
            }
        const Download& d = s.download;
        const bool deletable = d.end == ReadEnd::scale && d.clean && d.trash == 0 && !d.file.empty() && !d.rescued;
        if (deletable && rows != sentrows) {
            detail = csvtext(rows) + "instead of\n" + csvtext(sentrows);
            return "a clean download that lost records";
        }
        return nullptr;
    }

    // What broke, in rows.
    std::string detail;
    std::string trace;

private:
    std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }

    std::string wholerecord(bool articleok) {
        const std::uint8_t n = next();
        std::string id = "R" + std::to_string(1000 + count_++ % 9000);
        const std::string sign(1, n % 2 ? '-' : ' ');
        return id + " 0123456789 20210304 " + sign + std::to_string(100000 + n) + " kgxx00042 abcde " +
               (articleok ? "A4 GRID NOTEBOOK" : "ABCDEFGHIJKLMNOP");
    }

    void scale(PortScript& line) {
        const std::size_t items = next() % 24;
        for (std::size_t i = 0; i < items && at_ < size_; ++i) {
            const std::uint8_t kind = next() % 8;
            std::string r = wholerecord(kind == 1);
            const std::size_t at = next() % r.size();
            trace += std::to_string(kind) + "@" + std::to_string(at) + " " + r.substr(0, 5) + "\n";
            // What the line damages was the scale's all the same.
            whole_.push_back(r);
            switch (kind) {
            case 0:
            case 1: keep(r); break;
            case 2:  // a 68-character record that is no last one
                r += "XY";
                keep(r);
                break;
            case 3: line.feedframe(r.erase(at, 1)); continue;
            case 4: line.feedframe(r.insert(at, 1, 'Z')); continue;
            case 5:  // a byte the line took for another
                r[at] = static_cast<char>(0x80 | next());
                line.feedframe(r);
                continue;
            case 6: line.silence(next() % 40); continue;
            case 7: line.feedframe(""); continue;
            }
            line.feedframe(r);
        }
        const std::string live = Live{}.text();
        switch (next() % 6) {
        case 0: line.feedframe("OK"); break;
        case 1: {  // the mark on the last record, then the live frames
            std::string last = wholerecord(false) + "OK";
            keep(last);
            whole_.push_back(last);
            line.feedframe(last);
            break;
        }
        case 2: line.feedframe("E123456"); break;
        case 3:
            for (int i = 0; i < errormax; ++i) line.reads.emplace_back(ReadFailure{PortFault::gone});
            return;
        case 4: line.feedframe(wholerecord(false).substr(0, 30)); return;  // a cut line
        case 5: return;                                                    // silence
        }
        for (int i = next() % 8; i > 0; --i) line.feedframe(live);
    }

    void keep(const std::string& record) { sent_.push_back(record); }

    static Row rowof(const std::string& record) {
        const std::string f = record.substr(0, 66);
        const std::string sign = f[26] == ' ' ? "" : std::string(1, f[26]);
        return splitfields("'" + f.substr(0, 5) + " " + f.substr(6, 10) + " " + f.substr(17, 8) + " " + sign +
                           plaindecimal(f.substr(27, 6)) + " " + f.substr(34, 2) + " " + plaindecimal(f.substr(38, 5)) +
                           " " + f.substr(44, 5) + " '" + f.substr(50, 16));
    }
    static std::vector<std::string> rowsof(const std::string& text) {
        std::vector<std::string> rows;
        for (std::size_t start = 0, end; start < text.size(); start = end + 2) {
            end = text.find("\r\n", start);
            if (end == std::string::npos) end = text.size();
            rows.push_back(text.substr(start, end - start));
        }
        return rows;
    }
    // The CSV form's fields: quoted, ";" between, no quote inside here.
    static Row splitcsv(const std::string& row) {
        Row fields;
        for (std::size_t start = 0; start < row.size();) {
            const std::size_t end = row.find("\";\"", start);
            const std::size_t stop = end == std::string::npos ? row.size() - 1 : end;
            fields.push_back(row.substr(start + 1, stop - start - 1));
            if (end == std::string::npos) break;
            start = end + 2;
        }
        return fields;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    int count_ = 0;
    std::filesystem::path folder_;
    std::vector<std::string> sent_;   // the whole records, in order
    std::vector<std::string> whole_;  // every record the scale sent, before the line damaged it
};

}  // namespace qan::test
