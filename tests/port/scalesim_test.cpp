// The simulator's side of the wire, read straight from the pty and checked
// with the program's own frame formats.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "link/wire.h"
#include "tests/port/scalesim_process.h"
#include "tests/support/frames.h"

namespace qan::test {
namespace {

// The tool's end of the pty, without Qt.
class RawEnd {
public:
    explicit RawEnd(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY)) {
        termios settings{};
        tcgetattr(fd_, &settings);
        cfmakeraw(&settings);
        cfsetspeed(&settings, B9600);
        tcsetattr(fd_, TCSANOW, &settings);
    }
    ~RawEnd() { ::close(fd_); }

    void write(const Bytes& bytes) { ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    // The next frame without its ETX; "EOF" when the line is gone, "TIMEOUT"
    // when nothing finished within three seconds.
    std::string frame() {
        std::string frame;
        for (;;) {
            pollfd entry{fd_, POLLIN, 0};
            if (::poll(&entry, 1, 3000) <= 0) return "TIMEOUT";
            char byte = 0;
            if (::read(fd_, &byte, 1) != 1) return "EOF";
            if (byte == etx) return frame;
            frame += byte;
        }
    }
    // Frames up to and including the first that `wanted` accepts, at most `limit`.
    template <typename Wanted>
    std::vector<std::string> frameswhile(Wanted wanted, int limit = 100) {
        std::vector<std::string> frames;
        while (static_cast<int>(frames.size()) < limit) {
            frames.push_back(frame());
            if (wanted(frames.back()) || frames.back() == "EOF" || frames.back() == "TIMEOUT") break;
        }
        return frames;
    }

private:
    int fd_;
};

TEST(ScaleSim, LiveFramesCarryTheScaleSettingsAndTheirTimestampsTheShownWeight) {
    const auto stampfile = std::filesystem::temp_directory_path() / ("qan-stamps-" + std::to_string(getpid()));
    ScaleSim sim({"--rate", "50", "--weight", "-7", "--decimals", "3", "--scale", "0A", "--ready", "0", "--timestamps",
                  stampfile.string()});
    RawEnd end(sim.path());
    std::string frame = end.frame();
    frame = end.frame();
    ASSERT_TRUE(islive(frame)) << frame;
    EXPECT_EQ(frame[0], stx);
    EXPECT_EQ(livedecimals(frame), 3);
    EXPECT_EQ(liveweight(frame), -7);
    EXPECT_EQ(liveready(frame), 0);
    EXPECT_FALSE(livetareflag(frame));
    EXPECT_EQ(livescalenumber(frame), "0A");

    // Tare for this scale: the frames turn net, weight 0, tare weight -7.
    end.write(Bytes{0x0A, 0x31, 0xCE, 0x03});
    ASSERT_TRUE(sim.awaitlog("received tare 0A"));
    frame = end.frame();
    frame = end.frame();
    EXPECT_TRUE(livetareflag(frame));
    EXPECT_EQ(liveweight(frame), 0);
    EXPECT_EQ(livetaraweight(frame), -7);

    std::ifstream stamps(stampfile);
    long long time = 0;
    std::string weight;
    stamps >> time >> weight;
    EXPECT_GT(time, 0);
    EXPECT_EQ(weight, "-0.007");
    std::filesystem::remove(stampfile);
}

// Processor time of a process so far, in clock ticks.
long cputicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string field;
    // The name in field 2 has no blank in it here; user and system time are fields 14 and 15.
    for (int index = 1; index < 14; ++index) stat >> field;
    long user = 0, system = 0;
    stat >> user >> system;
    return user + system;
}

// Frames back to back keep the line always due; the simulator has to sleep
// until each byte's time all the same, or it takes a whole core for itself
// and the program it serves has to share with it.
TEST(ScaleSim, SleepsBetweenTheBytesAtTheHighestRate) {
    ScaleSim sim({"--rate", "max"});
    RawEnd end(sim.path());
    end.frame();  // the first may have begun before the end was open
    const long before = cputicks(sim.pid());
    const auto start = std::chrono::steady_clock::now();
    int frames = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) frames += islive(end.frame()) ? 1 : 0;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double share =
        static_cast<double>(cputicks(sim.pid()) - before) / static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds;
    EXPECT_GT(frames, 40);
    EXPECT_LT(share, 0.5) << "the simulator used " << share * 100 << "% of a core";
}

// Each case: start-up options, what the tool sends, and the frames expected
// from the first answer on (live frames before it skipped).
struct Exchange {
    const char* name;
    std::vector<std::string> options;
    Bytes sent;
    std::vector<std::string> expected;
};

