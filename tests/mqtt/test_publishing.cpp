// Publishing as the core drives it, against a fake broker, with the real
// journal, outbox and output folder: nothing the files hold is missed while
// the broker is away or the program starts anew, and nothing changes while
// no broker is set.
#include <gtest/gtest.h>

#ifdef __linux__
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/loop.h"
#include "link/livedisplay.h"
#include "mqtt/messages.h"
#include "mqtt/outbox.h"
#include "mqtt/publishing.h"
#include "platform/files.h"
#include "platform/hash.h"
#include "platform/secret.h"
#include "records/archive.h"
#include "records/csv.h"
#include "records/download.h"
#include "records/journal.h"
#include "settings/settings.h"
#include "tests/records/records_fixture.h"
#include "tests/support/frames.h"
#include "tests/support/fake_publisher.h"
#include "tests/support/file_limit.h"
#include "tests/support/symlinks.h"

namespace qan::test {
namespace {

using namespace std::chrono_literals;

// Windows keeps secrets in its Credential Manager alone.
#ifdef _WIN32
#define SKIP_WITHOUT_PASSWORDFILE() GTEST_SKIP() << "no password file on Windows"
#else
#define SKIP_WITHOUT_PASSWORDFILE() static_cast<void>(0)
#endif

// No desktop's keyring: the store falls back to the password file.
void withoutkeyring() {
#ifndef _WIN32
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qan-test-bus", 1);
#endif
}

constexpr auto owneronly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

class PublishingTest : public RecordsTest {
protected:
    // The outbox is the working folder's: here the test's folder.
    PublishingTest() : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
        s.publisher = &publisher;
        s.pcname = "PC-7";
        s.weightcurrent = true;
        s.scalenumber = "07";
        s.scaleknown = true;
        s.settings["mqtthost"] = "broker.example";
    }
    ~PublishingTest() override { std::filesystem::current_path(previous_); }

    void print(const std::string& weight) {
        s.weight = weight;
        action_print(s);
    }
    // The weights of the journal messages the broker got, in order.
    std::vector<std::string> printed() const {
        std::vector<std::string> weights;
        for (const std::string& payload : publisher.payloads("journal")) {
            const std::size_t at = payload.find("\",\"07\",\"") + 8;
            weights.push_back(payload.substr(at, payload.find('"', at) - at));
        }
        return weights;
    }
    // Whether `secret` shows anywhere the program writes: the log, the
    // diagnostic lines, the settings.
    void nowhereshown(const std::string& secret) const {
        EXPECT_EQ(s.messages.find(secret), std::string::npos) << s.messages;
        EXPECT_EQ(out.str().find(secret), std::string::npos) << out.str();
        for (const auto& [key, value] : s.settings.items()) EXPECT_EQ(value.find(secret), std::string::npos) << key;
    }
    // The user scale7 with the password "old" stored in broker.pass.
    void withuser() {
        withoutkeyring();
        s.settings["mqttuser"] = "scale7";
        s.settings["mqttpasswordfile"] = "broker.pass";
        writesecret("mqtt", "old", "broker.pass");
    }
    std::size_t waitingonnextstart() const {
        Outbox again;
        again.path = std::string(outboxfile);
        again.limit = 100;
        loadoutbox(again);
        return again.waiting.size();
    }

    // Another run on this PC: the fixture's settings, its own broker.
    void wire(State& other, FakePublisher& broker) {
        other.window = &window;
        other.clock = &clock;
        other.settings = s.settings;
        other.pcname = s.pcname;
        other.publisher = &broker;
    }

