// The topics and the JSON of the broker's messages, byte for byte as the
// guide documents them.
#include <gtest/gtest.h>

#include <string>

#include "core/state.h"
#include "mqtt/messages.h"

namespace qan::test {
namespace {

TEST(MessagesTest, EachKindAsTheGuideShowsIt) {
    const Row journal = {"2026-12-16", "09:30:05", "07", "-12.5", "0.0"};
    EXPECT_EQ(journalmessage("4f2a9c1e77d0b3a5-3", 3, journal),
              R"({"id":"4f2a9c1e77d0b3a5-3","row":3,"fields":["2026-12-16","09:30:05","07","-12.5","0.0"],)"
              R"("line":"\"2026-12-16\";\"09:30:05\";\"07\";\"-12.5\";\"0.0\""})");

    Download download;
    download.file = "2026-12-16-09-30-05.csv";
    download.rows = 2;
    download.trash = 1;
    download.sha256 = "ab12";
    const std::vector<Row> rows = {{"'R1001", "04.03.2021", "1234"}, {"'R1002", "say \"hi\"", "M\xC3\xBC"}};
    EXPECT_EQ(downloadmessage("r-4", download, rows),
              R"({"id":"r-4","file":"2026-12-16-09-30-05.csv","rescued":false,"rows":2,"trash":1,"sha256":"ab12",)"
              R"("lines":["\"'R1001\";\"04.03.2021\";\"1234\"","\"'R1002\";\"say \"\"hi\"\"\";\"M)"
              "\xC3\xBC"
              R"(\""]})");

    EXPECT_EQ(deletemessage("r-5", {"delete", "01"}),
              R"({"id":"r-5","fields":["delete","01"],"line":"\"delete\";\"01\""})");
    EXPECT_EQ(topic("qan/PC-7", "07", "journal"), "qan/PC-7/07/journal");
    EXPECT_EQ(messageid("4f2a9c1e77d0b3a5", 12), "4f2a9c1e77d0b3a5-12");
}

TEST(MessagesTest, APrefixThatCannotBeginATopicIsRefused) {
    struct Case {
        std::string prefix;
        bool refused;
    };
    const Case cases[] = {
        {"qan/PC-7", false},
        {"site/halle 2/M\xC3\xBCller", false},
        {"", true},
        {"qan/+/x", true},
        {"qan/#", true},
        {"$SYS/qan", true},
        {std::string("qan\0x", 5), true},
        {"qan/\xFF", true},
    };
    for (const Case& c : cases) EXPECT_EQ(!prefixfault(c.prefix).empty(), c.refused) << c.prefix;
}

}  // namespace
}  // namespace qan::test