TEST(ScaleSim, AnswersTheCommandsAndInjectsWhatItIsAskedFor) {
    const std::vector<Exchange> cases = {
        {"download", {"--records", "2"}, readbytes, {"OK", "<record 66>", "<record 66>", "OK"}},
        {"download with a scale error",
         {"--records", "3", "--error-after", "1"},
         readbytes,
         {"OK", "<record 66>", "E-MEM01"}},
        {"download cut off",
         {"--records", "3", "--vanish-after", "2"},
         readbytes,
         {"OK", "<record 66>", "<record 66>", "EOF"}},
        // Faults asked for after the last record come before the closing "OK".
        {"download cut off after its last record",
         {"--records", "2", "--vanish-after", "2"},
         readbytes,
         {"OK", "<record 66>", "<record 66>", "EOF"}},
        {"scale error after the last record",
         {"--records", "2", "--error-after", "5"},
         readbytes,
         {"OK", "<record 66>", "<record 66>", "E-MEM01"}},
        {"last record marked with OK",
         {"--records", "2", "--last-ok", "on"},
         readbytes,
         {"OK", "<record 66>", "<record 68>", "OK"}},
        {"delete", {"--delete-delay", "0.2"}, deletebytes, {"OK", "OK"}},
        {"delete glued to a live frame",
         {"--delete-delay", "0", "--delete-answer", "glued"},
         deletebytes,
         {"OK", "<live>OK"}},
        {"key",
         {"--do", "key total"},
         {},
         {"\x02"
          "66"
          "\x02"
          "66"}},
        {"scale error", {"--do", "scaleerror"}, {}, {"E-MEM01"}},
        {"over-long frame", {"--do", "overlong 30"}, {}, {"<30>"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ScaleSim sim(test.options);
        RawEnd end(sim.path());
        if (!test.sent.empty()) end.write(test.sent);
        auto frames = end.frameswhile([](const std::string& frame) { return !islive(frame); });
        ASSERT_FALSE(frames.empty());
        std::vector<std::string> got = {frames.back()};
        if (got[0] == "OK" && test.expected.size() > 1)
            for (auto more = end.frameswhile(
                     [](const std::string& f) { return f == "OK" || isscaleerror(f) || hasliveacknowledgement(f); });
                 const auto& frame : more)
                got.push_back(frame);
        for (auto& frame : got) {
            if (ismemoryrecord(frame))
                frame = "<record " + std::to_string(frame.size()) + ">";
            else if (frame.size() == livelength + 2 && hasliveacknowledgement(frame))
                frame = "<live>OK";
            else if (frame.size() > livelength && frame[0] == stx)
                frame = "<" + std::to_string(frame.size()) + ">";
        }
        EXPECT_EQ(got, test.expected);
    }
}

TEST(ScaleSim, MixedRecordsHoldTheAwkwardCasesAndAnUnansweredCommandGetsNoAck) {
    ScaleSim sim({"--records", "0", "--mixed", "on", "--rate", "50"});
    RawEnd end(sim.path());
    end.write(readbytes);
    auto frames = end.frameswhile([](const std::string& frame) { return frame == "OK"; });
    ASSERT_EQ(frames.back(), "OK");
    const auto download = end.frameswhile([](const std::string& frame) { return frame == "OK"; });
    ASSERT_EQ(download.size(), 7u);
    EXPECT_EQ(download.back(), "OK");
    int invalid = 0, long68 = 0, signs = 0;
    for (std::size_t i = 0; i + 1 < download.size(); ++i) {
        const std::string& record = download[i];
        ASSERT_TRUE(ismemoryrecord(record)) << record;
        invalid += record[4] < '0' || record[4] > '9';
        long68 += record.size() == longrecordlength;
        signs += record[26] != ' ';
        EXPECT_NO_THROW(parseinteger(record.substr(27, 6)));
        EXPECT_NO_THROW(parseinteger(record.substr(38, 5)));
    }
    EXPECT_EQ(invalid, 1);
    EXPECT_EQ(long68, 1);
    EXPECT_EQ(signs, 2);
    EXPECT_TRUE(endswithok(download[download.size() - 2]));
    EXPECT_EQ(sim.count("sent record"), 6);
    // The end of the answer is logged, for timing a download against the line.
    ASSERT_TRUE(sim.awaitlog("answer sent"));

    sim.command("ignore read");
    ASSERT_TRUE(sim.awaitlog("command: ignore read"));
    end.write(readbytes);
    ASSERT_TRUE(sim.awaitlog("received read command (ignored)"));
    frames = end.frameswhile([](const std::string& frame) { return !islive(frame); }, 10);
    EXPECT_EQ(frames.size(), 10u);
    EXPECT_TRUE(islive(frames.back()));
    EXPECT_EQ(sim.count("answer sent"), 1);
}

}  // namespace
}  // namespace qan::test
