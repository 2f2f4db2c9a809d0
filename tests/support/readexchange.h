// A property of the scheduled download, for a seeded test and a fuzz target:
// `--read-data --delete-after` against a scale whose memory output a line
// damages, and whose answers are played frame by frame.
//
// The input picks the scale's memory and what the line does to it: whole
// records (some with article texts ending in "OK", some of 68 characters),
// records that lost or gained one or more characters anywhere, a byte above
// 0x7F, blanks and letters in number fields, control characters in texts,
// records run together or cut short, end marks and live frames between
// records, silences; then the download's end (the "OK", the mark on the last
// record, a scale error, a pulled line, a cut line, silence, a late "OK",
// records after the end), the answer to the delete (confirmed, not, damaged,
// a pulled line, nothing), and a stop at one phase of the exchange.
//
// Invariants: the run ends; every row written is one of a record the scale
// holds; the delete goes out only when the download file holds every record
// the scale holds, in order; and the status is the guide's for what
// happened.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/state.h"
#include "app/unattended.h"
#include "link/wire.h"
#include "platform/files.h"
#include "records/csv.h"
#include "ui/log.h"
#include "tests/support/fake_clock.h"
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
        FakeClock clock;
        clock.tick = std::chrono::milliseconds(10);
        auto line = std::make_shared<PortScript>();
        s.clock = &clock;
        s.makeport = scriptedports(line);
        s.settings["language"] = "en";
        s.settings["unit"] = "kg";
        s.settings["comport"] = "COM1 - scripted";
        s.settings["channel"] = "01";
        s.settings["baudrate"] = "9600";
        s.settings["folder"] = utf8text(folder_);

        plan();
        bool readanswered = false;
        line->answer = [&](PortScript& l, const Bytes& bytes) {
            if (bytes == readbytes && !readanswered) {
                readanswered = true;
                play(l, download_);
            }
            if (bytes == deletebytes && !deletereceived_) {
                deletereceived_ = true;
                play(l, deletion_);
            }
        };
        RunPlatform platform;
        platform.pause = [](std::chrono::milliseconds) {};
        struct Files {
            std::FILE* output = std::tmpfile();
            std::FILE* errors = std::tmpfile();
            ~Files() {
                if (output) std::fclose(output);
                if (errors) std::fclose(errors);
            }
        } files;
        if (!files.output || !files.errors) return "no temporary files";
        platform.output = files.output;
        platform.errors = files.errors;
        platform.stop = [&] { return stopnow(s); };
        RunOptions options;
        options.readdata = true;
        options.deleteafter = true;
        const int status = rununattended(s, options, platform);
        trace += "status " + std::to_string(status) + "\n";

        std::vector<Row> downloaded, rows;
        bool rescued = false;
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
            // The download and rescue files, not the archive's.
            const std::string name = utf8text(entry.path().filename());
            if (!name.ends_with(".csv") || name == archivelog) continue;
            const bool rescue = name.ends_with("-rescued.csv");
            rescued = rescued || rescue;
            for (const std::string& row : rowsof(readfile(entry.path()))) {
                rows.push_back(splitcsv(row));
                if (!rescue) downloaded.push_back(rows.back());
            }
        }
        const bool written = !downloaded.empty();
        std::vector<Row> memory;
        for (const std::string& record : memory_) memory.push_back(rowof(record));
        for (const Row& row : rows)
            if (std::find(memory.begin(), memory.end(), row) == memory.end()) {
                detail = csvtext({row});
                return "a row the scale never sent";
            }
        const bool deletesent = deletereceived_;
        if (deletesent && downloaded != memory) {
            detail = csvtext(downloaded) + "of\n" + csvtext(memory);
            return "the memory cleared with records missing";
        }
        switch (static_cast<Outcome>(status)) {
        case Outcome::saved:
            if (!deletesent || !confirms_ || stopped_) return "status 0 without the scale's confirmation";
            break;
        case Outcome::empty:
            if (!memory_.empty()) return "status 3 for a memory that held records";
            if (written || rescued) return "status 3 with a file written";
            break;
        case Outcome::noack:
        case Outcome::cutoff:
            if (deletesent) return "status 5 or 6 after the delete went out";
            if (written) return "status 5 or 6 with the download file written";
            break;
        case Outcome::notdeleted:
            if (!deletesent) return "status 8 for a delete never sent";
            if (!written) return "status 8 without the download file";
            break;
        case Outcome::deleterefused:
            if (deletesent) return "status 9 after the delete went out";
            if (!written) return "status 9 without the download file";
            break;
        default: return "a status no such run has";
        }
        return nullptr;
    }

    // What broke, in rows.
    std::string detail;
    std::string trace;