    FakePublisher publisher;

private:
    std::filesystem::path previous_;
};

TEST_F(PublishingTest, NoHostNoBrokerNoOutbox) {
    s.settings["mqtthost"] = "";
    startbroker(s);
    print("12.5");
    EXPECT_TRUE(publisher.connects.empty());
    EXPECT_EQ(s.broker.end, BrokerEnd::off);
    EXPECT_EQ(files(), std::vector<std::string>{"QAN.csv"});
}

// A run without a publisher (every build has one now): a host set, and
// switched off and on, queues nothing and is not told of as a broker.
TEST_F(PublishingTest, ARunWithoutAPublisherQueuesNothing) {
    s.publisher = nullptr;
    startbroker(s);
    switchbroker(s);
    switchbroker(s);
    print("12.5");
    for (const std::string& line : loglines())
        EXPECT_EQ(line.find("Publishing to the broker broker.example"), std::string::npos) << line;
    EXPECT_EQ(s.broker.end, BrokerEnd::nopublisher);
    EXPECT_EQ(files(), std::vector<std::string>{"QAN.csv"});
}

TEST_F(PublishingTest, EachRowReachesTheBrokerAsTheFileHoldsItAndLeavesTheOutbox) {
    startbroker(s);
    ASSERT_EQ(publisher.connects.size(), 1u);
    const BrokerSettings& settings = publisher.connects[0];
    EXPECT_EQ(settings.host, "broker.example");
    EXPECT_EQ(settings.port, 8883);
    EXPECT_TRUE(settings.tls);
    EXPECT_EQ(settings.willtopic, "qan/PC-7/status");
    EXPECT_EQ(settings.willpayload, "offline");
    publisher.accept();
    EXPECT_EQ(publisher.payloads("status"), std::vector<std::string>{"online"});

    print("12.5");
    ASSERT_EQ(publisher.payloads("journal").size(), 1u);
    const FakePublisher::Sent& sent = publisher.sent.back();
    EXPECT_EQ(sent.topic, "qan/PC-7/07/journal");
    EXPECT_EQ(sent.qos, 1);
    EXPECT_EQ(sent.payload, journalmessage(s.broker.run + "-1", 1, s.journalrows.at(0)));
    EXPECT_EQ(waitingonnextstart(), 1u);
    publisher.acknowledgeall();
    EXPECT_EQ(waitingonnextstart(), 0u);
}

// Down for a while: the Prints wait in the outbox, the tries come at a
// growing distance, and on the way back everything goes out in order.
TEST_F(PublishingTest, WhatComesWhileTheBrokerIsAwayGoesOutInOrderOnItsReturn) {
    startbroker(s);
    publisher.accept();
    print("1");
    publisher.drop();
    EXPECT_TRUE(logged("The broker is lost: the connection was lost; tried again in 1 s, 1 message(s) waiting"));
    print("2");
    print("3");
    std::vector<std::chrono::milliseconds> tries;
    for (int pass = 0; pass < 4000 && publisher.connects.size() < 5; ++pass) {
        clock.elapsed += 100ms;
        const std::size_t before = publisher.connects.size();
        brokerpass(s);
        if (publisher.connects.size() > before) {
            tries.push_back(clock.elapsed);
            publisher.drop("connection refused");
        }
    }
    ASSERT_EQ(tries.size(), 4u);
    // Refused at every try for the same cause: told once.
    const std::vector<std::string> lines = loglines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("The broker cannot be reached:"); }),
              1);
    // 1 s, then 2, 4, 8 s, each within a fifth either way.
    for (std::size_t i = 1; i < tries.size(); ++i) {
        const auto gap = tries[i] - tries[i - 1];
        const auto delay = std::chrono::milliseconds(1000 << i);
        EXPECT_GE(gap, delay * 4 / 5) << i;
        EXPECT_LE(gap, delay * 6 / 5 + 100ms) << i;
    }
    clock.elapsed += 60s;
    brokerpass(s);
    publisher.accept();
    EXPECT_EQ(printed(), (std::vector<std::string>{"1", "1", "2", "3"}));
    publisher.acknowledgeall();
    EXPECT_EQ(waitingonnextstart(), 0u);
}

