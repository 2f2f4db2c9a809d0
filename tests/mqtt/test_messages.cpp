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

// Home Assistant's discovery config: its weight class only with a unit it
// knows (no tonnes), ids of letters, digits, "_" and "-" alone, and two
// prefixes the sanitising makes alike still apart.
TEST(MessagesTest, TheDiscoveryConfigOfEachScaleAsTheGuideShowsIt) {
    struct Case {
        std::string prefix, scale, unit, topic, json;
    };
    const Case cases[] = {
        {"qan/PC-7", "07", "kg", "homeassistant/sensor/qan_PC-7_6e7c4618/scale_07/config",
         R"({"name":"Scale 07","unique_id":"qan_PC-7_6e7c4618_scale_07","state_topic":"qan/PC-7/07/weight",)"
         R"("value_template":"{{ value_json.weight }}","unit_of_measurement":"kg","device_class":"weight",)"
         R"("state_class":"measurement","availability_topic":"qan/PC-7/status","payload_available":"online",)"
         R"("payload_not_available":"offline","device":{"identifiers":["qan_PC-7_6e7c4618"],"name":"qan/PC-7"}})"},
        {"qan/PC-7", "07", "t", "homeassistant/sensor/qan_PC-7_6e7c4618/scale_07/config",
         R"({"name":"Scale 07","unique_id":"qan_PC-7_6e7c4618_scale_07","state_topic":"qan/PC-7/07/weight",)"
         R"("value_template":"{{ value_json.weight }}","unit_of_measurement":"t",)"
         R"("state_class":"measurement","availability_topic":"qan/PC-7/status","payload_available":"online",)"
         R"("payload_not_available":"offline","device":{"identifiers":["qan_PC-7_6e7c4618"],"name":"qan/PC-7"}})"},
        {"site/halle 2/M\xC3\xBCller", "0A", "kg", "homeassistant/sensor/site_halle_2_M__ller_08b9130f/scale_0A/config",
         R"({"name":"Scale 0A","unique_id":"site_halle_2_M__ller_08b9130f_scale_0A",)"
         R"("state_topic":"site/halle 2/M)"
         "\xC3\xBC"
         R"(ller/0A/weight","value_template":"{{ value_json.weight }}","unit_of_measurement":"kg",)"
         R"("device_class":"weight","state_class":"measurement","availability_topic":"site/halle 2/M)"
         "\xC3\xBC"
         R"(ller/status","payload_available":"online","payload_not_available":"offline",)"
         R"("device":{"identifiers":["site_halle_2_M__ller_08b9130f"],"name":"site/halle 2/M)"
         "\xC3\xBC"
         R"(ller"}})"},
        // What the first sanitises to, written out: another PC's ids.
        {"site/halle_2/M__ller", "0A", "kg", "homeassistant/sensor/site_halle_2_M__ller_05b58fa6/scale_0A/config",
         R"({"name":"Scale 0A","unique_id":"site_halle_2_M__ller_05b58fa6_scale_0A",)"
         R"("state_topic":"site/halle_2/M__ller/0A/weight","value_template":"{{ value_json.weight }}",)"
         R"("unit_of_measurement":"kg","device_class":"weight","state_class":"measurement",)"
         R"("availability_topic":"site/halle_2/M__ller/status","payload_available":"online",)"
         R"("payload_not_available":"offline","device":{"identifiers":["site_halle_2_M__ller_05b58fa6"],)"
         R"("name":"site/halle_2/M__ller"}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix + " " + c.unit);
        EXPECT_EQ(discoverytopic(c.prefix, c.scale), c.topic);
        EXPECT_EQ(discoverymessage(c.prefix, c.scale, c.unit), c.json);
    }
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
