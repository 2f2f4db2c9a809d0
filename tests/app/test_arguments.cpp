// Which command line starts which run, and which is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/arguments.h"
#include "platform/files.h"

namespace qan::test {
namespace {

struct Parsed {
    std::optional<RunOptions> run;
    std::optional<int> status;
};

Parsed parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "qan-setup-tool");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    Parsed parsed;
    parsed.run = parserun(static_cast<int>(argv.size()), argv.data(), parsed.status);
    return parsed;
}

TEST(ArgumentsTest, AMistypedArgumentIsAUsageErrorAndNeverTheWindow) {
    const std::vector<std::vector<std::string>> refused = {
        {"--read-date"},
        {"--frobnicate"},
        {"read-data"},
        {"--read-data", "--frobnicate"},
        {"--read-data", "--frobnicate", "x"},
        {"--read-data", "--port"},
        {"--port", "COM3"},
        {"--find-scales", "--delete-after"},
        {"--read-data", "--find-scales"},
        {"--verify", "--read-data"},
        {"--verify", "--delete-after"},
        {"--verify", "--port", "COM3"},
        {"--verify", "--folder", "/no/such/folder"},
        {"--read-data", "--channel", "29"},
        {"--read-data", "--speed", "4800"},
        {"--read-data", "--folder", "/no/such/folder"},
        {"--read-data", "--folder", ""},
        {"--read-data", "--folder", std::string(100000, 'x')},
        {"--read-data", "--channel", ""},
        {"--read-data", "--channel", "0\xC3\xBC"},
        {"--read-dat\xC3\xA4"},
        {"-platform"},
        {"-platform", "offscreen", "--x"},
        {"-reverse=1"},
        {"--read-data", "--set-password", "mqtt"},
    };
    for (const auto& arguments : refused) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const Parsed parsed = parse(arguments);
        EXPECT_FALSE(parsed.run);
        EXPECT_EQ(parsed.status, 2);
    }
}

TEST(ArgumentsTest, SetPasswordTakesItsNameAndNothingElse) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> name;
        std::optional<int> status;
    };
    const Case cases[] = {
        {{"--set-password", "mqtt"}, "mqtt", std::nullopt},
        {{"--set-password", "broker \xC3\xBC"}, "broker \xC3\xBC", std::nullopt},
        {{"--set-password"}, std::nullopt, 2},
        {{"--set-password", ""}, std::nullopt, 2},
        {{"--set-password", "--help"}, std::nullopt, 2},
        {{"--set-password", "mqtt", "--read-data"}, std::nullopt, 2},
        // Not first: a run's or the window's arguments, refused there.
        {{"--read-data", "--set-password", "mqtt"}, std::nullopt, std::nullopt},
        {{}, std::nullopt, std::nullopt},
    };
    for (Case c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        c.arguments.insert(c.arguments.begin(), "qan-setup-tool");
        std::vector<char*> argv;
        for (std::string& argument : c.arguments) argv.push_back(argument.data());
        std::optional<int> status;
        EXPECT_EQ(parsesetpassword(static_cast<int>(argv.size()), argv.data(), status), c.name);
        EXPECT_EQ(status, c.status);
    }
}

TEST(ArgumentsTest, TheWindowTakesWhatQtTakes) {
    const std::vector<std::vector<std::string>> window = {
        {},
        {"-platform", "offscreen"},
        {"--platform", "offscreen"},
        {"-platform=offscreen", "-reverse"},
        {"-session", "1234_5678", "-style", "Fusion", "-qwindowgeometry", "640x480"},
    };
    for (const auto& arguments : window) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const Parsed parsed = parse(arguments);
        EXPECT_FALSE(parsed.run);
        EXPECT_FALSE(parsed.status);
    }
}

TEST(ArgumentsTest, ARunTakesItsOptionsAndARelativeFolderBecomesWhole) {
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    const std::filesystem::path here = std::filesystem::current_path();
    const std::string muller = "M\xC3\xBCller Waage";
    std::filesystem::create_directory(utf8path(muller));
    for (const auto& [given, whole] : {std::pair{std::string("."), here}, std::pair{muller, here / utf8path(muller)}}) {
        SCOPED_TRACE(given);
        const Parsed parsed = parse({"--read-data", "--delete-after", "--port", "/dev/x", "--channel", "05", "--speed",
                                     "19200", "--folder", given});
        ASSERT_TRUE(parsed.run);
        EXPECT_TRUE(parsed.run->readdata);
        EXPECT_TRUE(parsed.run->deleteafter);
        EXPECT_EQ(parsed.run->port, "/dev/x");
        EXPECT_EQ(parsed.run->channel, "05");
        EXPECT_EQ(parsed.run->speed, "19200");
        ASSERT_TRUE(parsed.run->folder);
        EXPECT_EQ(utf8path(*parsed.run->folder), whole);
    }
    const Parsed verify = parse({"--verify", "--folder", muller});
    ASSERT_TRUE(verify.run);
    EXPECT_TRUE(verify.run->verify);
    EXPECT_FALSE(verify.run->readdata);
    EXPECT_EQ(utf8path(*verify.run->folder), here / utf8path(muller));
    std::filesystem::remove(utf8path(muller));
    std::filesystem::current_path(saved);
}

}  // namespace
}  // namespace qan::test