// The program ended (or was killed) with messages waiting: the next start
// sends them first, under their own ids.
TEST_F(PublishingTest, TheNextStartSendsWhatAnEarlierRunLeft) {
    startbroker(s);
    print("1");
    print("2");
    const std::vector<OutboxMessage> left(s.broker.outbox.waiting.begin(), s.broker.outbox.waiting.end());
    ASSERT_EQ(left.size(), 2u);

    State next;
    FakePublisher second;
    wire(next, second);
    startbroker(next);
    second.accept();
    ASSERT_EQ(second.payloads("journal").size(), 2u);
    EXPECT_EQ(second.payloads("journal")[0], left[0].payload);
    EXPECT_EQ(second.payloads("journal")[1], left[1].payload);
    EXPECT_NE(next.broker.run, s.broker.run);
}

// A broker that comes back to thousands waiting acknowledges them in runs;
// each run is one write of the outbox, not a synced append per message
// (10,000 took over 3 s on an ext4 disk, 0.2 s where syncs cost nothing).
TEST_F(PublishingTest, ARunOfAcknowledgementsIsSettledInOneWrite) {
#ifndef __linux__
    GTEST_SKIP() << "the writes are counted with inotify";
#else
    {
        Outbox earlier;
        earlier.path = std::string(outboxfile);
        earlier.limit = 1000;
        loadoutbox(earlier);
        for (int i = 1; i <= 300; ++i)
            ASSERT_TRUE(queuemessage(earlier, {"earlier-" + std::to_string(i), "qan/PC-7/07/journal", "{}"}));
    }
    startbroker(s);
    publisher.accept();
    ASSERT_EQ(publisher.payloads("journal").size(), 300u);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Opens between the closes keep the kernel from folding them into one event.
    ASSERT_GE(inotify_add_watch(watch, ".", IN_OPEN | IN_CLOSE_WRITE), 0);
    publisher.acknowledgeall();
    // Files written and closed in the folder while the run was settled.
    int writes = 0;
    alignas(inotify_event) char events[64 << 10];
    for (ssize_t length; (length = read(watch, events, sizeof events)) > 0;)
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            writes += (event->mask & IN_CLOSE_WRITE) != 0;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    EXPECT_EQ(close(watch), 0);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(waitingonnextstart(), 0u);
    EXPECT_TRUE(s.broker.outbox.waiting.empty());
#endif
}

// A row the file did not take is no weighing: its message never goes out.
TEST_F(PublishingTest, ARowThatWasNotWrittenIsNotPublished) {
    startbroker(s);
    s.settings["folder"] = utf8text(folder / "gone");
    print("1");
    ASSERT_TRUE(s.journalrows.empty());
    publisher.accept();
    EXPECT_TRUE(publisher.payloads("journal").empty());
    EXPECT_EQ(waitingonnextstart(), 0u);
}

