#include "records/journal.h"

#include <cctype>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <stdexcept>

#include "chart/series.h"
#include "core/state.h"
#include "i18n/translate.h"
#include "link/wire.h"
#include "mqtt/messages.h"
#include "mqtt/publishing.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "records/csv.h"
#include "records/outputfiles.h"
#include "typing/wedge.h"
#include "ui/fileerror.h"
#include "ui/log.h"
#include "ui/window.h"

namespace qan {

namespace {

using namespace std::chrono_literals;

// A weight as a whole number of units of 10^-decimals, so sums stay exact.
struct Amount {
    long long value;
    int decimals;
};

// Live frames carry one decimals digit; more would overflow the sum's scaling.
constexpr int maxdecimals = 9;

// A weight as the live display writes it: integer text, maybe with a point
// between two digits.
Amount parseweight(const std::string& weight) {
    const std::size_t point = weight.find('.');
    if (point == std::string::npos) return {parseinteger(weight), 0};
    const int decimals = static_cast<int>(weight.size() - point - 1);
    const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    if (point == 0 || !digit(weight[point - 1]) || !digit(weight.back()) || decimals > maxdecimals)
        throw std::runtime_error("weight is not a number: " + weight);
    return {parseinteger(std::string(weight).erase(point, 1)), decimals};
}

// The sum is exact or refused: a total beyond 64 bits would be wrong.
using Limits = std::numeric_limits<std::int64_t>;

std::int64_t scaled(std::int64_t value, int decimals) {
    for (; decimals > 0; --decimals) {
        if (value > Limits::max() / 10 || value < Limits::min() / 10) throw std::overflow_error("total out of range");
        value *= 10;
    }
    return value;
}

std::int64_t sum(std::int64_t a, std::int64_t b) {
    if ((b > 0 && a > Limits::max() - b) || (b < 0 && a < Limits::min() - b))
        throw std::overflow_error("total out of range");
    return a + b;
}

std::string totaltext(const State& s) { return withdecimals(s.total, s.totaldecimals); }

// One row from values put together with single blanks, so a value holding a
// blank spreads over several fields.
Row fields(std::initializer_list<std::string> values) {
    std::string text;
    for (const std::string& value : values) text += value + " ";
    text.pop_back();
    return splitfields(text);
}

// Appends `rows` in one write, flushed to disk; returns the file's name.
// The broker's outbox has them first, so no row the file holds is missed
// there; a row the file did not take is voided again.
std::string appendjournal(State& s, const std::vector<Row>& rows) {
    const std::filesystem::path path = outputpath(s.settings.get("folder"), std::string(journalfile));
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::size_t number = s.journalrows.size() + i + 1;
        const auto id =
            queuebroker(s, "journal", [&](const std::string& id) { return journalmessage(id, number, rows[i]); });
        if (id) ids.push_back(*id);
    }
    try {
        appendfile(path, csvtext(rows));
    } catch (const std::exception&) {
        for (const std::string& id : ids) voidbroker(s, id);
        throw;
    }
    s.journalrows.insert(s.journalrows.end(), rows.begin(), rows.end());
    sendwaiting(s);
    return utf8text(path);
}

// The last weight heard after a close or a silence is no weighing of now.
bool refusedstale(State& s) {
    if (s.weightcurrent) return false;
    log(s, translate("refused: no current weight from the scale"));
    debug("no current weight: " + s.weight);
    return true;
}

void showaction(State& s, const char* text) {
    s.window->settext("weight", text);
    s.window->repaint();
    s.clock->sleep(1s);
}

void saved(State& s, const std::string& name) {
    log(s, translate("data saved in") + " " + name);
    debug("data saved in " + name);
}

}  // namespace

void action_print(State& s) {
    if (s.total != 0) {
        log(s, translate("Error: save total-weight first"));
        return;
    }
    if (refusedstale(s)) return;
    try {
        const std::tm now = s.clock->localtime();
        const std::string name = appendjournal(s, {fields({formattime(now, "%Y-%m-%d"), formattime(now, "%H:%M:%S"),
                                                           s.scalenumber, s.weight, s.taraweight})});
        // At the row's time: typing may wait for held keys.
        seriesmark(s, MarkKind::print);
        typeprinted(s);
        // Shown for its second without holding up the loop: a Print that
        // comes within it is written and typed at once.
        s.window->settext("weight", "PRINT");
        s.window->repaint();
        s.weightheld = s.clock->uptime() + 1s;
        saved(s, name);
    } catch (const std::exception& error) {
        fileerror(s, error);
    }
}

void action_add(State& s) {
    if (refusedstale(s)) return;
    Amount total{s.total, s.totaldecimals};
    try {
        const Amount weight = parseweight(s.weight);
        if (weight.decimals > total.decimals) {
            total.value = scaled(total.value, weight.decimals - total.decimals);
            total.decimals = weight.decimals;
        }
        total.value = sum(total.value, scaled(weight.value, total.decimals - weight.decimals));
    } catch (const std::exception&) {
        // Nothing is changed; the caller decides what else a failed Add means.
        log(s, translate("Add failed: weight is not a number"));
        throw;
    }
    s.window->setbackground("-flag-add-", "#FF0");
    s.total = total.value;
    s.totaldecimals = total.decimals;
    s.add.push_back(s.weight);
    seriesmark(s, MarkKind::add);
    showaction(s, "ADD");
    if (s.total != 0) {
        s.window->setdisabled("-total-", false);
        s.window->setdisabled("-print-", true);
    }
    const std::string unit = s.settings.get("unit");
    log(s, "Add " + s.weight + unit + " (Total: " + totaltext(s) + unit + ")");
}

void action_total(State& s) {
    s.window->setbackground("-flag-add-", "#000");
    log(s, "Total: " + totaltext(s) + s.settings.get("unit"));
    showaction(s, "TOTAL");
    try {
        const std::tm now = s.clock->localtime();
        std::vector<Row> rows{
            fields({formattime(now, "%Y-%m-%d"), formattime(now, "%H:%M:%S"), s.scalenumber, totaltext(s)})};
        for (std::size_t i = 0; i < s.add.size(); ++i)
            rows.push_back(fields({"", "", std::to_string(i + 1), s.add[i]}));
        saved(s, appendjournal(s, rows));
        seriesmark(s, MarkKind::total);
        s.total = 0;
        s.totaldecimals = 0;
        s.add.clear();
        s.window->setdisabled("-print-", false);
        s.window->setdisabled("-total-", true);
    } catch (const std::exception& error) {
        fileerror(s, error);
    }
}

}  // namespace qan
