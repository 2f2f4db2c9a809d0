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

#include "mqtt/messages.h"
#include "mqtt/outbox.h"
#include "mqtt/publishing.h"
#include "platform/secret.h"
#include "records/journal.h"
#include "tests/records/records_fixture.h"
#include "tests/support/fake_publisher.h"

namespace qan::test {
namespace {

using namespace std::chrono_literals;

// Windows keeps secrets in its Credential Manager alone.
#ifdef _WIN32
#define SKIP_WITHOUT_PASSWORDFILE() GTEST_SKIP() << "no password file on Windows"
#else
#define SKIP_WITHOUT_PASSWORDFILE() static_cast<void>(0)
#endif

class PublishingTest : public RecordsTest {
protected:
    // The outbox is the working folder's: here the test's folder.
    PublishingTest() : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
        s.publisher = &publisher;
        s.pcname = "PC-7";
        s.weightcurrent = true;
        s.scalenumber = "07";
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
    std::size_t waitingonnextstart() const {
        Outbox again;
        again.path = std::string(outboxfile);
        again.limit = 100;
        loadoutbox(again);
        return again.waiting.size();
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

// A build without an MQTT library: a host set is told of once, switching
// does not tell it again, and nothing is queued.
TEST_F(PublishingTest, ABuildWithoutAPublisherSaysSoOnceAndQueuesNothing) {
    s.publisher = nullptr;
    startbroker(s);
    switchbroker(s);
    switchbroker(s);
    print("12.5");
    const std::vector<std::string> lines = loglines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "This build cannot publish to a broker"), 1);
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
    next.window = &window;
    next.clock = &clock;
    next.settings = s.settings;
    next.pcname = s.pcname;
    FakePublisher second;
    next.publisher = &second;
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
    next.window = &window;
    next.clock = &clock;
    next.settings = s.settings;
    FakePublisher second;
    next.publisher = &second;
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
        fresh.window = &window;
        fresh.clock = &clock;
        fresh.settings = s.settings;
        fresh.settings[c.key] = c.value;
        FakePublisher unused;
        fresh.publisher = &unused;
        fresh.messages.clear();
        startbroker(fresh);
        EXPECT_EQ(fresh.broker.end, BrokerEnd::failed);
        EXPECT_TRUE(unused.connects.empty());
        EXPECT_NE(fresh.messages.find(c.line), std::string::npos) << fresh.messages;
    }
}

}  // namespace
}  // namespace qan::test