// A download's and a delete's message is kept before the file or the log
// row it tells of: a program killed at the write between them leaves the
// file or row only with its message, and one whose file or row failed after
// all leaves that message voided.
TEST_F(PublishingTest, NoDownloadOrDeleteOnDiskIsMissingFromTheOutbox) {
    SKIP_WITHOUT_FILE_LIMIT();
    const std::vector<Row> rows = {plainrow};
    struct Kind {
        const char* name;
        std::function<void()> write;
    };
    const Kind kinds[] = {
        {"download",
         [&] {
             s.isRun = true;
             s.mode = "read";
             s.newmode = "read";
             for (std::string frame : {plainrecord(), std::string("OK")}) readmodehandler(s, frame);
         }},
        {"delete",
         [&] {
             s.deletesent = true;
             s.deleted = DeleteEnd::confirmed;
             archivedelete(s);
         }},
    };
    // The downloads and the log's rows on disk, each with the message that tells of it.
    const auto told = [&](const Outbox& outbox) {
        std::vector<std::string> expected;
        for (const std::string& name : files())
            if (name.ends_with(".csv") && name != archivelog && name != outboxfile && name != journalfile &&
                !name.starts_with("QAN-outbox")) {
                Download d;
                d.file = name;
                d.rows = 1;
                d.sha256 = sha256hex(content(name));
                expected.push_back(downloadmessage("ID", d, rows));
            }
        const std::string log =
            std::filesystem::exists(folder / std::string(archivelog)) ? content(std::string(archivelog)) : "";
        for (std::string_view line : logrows(log)) {
            line.remove_suffix(2);
            const std::optional<Row> row = parserow(line);
            if (row && row->size() > 2 && row->at(2).starts_with("delete"))
                expected.push_back(deletemessage("ID", *row));
        }
        std::vector<std::string> waiting;
        for (const OutboxMessage& message : outbox.waiting) {
            std::string payload = message.payload;
            payload.replace(payload.find(message.id), message.id.size(), "ID");
            waiting.push_back(payload);
        }
        return std::pair(expected, waiting);
    };
    const auto load = [] {
        Outbox outbox;
        outbox.path = std::string(outboxfile);
        outbox.limit = 100;
        loadoutbox(outbox);
        return outbox;
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        startbroker(s);
        // Written: the file or row and its message.
        ASSERT_FALSE(killedatfilelimit(nofilelimit, kind.write));
        std::uintmax_t record = 0;
        for (const std::string& name : files())
            if (!name.starts_with("QAN-outbox")) record = std::max(record, std::filesystem::file_size(folder / name));
        const std::uintmax_t message = std::filesystem::file_size(folder / std::string(outboxfile));
        auto [expected, waiting] = told(load());
        ASSERT_EQ(expected.size(), 1u) << ::testing::PrintToString(files());
        EXPECT_EQ(waiting, expected);

        // Killed at the write that would take the outbox beyond the limit;
        // every other file fits.
        ASSERT_GT(message, record);
        clearfolder();
        EXPECT_TRUE(killedatfilelimit((record + message) / 2, kind.write));
        std::tie(expected, waiting) = told(load());
        EXPECT_EQ(waiting, expected);

        // The file or row fails after its message: a log beyond the limit.
        clearfolder();
        const std::string damaged = std::string(message + 100, 'x') + "\r\n";
        replacefile(folder / std::string(archivelog), damaged);
        withfilelimit(message + 50, [&] {
            kind.write();
            return std::string();
        });
        EXPECT_EQ(content(std::string(archivelog)), damaged);
        std::tie(expected, waiting) = told(load());
        EXPECT_TRUE(expected.empty());
        EXPECT_TRUE(waiting.empty());
        clearfolder();
    }
}

// A name the file cannot take after all (here a link to nowhere, which
// looks free): the message that named it is voided, the next name's kept.
TEST_F(PublishingTest, ADownloadsMessageNamesTheFileAsTaken) {
    SKIP_WITHOUT_SYMLINKS(folder);
    std::filesystem::create_symlink("nowhere", folder / "2021-03-04-15-06-07.csv");
    startbroker(s);
    s.isRun = true;
    s.mode = "read";
    s.newmode = "read";
    for (std::string frame : {plainrecord(), std::string("OK")}) readmodehandler(s, frame);
    ASSERT_EQ(s.download.file, pathof("2021-03-04-15-06-07-2.csv"));
    publisher.accept();
    ASSERT_EQ(publisher.payloads("download").size(), 1u);
    EXPECT_EQ(publisher.payloads("download")[0], downloadmessage(s.broker.run + "-2", s.download, {plainrow}));
    publisher.acknowledgeall();
    EXPECT_EQ(waitingonnextstart(), 0u);
}

TEST_F(PublishingTest, AFullOutboxIsToldOnceAndTheJournalGoesOn) {
    s.settings["mqttoutbox"] = "1";
    startbroker(s);
    print("1");
    print("2");
    print("3");
    EXPECT_EQ(s.journalrows.size(), 3u);
    const std::vector<std::string> lines = loglines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "The outbox is full: new messages wait in the CSV files only"), 1);
    publisher.accept();
    EXPECT_EQ(printed(), std::vector<std::string>{"1"});
}

