#include "records/download.h"

#include <exception>
#include <filesystem>
#include <optional>

#include "core/state.h"
#include "i18n/translate.h"
#include "link/record.h"
#include "link/wire.h"
#include "mqtt/messages.h"
#include "mqtt/publishing.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/hash.h"
#include "records/archive.h"
#include "records/csv.h"
#include "records/outputfiles.h"
#include "ui/fileerror.h"
#include "ui/log.h"
#include "ui/window.h"

namespace qan {

namespace {

// The row of a whole memory record, from its first 66 characters.
Row recordrow(std::string_view f) {
    const RecordGroups g = recordgroups(f);
    const std::string sign = g.sign == ' ' ? "" : std::string(1, g.sign);
    return splitfields("'" + g.number + " " + g.date + " " + g.time + " " + sign + plaindecimal(g.weight) + " " +
                       g.unit + " " + plaindecimal(g.second) + " " + g.id + " '" + g.article);
}

// Writes every collected row into a new file named by the local time and
// `tail`, with its checksum file and log row; returns its name. The
// broker's outbox has its message first, made for each name the file may
// take, so no file on disk is missed there; one not written is voided again.
std::string writerows(State& s, const std::string& tail) {
    const std::string stamp = formattime(s.clock->localtime(), "%Y-%m-%d-%H-%M-%S");
    const std::string bytes = csvtext(s.received_dataset);
    const bool rescue = tail != ".csv";
    Download told = s.download;
    told.rescued = rescue;
    told.sha256 = sha256hex(bytes);
    std::optional<std::string> id;
    const auto queue = [&](const std::filesystem::path& path) {
        if (id) voidbroker(s, *id);
        told.file = utf8text(path);
        id = queuebroker(s, "download",
                         [&](const std::string& mid) { return downloadmessage(mid, told, s.received_dataset); });
    };
    std::filesystem::path path;
    try {
        path = writenewfile(s.settings.get("folder"), stamp, tail, bytes, queue);
        archivefile(s, path, bytes, rescue ? rescued : downloaded);
    } catch (const std::exception&) {
        if (id) voidbroker(s, *id);
        throw;
    }
    s.download.file = utf8text(path);
    s.download.rescued = rescue;
    s.download.channel = s.settings.get("channel");
    s.download.named = false;
    sendwaiting(s);
    return s.download.file;
}

void backtoshow(State& s) {
    s.trials = 0;
    s.waitforok = 0;
    s.activetimeout = comtimeout;
    s.newmode = "show";
    s.mode = "show";
}

void counted(State& s) {
    s.download.rows = s.received_dataset.size();
    s.download.trash = s.received_trash.size();
}

void downloadend(State& s, std::string& receivestring, ReadEnd end) {
    s.received_ok = false;
    debug("Scale says OK: Finished");
    enablebuttons(s);
    backtoshow(s);
    log(s, translate("switch to ") + "show" + translate("-mode"));
    receivestring.clear();
    s.download.end = end;
    s.download.endedat = s.clock->uptime();
    counted(s);
    // Every record lost is no empty memory.
    if (s.received_dataset.empty() && s.received_trash.empty()) {
        log(s, translate("no data received"));
        debug("no data received");
        return;
    }
    log(s, std::to_string(s.received_dataset.size()) + " " + translate("dataset(s) received") + ", + " +
               std::to_string(s.received_trash.size()) + " " + translate("trash") + " ");
    if (s.received_dataset.empty()) return;
    try {
        const std::string name = writerows(s, ".csv");
        s.received_dataset.clear();
        s.received_trash.clear();
        log(s, translate("data saved in") + " " + name);
        debug("data saved in " + name);
    } catch (const std::exception& error) {
        s.download.writefailed = true;
        fileerror(s, error);
    }
}

// The download is over without the scale's end, the port still open: the
// rows taken go into the rescue file.
void cutshort(State& s, ReadEnd end) {
    s.download.end = end;
    s.download.clean = false;
    counted(s);
    rescueorreport(s);
    enablebuttons(s);
    backtoshow(s);
}

void scaleerror(State& s, std::string& receivestring) {
    log(s, translate("Scale-Error:") + " " + receivestring);
    receivestring.clear();
    cutshort(s, ReadEnd::scaleerror);
}

// A frame that should have been a record and is not: a loss.
void lose(State& s, std::string& lost, const std::string& why) {
    log(s, translate("receive-string not valid"));
    debug("receive-string not valid: " + why);
    s.received_trash.push_back(lost);
    s.download.clean = false;
    lost.clear();
}

void memoryrecord(State& s, std::string& receivestring) {
    if (endswithok(receivestring)) {
        s.received_ok = true;
        debug("received OK directly after data-string");
    }
    if (const std::string fault = recordfault(receivestring); !fault.empty()) return lose(s, receivestring, fault);
    debug("receivestring OK");
    s.received_dataset.push_back(recordrow(receivestring));
    s.download.lastrecord = s.clock->uptime();
    s.download.livesinarow = 0;
    receivestring.clear();
}

void leftmemoryoutput(State& s, std::string& receivestring, const std::string& why) {
    debug("the scale has left its memory output: " + why);
    receivestring.clear();
    log(s, translate("download cut off: the scale sent no end"));
    cutshort(s, ReadEnd::cutoff);
}

// A live frame before the end: the scale is back in its live output.
void liveinread(State& s, std::string& receivestring) {
    receivestring.clear();
    s.download.clean = false;
    if (++s.download.livesinarow >= livesafterdownload)
        leftmemoryoutput(s, receivestring, std::to_string(livesafterdownload) + " live frames");
}

void aftermark(State& s, std::string& receivestring);

// Records whose ETX was lost run together. When the run is two whole
// records, both came through; anything else is lost as a whole: the tail of
// a record that gained characters, or the end of a whole record and a next
// one that lost some, may look whole, and so would a record behind one cut
// short. A first one of 68 characters counts only with the scale's mark at
// its end: any two others are as likely the start of a next record that
// gained two, whose tail then looks whole.
void overlongrun(State& s, std::string& receivestring) {
    const std::string_view run = receivestring;
    for (std::size_t first : {recordlength, longrecordlength})
        for (std::size_t second : {recordlength, longrecordlength}) {
            const std::string_view head = run.substr(0, first);
            if (run.size() != first + second || !iswholerecord(head) ||
                (first == longrecordlength && !endswithok(head)) || !iswholerecord(run.substr(first)))
                continue;
            debug("two records run together");
            s.download.clean = false;
            std::string one(run.substr(0, first)), two(run.substr(first));
            receivestring.clear();
            memoryrecord(s, one);
            if (s.received_ok) return aftermark(s, two);
            return memoryrecord(s, two);
        }
    lose(s, receivestring, std::to_string(receivestring.size()) + " characters run together");
}

// After a record that ends in "OK": that was the scale's mark on its last
// record, or the end of an article text.
void aftermark(State& s, std::string& receivestring) {
    if (isacknowledgement(receivestring)) return downloadend(s, receivestring, ReadEnd::scale);
    if (iswholelive(receivestring)) {
        downloadend(s, receivestring, ReadEnd::scale);
        s.download.livesafterend = 1;
        return;
    }
    if (isscaleerror(receivestring)) return scaleerror(s, receivestring);
    if (ismemoryrecord(receivestring)) {
        s.received_ok = false;
        debug("OK was part of the record before");
        return memoryrecord(s, receivestring);
    }
    lose(s, receivestring, "neither a record nor the scale's end after a record ending in OK");
}

}  // namespace

void readmodehandler(State& s, std::string& receivestring) {
    s.window->settext("weight", translate("reading"));
    s.window->repaint();
    // Holds nothing that could have been a record.
    if (receivestring.empty()) return;
    if (s.framedamaged) {
        lose(s, receivestring, "a reception error in it");
    } else if (s.received_ok) {
        aftermark(s, receivestring);
    } else if (isacknowledgement(receivestring)) {
        return downloadend(s, receivestring, ReadEnd::scale);
    } else if (isscaleerror(receivestring)) {
        return scaleerror(s, receivestring);
    } else if (ismemoryrecord(receivestring)) {
        memoryrecord(s, receivestring);
    } else if (iswholelive(receivestring)) {
        liveinread(s, receivestring);
    } else if (receivestring.size() > recordlength) {
        overlongrun(s, receivestring);
    } else {
        // A record that lost characters, or something that never was one.
        lose(s, receivestring, "a frame of " + std::to_string(receivestring.size()) + " characters");
    }
    if (s.mode == "read" && s.clock->uptime() - s.download.lastrecord > recordgap)
        leftmemoryoutput(s, receivestring, "no record for " + std::to_string(recordgap.count()) + " ms");
}

bool lateframe(State& s, std::string& frame) {
    Download& d = s.download;
    const bool ended = d.end == ReadEnd::scale || d.end == ReadEnd::silence || d.end == ReadEnd::scaleerror ||
                       d.end == ReadEnd::cutoff;
    if (!ended || d.livesafterend >= livesafterdownload || frame.empty()) return false;
    if (iswholelive(frame) && !s.framedamaged) {
        ++d.livesafterend;
        return false;
    }
    d.livesafterend = 0;
    ++d.late;
    log(s, translate("a record after the download's end is lost"));
    debug("after the download's end, before the live frames: " + std::to_string(frame.size()) + " characters");
    frame.clear();
    return true;
}

void rescue(State& s) {
    if (s.download.end == ReadEnd::reading) s.download.end = ReadEnd::cutoff;
    counted(s);
    const std::string name = writerows(s, "-rescued.csv");
    s.received_dataset.clear();
    s.received_trash.clear();
    log(s, translate("broken data saved in ") + name);
    debug("broken data saved in " + name);
    s.mode = "show";
}

void rescuedownload(State& s) {
    archiveopendelete(s);
    if (s.mode == "read" && !s.received_dataset.empty()) rescue(s);
}

void rescueorreport(State& s) {
    try {
        rescuedownload(s);
    } catch (const std::exception& error) {
        s.download.writefailed = true;
        fileerror(s, error);
    }
}

void silentdownloadend(State& s) {
    archiveopendelete(s);
    if (s.mode != "read" || s.received_dataset.empty()) return;
    if (!s.received_ok) return rescueorreport(s);
    std::string none;
    downloadend(s, none, ReadEnd::silence);
}

}  // namespace qan
