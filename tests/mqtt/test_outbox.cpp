// The outbox on real files: what waits survives a new start in its order,
// what the broker has goes, and a torn or damaged file loses nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "mqtt/outbox.h"
#include "platform/files.h"
#include "tests/support/file_limit.h"

namespace qan::test {
namespace {

class OutboxTest : public ::testing::Test {
protected:
    OutboxTest() {
        std::random_device random;
        do folder = std::filesystem::temp_directory_path() / ("qan-outbox-" + std::to_string(random()));
        while (!std::filesystem::create_directory(folder));
        outbox.path = folder / std::string(outboxfile);
        outbox.limit = 100;
    }
    ~OutboxTest() override { std::filesystem::remove_all(folder); }

    // The ids waiting in a new start's outbox.
    std::vector<std::string> reloaded() const {
        Outbox again;
        again.path = outbox.path;
        again.limit = outbox.limit;
        loadoutbox(again);
        std::vector<std::string> ids;
        for (const OutboxMessage& message : again.waiting) ids.push_back(message.id);
        return ids;
    }
    static OutboxMessage message(const std::string& id) {
        // Quotes, separators and bytes above 0x7F, as JSON and a PC's name bring them.
        return {id, "qan/M\xC3\xBCller-PC/07/journal", R"({"id":")" + id + R"(","row":["2026-12-16";"a""b"]})"};
    }

    std::filesystem::path folder;
    Outbox outbox;
};

TEST_F(OutboxTest, WhatWaitsComesBackInItsOrderAndWhatTheBrokerHasGoes) {
    loadoutbox(outbox);
    for (const char* id : {"a", "b", "c", "d"}) ASSERT_TRUE(queuemessage(outbox, message(id)));
    settlemessage(outbox, "b", true);
    settlemessage(outbox, "d", false);
    settlemessage(outbox, "never queued", true);
    EXPECT_EQ(reloaded(), (std::vector<std::string>{"a", "c"}));

    Outbox again;
    again.path = outbox.path;
    again.limit = 100;
    loadoutbox(again);
    ASSERT_EQ(again.waiting.size(), 2u);
    EXPECT_EQ(again.waiting[1].topic, message("c").topic);
    EXPECT_EQ(again.waiting[1].payload, message("c").payload);
}

TEST_F(OutboxTest, AFullOutboxRefusesAndWritesNothing) {
    outbox.limit = 2;
    loadoutbox(outbox);
    ASSERT_TRUE(queuemessage(outbox, message("a")));
    ASSERT_TRUE(queuemessage(outbox, message("b")));
    const std::string before = readfile(outbox.path);
    EXPECT_FALSE(queuemessage(outbox, message("c")));
    EXPECT_EQ(readfile(outbox.path), before);
    settlemessage(outbox, "a", true);
    EXPECT_TRUE(queuemessage(outbox, message("c")));
    EXPECT_EQ(reloaded(), (std::vector<std::string>{"b", "c"}));
}

// A power cut tears the last append; anything else in the file that is no
// row of it is damage. Both are counted, the file is kept as it was, and
// every whole row still counts.
TEST_F(OutboxTest, ADamagedFileIsKeptAndItsWholeRowsStillWait) {
    const std::string bytes =
        "\"message\";\"a\";\"t\";\"1\"\r\n"
        "garbage\r\n"
        "\"message\";\"b\";\"t\";\"2\"\r\n"
        "\"sent\";\"a\"\r\n"
        "\"message\";\"c\";\"t\";\"3\"\r\n"
        "\"message\";\"d\";\"t";
    std::ofstream(outbox.path, std::ios::binary) << bytes;
    const OutboxLoad load = loadoutbox(outbox);
    EXPECT_EQ(load.damaged, 2u);
    ASSERT_FALSE(load.kept.empty());
    EXPECT_EQ(readfile(load.kept), bytes);
    EXPECT_EQ(reloaded(), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(loadoutbox(outbox).damaged, 0u);
}

// A broker that has everything leaves a file that does not grow with the
// messages it had, and one that has nothing leaves every message waiting.
TEST_F(OutboxTest, SettledRowsDoNotPileUp) {
    loadoutbox(outbox);
    outbox.limit = 100000;
    for (int i = 0; i < 3000; ++i) {
        ASSERT_TRUE(queuemessage(outbox, message(std::to_string(i))));
        if (i % 10 != 0) settlemessage(outbox, std::to_string(i), true);
    }
    EXPECT_EQ(outbox.waiting.size(), 300u);
    EXPECT_LT(std::filesystem::file_size(outbox.path), 2 * outbox.waitingbytes + (64 << 10) + 1024);
    const std::vector<std::string> ids = reloaded();
    ASSERT_EQ(ids.size(), 300u);
    EXPECT_EQ(ids.front(), "0");
    EXPECT_EQ(ids.back(), "2990");
}

// A disk that fills while the outbox grows: the append that does not fit
// fails and the message does not wait; what was there still does.
TEST_F(OutboxTest, AFullDiskFailsTheAppendAndKeepsWhatWaits) {
    SKIP_WITHOUT_FILE_LIMIT();
    loadoutbox(outbox);
    ASSERT_TRUE(queuemessage(outbox, message("a")));
    const std::size_t size = std::filesystem::file_size(outbox.path);
    const std::string waiting = withfilelimit(size + 10, [&] {
        try {
            queuemessage(outbox, message("b"));
            return std::string("appended");
        } catch (const std::exception&) {
            return std::to_string(outbox.waiting.size());
        }
    });
    EXPECT_EQ(waiting, "1");
    EXPECT_EQ(std::filesystem::file_size(outbox.path), size);
    EXPECT_EQ(reloaded(), (std::vector<std::string>{"a"}));
}

}  // namespace
}  // namespace qan::test