// The live weight goes out retained at QoS 0, at most ten a second, and
// the newest one always arrives.
TEST_F(PublishingTest, TheLiveWeightAtMostTenTimesASecondTheNewestLast) {
    // A PC's uptime: no weight was ever sent, none is held back by the rate.
    clock.elapsed = 10s;
    startbroker(s);
    publisher.accept();
    // The connection's first weight goes out at once.
    const std::size_t first = publisher.payloads("weight").size();
    ASSERT_EQ(first, 1u);
    for (const char* weight : {"1", "2", "3", "4"}) {
        s.weight = weight;
        clock.elapsed += 20ms;
        brokerpass(s);
    }
    clock.elapsed += 100ms;
    brokerpass(s);
    brokerpass(s);
    const std::vector<std::string> weights = publisher.payloads("weight");
    ASSERT_EQ(weights.size(), first + 1);
    EXPECT_NE(weights.back().find("\"weight\":\"4\""), std::string::npos);
    EXPECT_EQ(publisher.sent.back().qos, 0);
    EXPECT_TRUE(publisher.sent.back().retain);
}

// A connection closed takes what it was handed and did not acknowledge
// with it: however it ended, that goes out again on the next one.
TEST_F(PublishingTest, SwitchedOffAndOnWhatWasNotAcknowledgedGoesOutAgain) {
    startbroker(s);
    publisher.accept();
    print("1.5");
    print("2.5");
    ASSERT_EQ(printed(), (std::vector<std::string>{"1.5", "2.5"}));

    switchbroker(s);
    switchbroker(s);
    publisher.accept();
    EXPECT_EQ(printed(), (std::vector<std::string>{"1.5", "2.5", "1.5", "2.5"}));
    publisher.acknowledgeall();
    EXPECT_EQ(waitingonnextstart(), 0u);
}

// Before the scale has answered its number is unknown: a weight retained
// under a made-up number would stay on the broker for a scale that is not
// there. The first live frame names it.
TEST_F(PublishingTest, NoWeightIsPublishedBeforeTheScaleHasNamedItsNumber) {
    State fresh;
    FakePublisher broker;
    wire(fresh, broker);
    clock.elapsed = 10s;
    startbroker(fresh);
    broker.accept();
    clock.elapsed += 1s;
    brokerpass(fresh);
    EXPECT_TRUE(broker.payloads("weight").empty());

    Live frame;
    frame.scale = "03";
    std::string text = frame.text();
    livedisplay(fresh, text);
    clock.elapsed += 1s;
    brokerpass(fresh);
    ASSERT_EQ(broker.payloads("weight").size(), 1u);
    for (const FakePublisher::Sent& sent : broker.sent)
        EXPECT_FALSE(sent.topic.ends_with("/weight") && sent.topic != "qan/PC-7/03/weight") << sent.topic;
}

// A switch leaves the old scale's number standing until the new channel's
// scale answers: a weight published meanwhile would be filed under it.
TEST_F(PublishingTest, AfterAChannelSwitchNoWeightIsPublishedUntilTheNewScaleAnswers) {
    connect();
    clock.elapsed = 10s;
    startbroker(s);
    publisher.accept();
    Live frame;
    frame.scale = "03";
    std::string text = frame.text();
    livedisplay(s, text);
    clock.elapsed += 1s;
    brokerpass(s);
    const std::size_t before = publisher.payloads("weight").size();
    ASSERT_GE(before, 1u);

    switchchannel(s, "02", false);
    clock.elapsed += 1s;
    brokerpass(s);
    EXPECT_EQ(publisher.payloads("weight").size(), before);

    frame.scale = "05";
    text = frame.text();
    livedisplay(s, text);
    clock.elapsed += 1s;
    brokerpass(s);
    ASSERT_EQ(publisher.payloads("weight").size(), before + 1);
    EXPECT_EQ(publisher.sent.back().topic, "qan/PC-7/05/weight");
}

