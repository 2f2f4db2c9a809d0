// --read-data with a broker set, against the fake broker: the download and
// the delete go out, the run waits a bounded while for the broker's
// confirmation once it is over, a stop ends that wait at once, and none of
// it changes the exit status. What was not confirmed waits in the outbox.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "app/unattended.h"
#include "link/wire.h"
#include "mqtt/messages.h"
#include "mqtt/outbox.h"
#include "tests/records/records_fixture.h"
#include "tests/support/fake_publisher.h"
#include "tests/support/frames.h"

namespace qan::test {
namespace {

using namespace std::chrono_literals;

const Bytes readbytes(readcommand.begin(), readcommand.end());
const Bytes deletebytes(deletecommand.begin(), deletecommand.end());
const std::string live = Live{}.text();

// What the fake broker does.
enum class Answer {
    confirms,  // reached, confirms every message
    silent,    // reached, confirms none
    away,      // never reached
};

struct Case {
    const char* name;
    Answer answer;
    bool deleteafter = false;
    bool stop = false;  // a signal once the run waits for the broker
    bool waits;         // the run waits out its bound
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case cases[] = {
    {.name = "Confirmed", .answer = Answer::confirms, .waits = false},
    {.name = "ConfirmedWithTheDelete", .answer = Answer::confirms, .deleteafter = true, .waits = false},
    {.name = "NeverConfirmed", .answer = Answer::silent, .deleteafter = true, .waits = true},
    {.name = "BrokerAway", .answer = Answer::away, .waits = true},
    {.name = "StoppedWhileWaiting", .answer = Answer::silent, .deleteafter = true, .stop = true, .waits = false},
};

class UnattendedPublishingTest : public RecordsTest, public ::testing::WithParamInterface<Case> {
protected:
    // The outbox is the working folder's: here the test's folder.
    UnattendedPublishingTest() : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
        s.settings["comport"] = "COM1 - scripted";
        s.settings["mqtthost"] = "broker.example";
        s.publisher = &publisher;
        s.pcname = "PC-7";
        platform.output = output;
        platform.errors = errors;
        clock.tick = 10ms;
    }
    ~UnattendedPublishingTest() override {
        std::fclose(output);
        std::fclose(errors);
        std::filesystem::current_path(previous_);
    }
    void SetUp() override { ASSERT_TRUE(output && errors); }

    std::vector<OutboxMessage> waitingonnextstart() const {
        Outbox again;
        again.path = std::string(outboxfile);
        again.limit = 100;
        loadoutbox(again);
        return {again.waiting.begin(), again.waiting.end()};
    }

    FakePublisher publisher;
    RunPlatform platform;
    std::FILE* output = std::tmpfile();
    std::FILE* errors = std::tmpfile();

private:
    std::filesystem::path previous_;
};

TEST_P(UnattendedPublishingTest, TheDownloadIsPublishedAndTheWaitForTheBrokerIsBounded) {
    const Case& c = GetParam();
    bool deletesent = false;
    port->answer = [&](PortScript& line, const Bytes& bytes) {
        if (bytes == readbytes && line.reads.empty())
            for (const std::string& frame : {std::string("OK"), plainrecord(), std::string("OK"), live, live, live})
                line.feedframe(frame);
        if (bytes == deletebytes && !deletesent) {
            deletesent = true;
            for (const char* frame : {"OK", "OK"}) line.feedframe(frame);
        }
    };
    // The broker answers between the passes, as the real one does in the pauses.
    platform.pause = [&](std::chrono::milliseconds) {
        if (c.answer == Answer::away || publisher.connects.empty()) return;
        if (!publisher.up) publisher.accept();
        if (c.answer == Answer::confirms) publisher.acknowledgeall();
    };
    // When the run was over and only the broker was left.
    std::optional<std::chrono::milliseconds> over;
    bool stopasked = false;
    platform.stop = [&] {
        const bool done = !s.download.file.empty() && (!c.deleteafter || s.deletelogged) && s.mode == "show" &&
                          s.trials == 0 && s.waitforok == 0;
        if (done && !over) over = clock.elapsed;
        stopasked = stopasked || (c.stop && done);
        return stopasked;
    };
    RunOptions options;
    options.readdata = true;
    options.deleteafter = c.deleteafter;

    EXPECT_EQ(rununattended(s, options, platform), static_cast<int>(Outcome::saved));
    ASSERT_TRUE(over);
    EXPECT_EQ(deletesent, c.deleteafter);
    ASSERT_EQ(publisher.connects.size(), 1u);
    // A run beside the window says nothing of the tool's status, nor leaves a will that would.
    EXPECT_EQ(publisher.connects[0].willtopic, "");
    EXPECT_TRUE(publisher.payloads("status").empty());
    EXPECT_TRUE(publisher.payloads("weight").empty());

    // The wait: the bound of 5 s, or a pass or two; then the loop's exit of 0.2 s.
    const auto waited = clock.elapsed - *over;
    if (c.waits) {
        EXPECT_GE(waited, 5s);
        EXPECT_LE(waited, 5s + 500ms);
    } else {
        EXPECT_LE(waited, 500ms);
    }

    const std::vector<OutboxMessage> left = waitingonnextstart();
    if (c.answer == Answer::confirms) {
        EXPECT_TRUE(left.empty());
        const std::vector<std::string> downloads = publisher.payloads("download");
        ASSERT_EQ(downloads.size(), 1u);
        EXPECT_EQ(downloads[0], downloadmessage(s.broker.run + "-1", s.download, {plainrow}));
        EXPECT_EQ(publisher.payloads("delete").size(), c.deleteafter ? 1u : 0u);
        return;
    }
    // What the broker did not confirm waits for the next run.
    ASSERT_EQ(left.size(), c.deleteafter ? 2u : 1u);
    EXPECT_EQ(left[0].topic, "qan/PC-7/00/download");
    EXPECT_EQ(left[0].payload, downloadmessage(left[0].id, s.download, {plainrow}));
    if (c.deleteafter) {
        EXPECT_TRUE(left[1].topic.ends_with("/delete")) << left[1].topic;
    }
}

INSTANTIATE_TEST_SUITE_P(Brokers, UnattendedPublishingTest, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A scan has nothing to publish: no broker is tried, and nothing says this
// build cannot publish.
TEST_F(UnattendedPublishingTest, AScanTriesNoBroker) {
    platform.pause = [](std::chrono::milliseconds) {};
    RunOptions options;
    EXPECT_EQ(rununattended(s, options, platform), static_cast<int>(Outcome::empty));
    EXPECT_TRUE(publisher.connects.empty());
    EXPECT_EQ(s.messages.find("broker"), std::string::npos) << s.messages;
}

}  // namespace
}  // namespace qan::test
