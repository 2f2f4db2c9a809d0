#include <algorithm>
#include <filesystem>

#include "tests/link/link_fixture.h"

namespace qan::test {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

class ReaderTest : public LinkTest {
protected:
    void SetUp() override { connect(); }
    bool debugged(const std::string& line) const {
        const Strings lines = debuglines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

TEST_F(ReaderTest, AFrameInPiecesIsShownWithinOneCallAndBackToBackFramesTakeOneCallEach) {
    const std::string first = Live{}.text();
    port->feed(first.substr(0, 5));
    port->silence(3);
    port->feed("\r\n");
    port->feed(first.substr(5, 10));
    port->silence(2);
    port->feedframe(first.substr(15));
    Live second;
    second.weight = "000500";
    port->feedframe(second.text());
    const std::size_t secondbytes = second.text().size() + 1;

    readData(s);
    EXPECT_EQ(window.text["weight"], "12.34kg");
    EXPECT_EQ(port->reads.size(), secondbytes);
    // The live frame set the idle count back; its own pass added one.
    EXPECT_EQ(s.timeoutcount, 1);
    EXPECT_GE(window.repaints, 5 + 3 + 2 + 10 + 12 + 1);

    readData(s);
    EXPECT_EQ(window.text["weight"], "5.00kg");
    EXPECT_TRUE(port->reads.empty());
    EXPECT_TRUE(debugged("Received: " + first + " (LEN:27)"));
}

TEST_F(ReaderTest, AnUnrecognisedFrameIsJoinedByTheNextLiveFrameAndShowsError) {
    port->feedframe("0123456789");
    port->silence(4);
    port->feedframe(Live{}.text());
    port->feedframe(Live{}.text());
    readData(s);
    EXPECT_EQ(window.text["weight"], "Error");
    EXPECT_EQ(s.errorcount, 1);
    EXPECT_TRUE(debugged("Received: 0123456789 (LEN:10)"));
    EXPECT_TRUE(debugged("Received: 0123456789" + Live{}.text() + " (LEN:37)"));
    EXPECT_TRUE(debugged("receive-string in show-mode >27"));
    EXPECT_EQ(s.weight, "0");
    // The joined buffer was dropped: the next frame stands on its own.
    readData(s);
    EXPECT_EQ(window.text["weight"], "12.34kg");
    EXPECT_EQ(s.errorcount, 0);
}

// Every pass counts towards the idle limit, also while a frame is incomplete,
// so a frame that never ends cannot hold the call forever.
TEST_F(ReaderTest, AnUnfinishedFrameKeepsTheCallPassingUntilTheIdleTimeout) {
    port->feed("S2001");
    port->silence(300);
    readData(s);
    EXPECT_FALSE(s.isRun);
    EXPECT_EQ(s.timeoutcount, comtimeout);
    // The pass of the last character was the first of them.
    EXPECT_EQ(port->reads.size(), 300u - (comtimeout - 1));
    EXPECT_EQ(window.background["ready"], "#F00");
    EXPECT_EQ(loglines(), Strings{"COM Timeout: Port closed"});
}

TEST_F(ReaderTest, KeyFramesAreLoggedAndConsumedInEveryMode) {
    struct Case {
        std::string frame;
        std::string mode;
        std::string debug;
        std::string log;
    };
    const std::vector<Case> cases = {
        {"\x02"
         "22\r\n\x02"
         "22",
         "show", "print pressed on scale", "print pressed on scale #07"},
        {"\x02"
         "44\x02"
         "44",
         "read", "add pressed on scale", "add pressed on scale #07"},
        {"\x02"
         "66\x02"
         "66",
         "delete", "total pressed on scale", "total pressed on scale #07"},
    };
    s.scalenumber = "07";
    // The journal writes its rows here; what it logs after the key line is its own affair.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qan-reader-keys";
    std::filesystem::create_directories(folder);
    s.settings["folder"] = folder.string();
    for (const Case& c : cases) {
        s.mode = c.mode;
        s.messages.clear();
        port->feedframe(c.frame);
        port->feedframe(Live{}.text());
        readData(s);
        ASSERT_FALSE(loglines().empty()) << c.mode;
        EXPECT_EQ(loglines().front(), c.log) << c.mode;
        EXPECT_TRUE(debugged(c.debug)) << c.mode;
        EXPECT_EQ(port->reads.size(), 28u) << c.mode;
        port->reads.clear();
    }
    s.mode = "show";
    port->feedframe(Live{}.text());
    readData(s);
    EXPECT_EQ(window.text["weight"], "12.34kg");
    std::filesystem::remove_all(folder);
}

TEST_F(ReaderTest, DroppedAndUndecodableBytes) {
    // A dropped character on an empty buffer ends the call and counts as received.
    s.errorcount = 3;
    s.timeoutcount = 40;
    port->feed(std::string(1, '\0'));
    port->feed("x");
    readData(s);
    EXPECT_EQ(s.errorcount, 0);
    EXPECT_EQ(s.timeoutcount, 1);
    EXPECT_EQ(port->reads.size(), 1u);
    port->reads.clear();

    // 0xB5 inside a live frame adds nothing and counts one reception error.
    const std::string frame = Live{}.text();
    port->feed(frame.substr(0, 9));
    port->reads.emplace_back(std::uint8_t{0xB5});
    port->feedframe(frame.substr(9));
    readData(s);
    EXPECT_EQ(window.text["weight"], "12.34kg");
    EXPECT_TRUE(debugged("COM-Port-Errors: 1"));
    EXPECT_TRUE(port->reads.empty());
}

// Past the cap a frame is void up to its ETX, and then one over-long frame
// in the current mode: never an answer, a confirmation, a live frame or a record.
TEST_F(ReaderTest, PastTheCapAFrameIsVoidUpToItsEtxAndThenOneOverlongFrame) {
    const std::string junk(4096, 'x');
    const std::string record(66, '1');
    struct Case {
        const char* what;
        std::string mode, tail;
        Strings log;
        std::string weight;
        int errors;  // the cap's error, and in show mode the over-long frame's
    };
    // The unconfirmed deletes leave their rows in the archive log here.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qan-reader-cap";
    std::filesystem::create_directories(folder);
    s.settings["folder"] = folder.string();
    const Case cases[] = {
        {"an OK in show mode", "show", "OK", {}, "Error", 2},
        {"a live frame in show mode", "show", Live{}.text(), {}, "Error", 2},
        {"an OK in delete mode", "delete", "OK", {"no delete-confirmation received"}, "before", 1},
        {"a live frame glued to OK in delete mode",
         "delete",
         Live{}.text() + "OK",
         {"no delete-confirmation received"},
         "before",
         1},
        // What the void frame held is lost, and counted as trash.
        {"a record in read mode", "read", record, {"receive-string not valid"}, "reading", 1},
        {"a record ending in OK in read mode", "read", record + "OK", {"receive-string not valid"}, "reading", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        connect();
        s.mode = c.mode;
        s.newmode = c.mode == "show" ? "read" : c.mode;
        s.waitforok = c.mode == "show" ? 1 : 0;
        s.trials = 1;
        s.received_ok = false;
        s.received_dataset.clear();
        window.text["weight"] = "before";
        port->feedframe(junk + c.tail);
        port->feedframe(Live{}.text());
        readData(s);

        // One call took the whole void frame and nothing after its ETX.
        EXPECT_EQ(port->reads.size(), 28u);
        EXPECT_EQ(loglines(), c.log);
        EXPECT_EQ(window.text["weight"], c.weight);
        EXPECT_EQ(s.errorcount, c.errors);
        EXPECT_EQ(s.weight, "0");
        EXPECT_TRUE(s.received_dataset.empty());
        EXPECT_FALSE(s.received_ok);
        EXPECT_EQ(s.mode, c.mode == "delete" ? "show" : c.mode);
        // In show mode it counts as one more frame of the acknowledgement wait.
        if (c.mode == "show") {
            EXPECT_EQ(s.waitforok, 2);
        }
        EXPECT_TRUE(s.isRun);
        port->reads.clear();
    }
    std::filesystem::remove_all(folder);

    // Just under the cap the frame is kept and the show-mode length rule applies.
    s.mode = "show";
    port->feedframe(std::string(4095, 'x'));
    port->feedframe(Live{}.text());
    readData(s);
    EXPECT_EQ(window.text["weight"], "Error");
    readData(s);
    EXPECT_EQ(window.text["weight"], "12.34kg");
}

// The void characters do not clear the error count, so a line that never
// sends ETX changes the speed and gives up, with the buffer bounded.
TEST_F(ReaderTest, ALineThatNeverSendsEtxCountsAnErrorPerCapLengthUntilItGivesUp) {
    port->feed(std::string(8 * 4096, 'x'));
    port->feedframe(Live{}.text());
    readData(s);
    EXPECT_FALSE(s.isRun);
    EXPECT_TRUE(debugged("COM-Port-Errors: 8"));
    Strings calls;
    for (const int speed : {19200, 9600, 19200})
        calls.insert(calls.end(), {"close", "baudrate " + std::to_string(speed), "open", "write", "flush", "write",
                                   "flush", "write", "flush"});
    calls.push_back("close");
    EXPECT_EQ(port->calls, calls);
    EXPECT_EQ(loglines().back(), "Port closed");
    EXPECT_EQ(port->reads.size(), 28u);
}

// A live frame that fails to decode changes what the steps before the
// failure changed, then ends in the failure path.
TEST_F(ReaderTest, TheFailurePathClosesThePortAndSetsTheExchangeBack) {
    struct Case {
        std::string what;
        Live frame;
        std::string taraweight;
        std::string scalenumber;
        Strings log;
        bool closefails = false;
    };
    Live badtara;
    badtara.tara = "  12a ";
    Live badready;
    badready.ready = '2';
    badready.scale = "03";
    const std::vector<Case> cases = {
        {"tare not integer text", badtara, "0", "00", {"COM Timeout: Port closed"}},
        {"ready digit 2", badready, "0.00", "03", {"Receiving from Scale #03", "COM Timeout: Port closed"}},
        // A port that cannot even be closed still leaves the link disconnected.
        {"close fails as well", badtara, "0", "00", {"COM Timeout: Port closed"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        connect();
        out.str("");
        if (c.closefails) port->failing = {"close"};
        s.weight = s.taraweight = "0";
        s.scalenumber = "00";
        s.mode = "show";
        s.newmode = "read";
        s.activetimeout = readtimeout;
        s.waitforok = 4;
        s.trials = 2;
        s.received_ok = true;
        window.disabled["-read-"] = true;
        window.text["weight"] = "before";
        window.background["ready"] = "#FF0";
        port->feedframe(c.frame.text());
        port->feedframe(Live{}.text());
        readData(s);

        EXPECT_EQ(s.weight, "12.34") << c.what;
        EXPECT_EQ(s.taraweight, c.taraweight) << c.what;
        EXPECT_EQ(s.scalenumber, c.scalenumber) << c.what;
        // The live display failed before it touched the window; the closed
        // port then leaves no weight shown.
        EXPECT_EQ(window.text["weight"], "") << c.what;
        EXPECT_EQ(window.background["ready"], "#F00") << c.what;
        EXPECT_EQ(loglines(), c.log) << c.what;
        EXPECT_EQ(port->calls, Strings{"close"}) << c.what;
        EXPECT_FALSE(s.isRun);
        EXPECT_EQ(s.mode, "show");
        EXPECT_EQ(s.newmode, "show");
        EXPECT_EQ(s.activetimeout, comtimeout);
        EXPECT_EQ(s.waitforok, 0);
        EXPECT_FALSE(window.disabled["-read-"]);
        EXPECT_EQ(window.label["-connect-"], "Connect");
        // These keep their values; the idle pass of the failed pass never ran.
        EXPECT_EQ(s.trials, 2);
        EXPECT_TRUE(s.received_ok);
        EXPECT_EQ(s.timeoutcount, 0);
        EXPECT_EQ(port->reads.size(), 28u) << c.what;
        EXPECT_EQ(debugged("close failed"), c.closefails);
        port->reads.clear();
        port->failing.clear();
    }
}

TEST_F(ReaderTest, NothingIsReadWithoutAnOpenPort) {
    port->feedframe(Live{}.text());
    port->open = false;
    const int repaints = window.repaints;  // the connect's own
    readData(s);
    s.serialport.reset();
    readData(s);
    EXPECT_EQ(port->reads.size(), 28u);
    EXPECT_EQ(window.repaints, repaints);
}

TEST_F(ReaderTest, TheExitPassShutsThePortAndTheWindow) {
    s.mode = "exit";
    port->feedframe(Live{}.text());
    readData(s);
    EXPECT_EQ(port->calls, (Strings{"flush", "close"}));
    EXPECT_EQ(clock.sleeps, (std::vector<std::chrono::milliseconds>{100ms, 100ms, 100ms}));
    EXPECT_TRUE(window.closed);
    EXPECT_TRUE(debugged("bye"));
    EXPECT_EQ(port->reads.size(), 28u);
}

// A pulled adapter fails every flush and close; the program ends all the same.
TEST_F(ReaderTest, TheExitPassEndsAlsoOnAPortThatIsGone) {
    s.mode = "exit";
    port->failing = {"flush", "close"};
    readData(s);
    EXPECT_EQ(port->calls, (Strings{"flush", "close"}));
    EXPECT_TRUE(window.closed);
    EXPECT_EQ(s.mode, "exit");
    EXPECT_EQ(s.messages, "");
    const Strings lines = debuglines();
    EXPECT_EQ(Strings(lines.end() - 3, lines.end()), (Strings{"bye", "flush failed", "close failed"}));
}

// A window whose pulse lamp cannot be painted.
class BrokenPulseWindow : public FakeWindow {
public:
    void setbackground(const std::string& key, const std::string& color) override {
        if (key == "pulsegraph") throw std::runtime_error("no pulse lamp");
        FakeWindow::setbackground(key, color);
    }
};

TEST_F(ReaderTest, AFailedPulseUpdateTurnsThePassIntoTheLastBeforeTheExitPass) {
    BrokenPulseWindow broken;
    s.window = &broken;
    port->feedframe(Live{}.text());
    readData(s);
    // The pass that failed still read its byte; the next one was the exit pass.
    EXPECT_EQ(port->reads.size(), 27u);
    EXPECT_EQ(s.mode, "exit");
    EXPECT_TRUE(broken.closed);
    EXPECT_EQ(port->calls, (Strings{"flush", "close"}));
    const Strings lines = debuglines();
    EXPECT_EQ(Strings(lines.end() - 2, lines.end()), (Strings{"GUI Error", "bye"}));
}

}  // namespace
}  // namespace qan::test