// Home Assistant's config of a scale goes out retained before its first
// weight, once per connection however many weights follow, again after a
// reconnect and when the unit changes; a second scale gets its own. Off, by
// default or "0", nothing goes to Home Assistant's topics.
TEST_F(PublishingTest, EachScaleIsAnnouncedToHomeAssistantOncePerConnection) {
    const std::string config07 = discoverytopic("qan/PC-7", "07");
    const std::string config03 = discoverytopic("qan/PC-7", "03");
    // The topics the configs went to, in order.
    const auto configs = [](const FakePublisher& broker) {
        std::vector<std::string> topics;
        for (const FakePublisher::Sent& sent : broker.sent) {
            if (!sent.topic.starts_with("homeassistant/")) continue;
            topics.push_back(sent.topic);
            EXPECT_TRUE(sent.retain) << sent.topic;
            EXPECT_EQ(sent.qos, 1) << sent.topic;
        }
        return topics;
    };
    for (const char* setting : {"", "0", "1"}) {
        SCOPED_TRACE(std::string("mqttdiscovery ") + setting);
        const bool on = std::string(setting) == "1";
        State fresh;
        FakePublisher broker;
        wire(fresh, broker);
        fresh.settings["mqttdiscovery"] = setting;
        clock.elapsed = 10s;
        startbroker(fresh);
        broker.accept();
        const auto weigh = [&](const std::string& scale, const std::string& weight) {
            Live frame;
            frame.scale = scale;
            frame.weight = weight;
            std::string text = frame.text();
            livedisplay(fresh, text);
            clock.elapsed += 1s;
            brokerpass(fresh);
        };
        weigh("07", "001000");
        ASSERT_EQ(broker.payloads("weight").size(), 1u);
        if (on) {
            ASSERT_GE(broker.sent.size(), 2u);
            // The status, then the config, then the weight it tells of.
            EXPECT_EQ(broker.sent[1].topic, config07);
            EXPECT_EQ(broker.sent[1].payload, discoverymessage("qan/PC-7", "07", "kg"));
        }
        weigh("07", "002000");
        weigh("07", "003000");
        weigh("03", "001000");
        weigh("07", "004000");
        EXPECT_EQ(broker.payloads("weight").size(), 5u);
        using Topics = std::vector<std::string>;
        EXPECT_EQ(configs(broker), (on ? Topics{config07, config03} : Topics{}));

        broker.drop();
        clock.elapsed += 60s;
        brokerpass(fresh);
        broker.accept();
        weigh("07", "005000");
        changeunit(fresh);
        weigh("07", "006000");
        weigh("07", "007000");
        EXPECT_EQ(configs(broker), (on ? Topics{config07, config03, config07, config07} : Topics{}));
        if (on) {
            EXPECT_EQ(broker.payloads("config").back(), discoverymessage("qan/PC-7", "07", "t"));
        }
    }
}

// A line of ten frames a second comes with the scheduling's jitter: each
// frame's weight goes out, one early by a few milliseconds too (a fifth of
// them were held back and then replaced by the next). A faster line is
// still thinned to ten a second.
TEST_F(PublishingTest, ALineAtTenFramesASecondHasEveryWeightPublished) {
    clock.elapsed = 10s;
    startbroker(s);
    publisher.accept();
    const std::size_t first = publisher.payloads("weight").size();
    struct Line {
        std::vector<int> gaps;  // ms between frames, repeated over 3 s
        std::size_t most;       // weights published at most
        bool everyone;
    };
    for (const Line& line : {Line{{100, 99, 101, 95, 105, 100, 92, 108}, 30, true}, Line{{29, 30, 29}, 31, false}}) {
        std::size_t frames = 0;
        const std::size_t before = publisher.payloads("weight").size();
        for (std::chrono::milliseconds spent{0}; spent < 3s; ++frames) {
            const auto gap = std::chrono::milliseconds(line.gaps[frames % line.gaps.size()]);
            clock.elapsed += gap;
            spent += gap;
            s.weight = std::to_string(frames + 1000 * first);
            brokerpass(s);
        }
        clock.elapsed += 100ms;
        brokerpass(s);
        const std::vector<std::string> weights = publisher.payloads("weight");
        const std::size_t published = weights.size() - before;
        SCOPED_TRACE(std::to_string(line.gaps.front()) + " ms lines");
        EXPECT_LE(published, line.most);
        if (line.everyone) {
            EXPECT_EQ(published, frames);
        }
        EXPECT_NE(weights.back().find("\"weight\":\"" + s.weight + "\""), std::string::npos);
    }
}

