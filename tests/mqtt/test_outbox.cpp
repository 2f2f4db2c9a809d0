// The outbox on real files: what waits survives a new start in its order,
// what the broker has goes, and a torn or damaged file loses nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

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
    // A download's size: a few dozen settled ones make the file worth rewriting.
    static OutboxMessage large(const std::string& id) {
        OutboxMessage m = message(id);
        m.payload += std::string(3000, 'x');
        return m;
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

// The window's run and a `--read-data` run in one working folder, each with
// its own outbox in memory over the one file, taking turns at random: queuing,
// the broker's acknowledgements, voids, rewrites and a new start of either.
// After every step the file holds, in the order queued, exactly the messages
// neither has settled: none lost, none settled waiting again.
TEST_F(OutboxTest, TwoRunsOnOneFileKeepEveryMessageNeitherSettled) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::filesystem::remove(outbox.path);
        Outbox runs[2];
        for (Outbox& run : runs) {
            run.path = outbox.path;
            run.limit = 100000;
            loadoutbox(run);
        }
        std::vector<std::string> queued;
        std::set<std::string> settled;
        std::minstd_rand random(seed);
        int count = 0;
        for (int step = 0; step < 250; ++step) {
            const int who = static_cast<int>(random() % 2);
            Outbox& run = runs[who];
            const unsigned what = random() % 20;
            if (what == 0) {
                loadoutbox(run);
            } else if (what < 9 || run.waiting.empty()) {
                const std::string id = std::string(who == 0 ? "window-" : "read-data-") + std::to_string(++count);
                ASSERT_TRUE(queuemessage(run, large(id)));
                queued.push_back(id);
            } else {
                const std::string id = run.waiting[random() % run.waiting.size()].id;
                settlemessage(run, id, what != 9);
                settled.insert(id);
            }
            std::vector<std::string> expected;
            std::copy_if(queued.begin(), queued.end(), std::back_inserter(expected),
                         [&](const std::string& id) { return !settled.contains(id); });
            ASSERT_EQ(reloaded(), expected) << "after step " << step;
        }
        // The rewrites did happen: otherwise the test proves nothing.
        EXPECT_LT(std::filesystem::file_size(outbox.path), 3000u * (queued.size() + settled.size()));
    }
}

// A line that is no row, appearing while a run goes on, is no reason to
// lose a message: the rewrite that would drop it is left to the next load,
// which keeps the damaged file first.
TEST_F(OutboxTest, DamageThatAppearsMeanwhileIsLeftForTheNextLoadToKeep) {
    loadoutbox(outbox);
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(queuemessage(outbox, large(std::to_string(i))));
    appendfile(outbox.path, "garbage\r\n");
    for (int i = 0; i < 60; ++i)
        if (i % 20 != 0) settlemessage(outbox, std::to_string(i), true);
    EXPECT_NE(readfile(outbox.path).find("garbage\r\n"), std::string::npos);
    Outbox again;
    again.path = outbox.path;
    again.limit = 100;
    const OutboxLoad load = loadoutbox(again);
    EXPECT_EQ(load.damaged, 1u);
    EXPECT_FALSE(load.kept.empty());
    EXPECT_EQ(reloaded(), (std::vector<std::string>{"0", "20", "40"}));
}

// Another run that holds the file too long: each operation fails within
// the short bound, as a write that failed, and writes nothing.
TEST_F(OutboxTest, AFileHeldElsewhereFailsEachOperationWithinABoundAndWritesNothing) {
    using namespace std::chrono_literals;
    loadoutbox(outbox);
    ASSERT_TRUE(queuemessage(outbox, message("a")));
    const std::string before = readfile(outbox.path);
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"queue", [&] { queuemessage(outbox, message("b")); }},
        {"settle", [&] { settlemessage(outbox, "a", true); }},
        {"load", [&] { loadoutbox(outbox); }},
    };
    withlock(outboxlock(outbox), 0ms, [&] {
        for (const auto& [name, operation] : operations) {
            SCOPED_TRACE(name);
            const auto from = std::chrono::steady_clock::now();
            try {
                operation();
                ADD_FAILURE() << "done while held";
            } catch (const std::system_error& error) {
                EXPECT_EQ(error.code(), std::errc::device_or_resource_busy);
            }
            EXPECT_LT(std::chrono::steady_clock::now() - from, 3s);
        }
    });
    EXPECT_EQ(readfile(outbox.path), before);
    EXPECT_EQ(reloaded(), (std::vector<std::string>{"a"}));
    loadoutbox(outbox);
    EXPECT_TRUE(queuemessage(outbox, message("b")));
    EXPECT_EQ(reloaded(), (std::vector<std::string>{"a", "b"}));
}

#ifndef _WIN32
// The same with two processes at once: one's append may come between the
// other's reading of the file and its rewrite, which turns never show.
TEST_F(OutboxTest, TwoProcessesAtOnceLoseNoMessage) {
    constexpr int each = 300;
    const auto run = [&](const std::string& name) {
        Outbox mine;
        mine.path = outbox.path;
        mine.limit = 100000;
        loadoutbox(mine);
        for (int i = 0; i < each; ++i) {
            const std::string id = name + std::to_string(i);
            if (!queuemessage(mine, large(id))) throw std::runtime_error("refused " + id);
            if (i % 10 != 0) settlemessage(mine, id, true);
        }
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 0;
        try {
            run("child-");
        } catch (const std::exception&) {
            status = 1;
        }
        _exit(status);
    }
    std::string failure;
    try {
        run("parent-");
    } catch (const std::exception& error) {
        failure = error.what();
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(failure, "");
    std::set<std::string> expected;
    for (int i = 0; i < each; i += 10)
        for (const char* name : {"child-", "parent-"}) expected.insert(name + std::to_string(i));
    const std::vector<std::string> ids = reloaded();
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()), expected);
    EXPECT_EQ(ids.size(), expected.size());
}
#endif

}  // namespace
}  // namespace qan::test