private:
    // Frames and what else comes on the line, in order.
    struct Item {
        enum { frame, bytes, silence, pulled } kind;
        std::string text;
        int passes = 0;
    };
    enum class Phase { none, beforeack, downloading, afterend, afterdelete, confirming };

    std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }

    std::string wholerecord(bool articleok) {
        const std::uint8_t n = next();
        const std::string id = "R" + std::to_string(1000 + count_++ % 9000);
        const std::string sign(1, n % 3 == 0 ? '-' : n % 3 == 1 ? '+' : ' ');
        return id + " 04.03.2021 15:06:07 " + sign + std::to_string(100000 + n) + " kgxx00042 abcde " +
               (articleok ? "A4 GRID NOTEBOOK" : "ABCDEFGHIJKLMNOP");
    }

    // Characters a line gains: digits, blanks, letters, separators.
    std::string gained(std::size_t count) {
        static constexpr char kinds[] = "0 z;:.9";
        std::string text;
        for (std::size_t i = 0; i < count; ++i) text += kinds[next() % (sizeof kinds - 1)];
        return text;
    }

    void frame(std::vector<Item>& to, std::string text) { to.push_back({Item::frame, std::move(text), 0}); }
    // A record of the scale's memory.
    std::string keep(std::string record) {
        memory_.push_back(record);
        return record;
    }

    void plan() {
        const std::string live = Live{}.text();
        switch (next() % 5) {
        case 0: frame(download_, "OK"); break;
        case 1:  // a damaged answer before the scale's own: no part of the memory
            frame(download_, "O\xFFK");
            frame(download_, "OK");
            break;
        case 2:  // a stray "OK" before the records: the download ends at once
            frame(download_, "OK");
            frame(download_, "OK");
            break;
        default: frame(download_, "OK"); break;
        }
        const std::size_t items = next() % 24;
        for (std::size_t i = 0; i < items && at_ < size_; ++i) {
            const std::uint8_t kind = next() % 18;
            std::string r = keep(wholerecord(kind == 1));
            const std::size_t at = next() % r.size();
            trace += std::to_string(kind) + "@" + std::to_string(at) + " " + r.substr(0, 5) + "\n";
            switch (kind) {
            case 0:
            case 1: break;
            case 2:  // a 68-character record that is no last one
                memory_.back() = r += "XY";
                break;
            case 3: r.erase(at, 1); break;
            case 4: r.insert(at, 1, 'Z'); break;
            case 5:  // a byte the line took for another
                r[at] = static_cast<char>(0x80 | next());
                break;
            case 6:
                memory_.pop_back();
                download_.push_back({Item::silence, "", next() % 40});
                continue;
            case 7:
                memory_.pop_back();
                frame(download_, "");
                continue;
            case 8: r.erase(std::min<std::size_t>(at, 60), 2 + next() % 5); break;
            case 9: {
                // Two gained behind the last number leave 68 characters
                // laid out as a record: its last two are the scale's to
                // fill, and the texts before them hold blanks.
                const std::size_t count = 2 + next() % 5;
                r.insert(count == 2 ? at % 44 : at, gained(count));
                break;
            }
            case 10: {  // a letter, or a blank between digits, in a number field; or the field blank
                const bool weight = next() % 2;
                const std::size_t start = weight ? 27 : 38, width = weight ? 6 : 5;
                const std::uint8_t how = next() % 3;
                if (how == 0) r[start + at % width] = 'x';
                if (how == 1) r[start + 1 + at % (width - 2)] = ' ';
                if (how == 2) r.replace(start, width, width, ' ');
                break;
            }
            case 11: {  // a control character in a text
                static constexpr char controls[] = {'\x01', '\x02', '\x1B', '\x7F', '\x0D'};
                r[50 + at % 16] = controls[next() % sizeof controls];
                break;
            }
            case 12: frame(download_, "OK"); break;  // an end mark in the middle
            case 13: frame(download_, live); break;  // a live frame between records
            case 14:                                 // the ETX lost: it runs into what follows
                download_.push_back({Item::bytes, r, 0});
                continue;
            case 15:  // cut short before its last texts, which with a short frame behind would pass for them
                // At least its number, the separator and a digit: a shorter
                // start before a record that lost as many there makes a
                // frame laid out as a record ("R1" and "R02 ...": "R1R02"),
                // which nothing on the line tells from one.
                download_.push_back({Item::bytes, r.substr(0, 7 + at % 37), 0});
                continue;
            case 16: download_.push_back({Item::pulled, "", 0}); return endafter();
            case 17:  // an "OK" glued to the record
                r += "OK";
                break;
            }
            frame(download_, r);
        }
        switch (next() % 9) {
        case 0: frame(download_, "OK"); break;
        case 1: {  // the mark on the last record, then the live frames
            std::string last = keep(wholerecord(false) + "OK");
            frame(download_, last);
            frame(download_, live);
            break;
        }
        case 2: frame(download_, "E123456"); break;
        case 3: download_.push_back({Item::pulled, "", 0}); return endafter();
        case 4:  // a cut line
            frame(download_, wholerecord(false).substr(0, 30));
            return endafter();
        case 5: return endafter();  // silence
        case 6:                     // a late "OK" from the read
            frame(download_, "OK");
            download_.push_back({Item::silence, "", 1 + next() % 8});
            frame(download_, "OK");
            break;
        case 7:  // more records after the end
            frame(download_, "OK");
            for (int i = 1 + next() % 3; i > 0; --i) frame(download_, keep(wholerecord(false)));
            break;
        case 8:  // the end lost with a reception error in it
            frame(download_, "O\xFFK");
            break;
        }
        for (int i = next() % 8; i > 0; --i) frame(download_, live);
        if (next() % 4 == 0) download_.push_back({Item::pulled, "", 0});
        endafter();
    }

    // The answer to the delete command and the moment of a stop.
    void endafter() {
        const std::string live = Live{}.text();
        switch (next() % 7) {
        case 0:
        case 1:
            frame(deletion_, "OK");
            frame(deletion_, "OK");
            confirms_ = true;
            break;
        case 2:
            frame(deletion_, "OK");
            frame(deletion_, live);
            frame(deletion_, live);
            break;
        case 3:  // a damaged frame before the acknowledgement
            frame(deletion_, "O\xFFK");
            frame(deletion_, "OK");
            frame(deletion_, "OK");
            confirms_ = true;
            break;
        case 4:  // a damaged confirmation
            frame(deletion_, "OK");
            frame(deletion_, "O\xFFK");
            frame(deletion_, live);
            frame(deletion_, live);
            break;
        case 5:
            frame(deletion_, "OK");
            deletion_.push_back({Item::pulled, "", 0});
            break;
        case 6:  // confirmed behind a live frame
            frame(deletion_, "OK");
            frame(deletion_, Live{}.text() + "OK");
            confirms_ = true;
            break;
        }
        stopat_ = static_cast<Phase>(next() % 6);
        trace += "stop at " + std::to_string(static_cast<int>(stopat_)) + "\n";
    }

    // Every phase at which it stops comes before the confirmation.
    bool stopnow(const State& s) {
        bool now = false;
        switch (stopat_) {
        case Phase::none: break;
        case Phase::beforeack: now = s.download.end == ReadEnd::requested; break;
        case Phase::downloading: now = s.mode == "read" && !s.received_dataset.empty(); break;
        case Phase::afterend: now = s.download.end == ReadEnd::scale && !deletereceived_; break;
        case Phase::afterdelete: now = deletereceived_; break;
        case Phase::confirming: now = s.mode == "delete"; break;
        }
        stopped_ = stopped_ || now;
        return now;
    }

    static void play(PortScript& line, const std::vector<Item>& items) {
        for (const Item& item : items) switch (item.kind) {
            case Item::frame: line.feedframe(item.text); break;
            case Item::bytes: line.feed(item.text); break;
            case Item::silence: line.silence(item.passes); break;
            case Item::pulled:
                for (int i = 0; i < errormax; ++i) line.reads.emplace_back(ReadFailure{PortFault::gone});
                return;
            }
    }

    // The row of a record, written out here as the download file's form says.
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
    std::vector<Item> download_, deletion_;
    std::vector<std::string> memory_;  // the records the scale holds, in order
    bool confirms_ = false;            // the scale confirms the delete
    bool stopped_ = false;
    bool deletereceived_ = false;  // the scale has cleared its memory
    Phase stopat_ = Phase::none;
};

}  // namespace qan::test