// The user's password comes from the system's store, here its owner-only
// file (no Secret Service in the tests), and never from the settings; a
// file others may read is refused, told, and no password goes out.
TEST_F(PublishingTest, TheUsersPasswordComesFromTheStoreNeverFromTheSettings) {
    SKIP_WITHOUT_PASSWORDFILE();
#ifndef _WIN32
    // No desktop's keyring: the store falls back to the file.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qan-test-bus", 1);
#endif
    s.settings["mqttuser"] = "scale7";
    s.settings["mqttpasswordfile"] = "broker.pass";
    writesecret("mqtt", "s3cret", "broker.pass");
    startbroker(s);
    ASSERT_EQ(publisher.connects.size(), 1u);
    EXPECT_EQ(publisher.connects[0].user, "scale7");
    EXPECT_EQ(publisher.connects[0].password, "s3cret");

    std::filesystem::permissions("broker.pass", std::filesystem::perms::group_read, std::filesystem::perm_options::add);
    State next;
    FakePublisher second;
    wire(next, second);
    startbroker(next);
    ASSERT_EQ(second.connects.size(), 1u);
    EXPECT_EQ(second.connects[0].password, "");
    EXPECT_NE(next.messages.find("The broker's password cannot be read:"), std::string::npos) << next.messages;
}

TEST_F(PublishingTest, SettingsThatCannotBeUsedAreToldAndNothingIsTried) {
    struct Case {
        const char* key;
        const char* value;
        const char* line;
    };
    const Case cases[] = {
        {"mqttprefix", "site/#",
         "The broker cannot be used: the topic prefix holds \"+\", \"#\" or a NUL character (site/#)"},
        {"mqttport", "70000", "The broker cannot be used: the port number is not one from 1 to 65535 (70000)"},
        {"mqttcert", "pc.pem", "The broker cannot be used: the certificate and its key come together"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        State fresh;
        FakePublisher unused;
        wire(fresh, unused);
        fresh.settings[c.key] = c.value;
        fresh.messages.clear();
        startbroker(fresh);
        EXPECT_EQ(fresh.broker.end, BrokerEnd::failed);
        EXPECT_TRUE(unused.connects.empty());
        EXPECT_NE(fresh.messages.find(c.line), std::string::npos) << fresh.messages;
    }
}

// The Settings item opens the window's dialog, naming the user or saying
// there is none; what is typed there is stored. Publishing off, nothing connects.
TEST_F(PublishingTest, TheMenuItemAsksForTheUsersPasswordAndTheTypedOneIsStored) {
    SKIP_WITHOUT_PASSWORDFILE();
    withoutkeyring();
    s.settings["mqtthost"] = "";
    s.settings["mqttpasswordfile"] = "broker.pass";
    const std::pair<std::string, std::string> cases[] = {
        {"scale7", "Broker password|The password of the broker's user scale7"},
        {"",
         "Broker password|No user is set for the broker (mqttuser in the settings file): the password is used "
         "once one is."},
    };
    for (const auto& [user, asked] : cases) {
        SCOPED_TRACE("user '" + user + "'");
        s.settings["mqttuser"] = user;
        window.passwordasks.clear();
        s.messages.clear();
        window.events = {passwordmenuitem, Queued(passwordevent, "", "pass " + user)};
        main(s);
        EXPECT_EQ(window.passwordasks, std::vector<std::string>{asked});
        EXPECT_EQ(readfile("broker.pass"), "pass " + user);
        EXPECT_EQ(std::filesystem::status("broker.pass").permissions() & std::filesystem::perms::all, owneronly);
        EXPECT_EQ(s.broker.password, "pass " + user);
        EXPECT_EQ(loglines(), std::vector<std::string>{"The broker's password is stored"});
        EXPECT_TRUE(publisher.connects.empty());
        EXPECT_EQ(publisher.disconnects, 0);
        nowhereshown("pass " + user);
    }
}

// Connected: "offline", goodbye, and a new connection with the new password
// at once; what the old one had not had acknowledged goes out on the new.
TEST_F(PublishingTest, AStoredPasswordTakesTheConnectionThatIsUpAtOnce) {
    SKIP_WITHOUT_PASSWORDFILE();
    withuser();
    startbroker(s);
    publisher.accept();
    print("12.5");
    ASSERT_EQ(printed(), std::vector<std::string>{"12.5"});
    s.messages.clear();

    storebrokerpassword(s, "n3w pass");
    EXPECT_EQ(readfile("broker.pass"), "n3w pass");
    EXPECT_EQ(publisher.sent.back().topic, "qan/PC-7/status");
    EXPECT_EQ(publisher.sent.back().payload, "offline");
    EXPECT_EQ(publisher.disconnects, 1);
    ASSERT_EQ(publisher.connects.size(), 2u);
    EXPECT_EQ(publisher.connects[1].user, "scale7");
    EXPECT_EQ(publisher.connects[1].password, "n3w pass");
    publisher.accept();
    EXPECT_EQ(printed(), (std::vector<std::string>{"12.5", "12.5"}));
    publisher.acknowledgeall();
    EXPECT_EQ(waitingonnextstart(), 0u);
    EXPECT_EQ(loglines(),
              (std::vector<std::string>{"The broker's password is stored",
                                        "Publishing to the broker broker.example:8883, 1 message(s) waiting",
                                        "The broker is reached: broker.example:8883, 1 message(s) waiting"}));
    nowhereshown("n3w pass");
}

// Refused and waiting for the next try: the new password is tried at once,
// and its refusal is told, though the cause is the one told before.
TEST_F(PublishingTest, AStoredPasswordIsTriedAtOnceAfterARefusalAndItsRefusalIsToldAgain) {
    SKIP_WITHOUT_PASSWORDFILE();
    withuser();
    startbroker(s);
    publisher.drop("user or password refused");
    storebrokerpassword(s, "still wrong");
    EXPECT_EQ(publisher.disconnects, 1);
    ASSERT_EQ(publisher.connects.size(), 2u);
    EXPECT_EQ(publisher.connects[1].password, "still wrong");
    publisher.drop("user or password refused");
    const std::vector<std::string> lines = loglines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "The broker cannot be reached: user or password refused; tried again in 1 s, 0 message(s) "
                         "waiting"),
              2)
        << s.messages;
    nowhereshown("still wrong");
}

