// A stop (SIGTERM, SIGINT) of the runs without a window, on the scripted
// port: it is taken between the reads of a call that holds up the loop, as
// the window's Exit is, and the run ends cut off with what it had.
#include <cstdio>

#include "app/unattended.h"
#include "link/wire.h"
#include "records/csv.h"
#include "tests/records/records_fixture.h"
#include "tests/support/frames.h"

namespace qan::test {
namespace {

using namespace std::chrono_literals;

// What a file holds from its start.
std::string contentof(std::FILE* file) {
    std::string text;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    return text;
}

class UnattendedStopTest : public RecordsTest {
protected:
    UnattendedStopTest() {
        options.port = "COM1";
        options.channel = "05";
        options.folder = utf8text(folder);
        platform.pause = [](std::chrono::milliseconds) {};
        platform.output = output;
        platform.errors = errors;
        platform.stop = [this] { return stopasked(); };
    }
    void SetUp() override { ASSERT_TRUE(output && errors); }
    ~UnattendedStopTest() override {
        if (output) std::fclose(output);
        if (errors) std::fclose(errors);
    }

    int run() { return rununattended(s, options, platform); }
    std::string printed() const { return contentof(output); }
    // The last three writes: a channel select, sent three times.
    Bytes lastselect() const {
        const auto& writes = port->writes;
        if (writes.size() < 3) return {};
        for (std::size_t i = writes.size() - 3; i < writes.size(); ++i)
            if (writes[i] != writes.back()) return {};
        return writes.back();
    }

    RunOptions options;
    RunPlatform platform;
    std::function<bool()> stopasked;
    std::FILE* output = std::tmpfile();
    std::FILE* errors = std::tmpfile();
};

// The reader is held by a record (or, while the memory is cleared, a live
// frame) cut off half-way on a silent line: the signal comes 50 silent passes
// in and is taken on the next pass, not after the idle timeout. A stop while
// the memory is cleared leaves the delete unconfirmed.
struct Cut {
    const char* what;
    bool deleteafter;
    std::vector<std::string> frames;  // after the acknowledgement; "" a silent pass
    std::string cut;                  // sent without its ETX
    int silence;                      // passes, beyond the idle limit of the mode
    std::string written;              // the file named on standard output
    std::vector<Row> rescued;
    Outcome outcome;
};

void PrintTo(const Cut& cut, std::ostream* os) { *os << cut.what; }

Row rowof(const std::string& id) {
    Row row = plainrow;
    row[0] = "'" + id;
    return row;
}

const Cut cuts[] = {
    {"read mode",
     false,
     {plainrecord(), plainrecord("ABCD2")},
     plainrecord("ABCD3").substr(0, 30),
     300,
     "2021-03-04-15-06-07-rescued.csv",
     {plainrow, rowof("ABCD2")},
     Outcome::cutoff},
    // The delete request goes out once the scale is back at its live frames.
    {"delete mode",
     true,
     {plainrecord(), "OK", Live{}.text(), Live{}.text(), Live{}.text(), "", "OK"},
     Live{}.text().substr(0, 10),
     800,
     "2021-03-04-15-06-07.csv",
     {},
     Outcome::notdeleted},
};

class CutStopTest : public UnattendedStopTest, public ::testing::WithParamInterface<Cut> {};

TEST_P(CutStopTest, ASignalDuringACutOffFrameIsTakenOnTheNextPass) {
    const Cut& c = GetParam();
    options.readdata = true;
    options.deleteafter = c.deleteafter;
    // The connect's and the request's passes find the line silent, and the
    // scale's "OK" comes after the command.
    port->silence(3);
    port->feedframe("OK");
    for (const std::string& frame : c.frames) {
        if (frame.empty())
            port->silence(1);
        else
            port->feedframe(frame);
    }
    port->feed(c.cut);
    port->silence(c.silence);
    const std::size_t signalled = static_cast<std::size_t>(c.silence - 50);
    stopasked = [&] { return port->reads.size() <= signalled; };

    EXPECT_EQ(run(), static_cast<int>(c.outcome));
    EXPECT_GE(port->reads.size() + 2, signalled);
    EXPECT_FALSE(port->open);
    EXPECT_EQ(printed(), pathof(c.written) + "\n");
    if (!c.rescued.empty()) {
        EXPECT_EQ(content(c.written), csvtext(c.rescued));
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, CutStopTest, ::testing::ValuesIn(cuts), [](const auto& info) {
    std::string name = info.param.what;
    for (char& c : name)
        if (c == ' ') c = '_';
    return name;
});

// A scan on a line at the wrong speed: after the scale heard on channel 01
// only garbage comes, which keeps each channel listening its whole second.
// A signal 2.5 s in ends the scan at once, on the selector's channel, with
// what was found so far.
TEST_F(UnattendedStopTest, ASignalStopsAScanOnABusyLineAtOnce) {
    clock.tick = 10ms;
    port->silence(2);  // the connect's pass and the one that starts the scan
    port->silence(1);  // the end of what the drain finds
    port->feedframe(Live{}.text());
    for (int i = 0; i < 50000; ++i) port->reads.emplace_back(std::uint8_t{0xB5});
    constexpr auto signal = 2500ms;  // channel 03 is being listened to
    stopasked = [&] { return clock.elapsed >= signal; };

    EXPECT_EQ(run(), static_cast<int>(Outcome::cutoff));
    EXPECT_EQ(printed(), "01 00 12.34kg\n");
    EXPECT_EQ(lastselect(), channelbytes("05"));
    // At most a channel select (0.2 s) before the signal is seen, then the
    // select back (0.2 s) and the loop's exit wait (0.2 s).
    EXPECT_LE(clock.elapsed, signal + 600ms);
    EXPECT_FALSE(s.scan.running);
}

}  // namespace
}  // namespace qan::test
