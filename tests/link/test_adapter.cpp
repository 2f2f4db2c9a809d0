// The saved port's adapter found again under another name, against a port
// list of the tests' own.
#include <set>

#include "link/adapter.h"
#include "tests/link/link_fixture.h"

namespace qan::test {
namespace {

using Strings = std::vector<std::string>;

const std::string usb = "0403:6001";

struct Case {
    const char* what;
    std::string adapter = "";  // saved with the port; "" for none
    std::vector<PortName> listed;
    std::set<std::string> gone = {"COM3"};  // these fail to open with `fault`
    std::string chosen = "COM3 - USB Serial Port";
    Strings log;
    std::string comport;  // saved afterwards
    int listings = 1;
    PortFault fault = PortFault::missing;
};

const Strings notfound = {"opening COM3", "COM error: the port does not exist"};

const Case cases[] = {
    {.what = "exactly one other port has the adapter",
     .adapter = usb,
     .listed = {{"COM1", "Communications Port", ""}, {"COM5", "USB Serial Port", usb}},
     .log = {"opening COM3", "COM3 not found; the same adapter is now COM5", "opening COM5", "switching to channel 01"},
     .comport = "COM5 - USB Serial Port"},
    {.what = "no port has it",
     .adapter = usb,
     .listed = {{"COM1", "Communications Port", ""}, {"COM5", "USB Serial Port", "067b:2303"}},
     .log = notfound,
     .comport = "COM3 - USB Serial Port"},
    {.what = "two ports have it: two adapters of one model without serial numbers",
     .adapter = usb,
     .listed = {{"COM5", "USB Serial Port", usb}, {"COM6", "USB Serial Port", usb}},
     .log = notfound,
     .comport = "COM3 - USB Serial Port"},
    {.what = "the serial number tells two adapters of one model apart",
     .adapter = usb + " A10K",
     .listed = {{"COM5", "USB Serial Port", usb + " B22X"}, {"COM6", "USB Serial Port", usb + " A10K"}},
     .log = {"opening COM3", "COM3 not found; the same adapter is now COM6", "opening COM6", "switching to channel 01"},
     .comport = "COM6 - USB Serial Port"},
    {.what = "the saved port is there: nothing is looked up",
     .adapter = usb,
     .listed = {{"COM5", "USB Serial Port", usb}},
     .gone = {},
     .log = {"opening COM3", "switching to channel 01"},
     .comport = "COM3 - USB Serial Port",
     .listings = 0},
    {.what = "no adapter saved: a port without one is no match",
     .listed = {{"COM5", "USB Serial Port", ""}},
     .log = notfound,
     .comport = "COM3 - USB Serial Port",
     .listings = 0},
    {.what = "the gone name, still listed, is not the one found",
     .adapter = usb,
     .listed = {{"COM3", "USB Serial Port", usb}, {"COM5", "USB Serial Port", usb}},
     .log = {"opening COM3", "COM3 not found; the same adapter is now COM5", "opening COM5", "switching to channel 01"},
     .comport = "COM5 - USB Serial Port"},
    {.what = "another port chosen: the saved adapter is not its",
     .adapter = usb,
     .listed = {{"COM5", "USB Serial Port", usb}},
     .gone = {"COM4"},
     .chosen = "COM4",
     .log = {"opening COM4", "COM error: the port does not exist"},
     .comport = "COM4",
     .listings = 0},
    {.what = "a port held by another program is there: nothing is looked up",
     .adapter = usb,
     .listed = {{"COM5", "USB Serial Port", usb}},
     .log = {"opening COM3", "COM error: the port is open in another program"},
     .comport = "COM3 - USB Serial Port",
     .listings = 0,
     .fault = PortFault::busy},
    {.what = "the port found fails in its turn, with its own cause",
     .adapter = usb,
     .listed = {{"COM5", "USB Serial Port", usb}},
     .gone = {"COM3", "COM5"},
     .log = {"opening COM3", "COM3 not found; the same adapter is now COM5", "opening COM5",
             "COM error: the port does not exist"},
     .comport = "COM5 - USB Serial Port"},
};

TEST_F(LinkTest, AMissingSavedPortIsFoundAgainByItsAdapterWhenExactlyOnePortHasIt) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool atstart : {true, false}) {
            State fresh;
            fresh.window = &window;
            fresh.clock = &clock;
            fresh.settings = s.settings;
            fresh.settings["comport"] = "COM3 - USB Serial Port";
            if (!c.adapter.empty()) fresh.settings[adapterkey] = c.adapter;
            fresh.quickstart = atstart;
            const auto gone = std::make_shared<PortScript>();
            gone->failing = {"open"};
            gone->fault = c.fault;
            Strings opened;
            fresh.makeport = [&](const std::string& name, int speed) -> std::unique_ptr<Port> {
                if (c.gone.contains(name)) return std::make_unique<ScriptedPort>(gone);
                opened.push_back(name);
                return scriptedports(port)(name, speed);
            };
            int listings = 0;
            fresh.listportnames = [&] {
                ++listings;
                return c.listed;
            };
            window.text.clear();
            window.inputs["comport"] = c.chosen;
            connectdisconnect(fresh, window.inputs);

            std::vector<std::string> lines;
            std::istringstream text(fresh.messages);
            for (std::string line; std::getline(text, line);) lines.insert(lines.begin(), line);
            EXPECT_EQ(lines, c.log);
            EXPECT_EQ(listings, c.listings);
            EXPECT_EQ(fresh.settings.get("comport"), c.comport);
            const bool found = c.comport != c.chosen;
            EXPECT_EQ(window.text.contains("comport") ? window.text["comport"] : c.chosen, c.comport);
            // The adapter goes with the port it was seen on, now under its new name too.
            EXPECT_EQ(fresh.settings.get(adapterkey), c.chosen == "COM4" ? "" : c.adapter);
            EXPECT_EQ(fresh.isRun, c.log.back() == "switching to channel 01");
            if (fresh.isRun) {
                EXPECT_EQ(opened, Strings{found ? c.comport.substr(0, 4) : "COM3"});
                EXPECT_FALSE(fresh.portfailure.failed);
            } else {
                EXPECT_TRUE(opened.empty());
                EXPECT_TRUE(fresh.portfailure.failed);
                EXPECT_EQ(fresh.portfailure.fault, c.fault);
            }
            port->writes.clear();
        }
    }
}

}  // namespace
}  // namespace qan::test