// A store that fails is told once with its cause; the password in use and
// the connection stay as they were.
TEST_F(PublishingTest, APasswordThatCannotBeStoredIsToldOnceAndChangesNothing) {
    SKIP_WITHOUT_PASSWORDFILE();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* cause;
    };
    const Case cases[] = {
        {"no password file set", [this] { s.settings["mqttpasswordfile"] = ""; }, "and no password file set"},
        {"a folder at the file's name",
         [] {
             std::filesystem::remove("broker.pass");
             std::filesystem::create_directory("broker.pass");
         },
         "the password file 'broker.pass' is not a regular file"},
        {"a link at the file's name",
         [] {
             std::filesystem::remove_all("broker.pass");
             std::filesystem::create_symlink("elsewhere", "broker.pass");
         },
         "the password file 'broker.pass' is a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePublisher broker;
        s.publisher = &broker;
        s.broker = {};
        withuser();
        startbroker(s);
        broker.up = true;
        broker.connected();
        c.arrange();
        s.messages.clear();
        storebrokerpassword(s, "n0t stored");
        const std::vector<std::string> lines = loglines();
        ASSERT_EQ(lines.size(), 1u) << s.messages;
        EXPECT_TRUE(lines[0].starts_with("The broker's password is not stored: ")) << lines[0];
        EXPECT_NE(lines[0].find(c.cause), std::string::npos) << lines[0];
        EXPECT_EQ(s.broker.password, "old");
        EXPECT_EQ(broker.connects.size(), 1u);
        EXPECT_EQ(broker.disconnects, 0);
        EXPECT_EQ(s.broker.end, BrokerEnd::connected);
        nowhereshown("n0t stored");
        stopbroker(s);
        s.publisher = nullptr;
        std::filesystem::remove_all("broker.pass");
    }
}

}  // namespace
}  // namespace qan::test
