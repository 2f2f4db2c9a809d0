// The guide's and the manual page's exit statuses are the program's own list.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/commandline.h"
#include "app/exitstatus.h"

namespace qan::test {
namespace {

std::string readsource(const std::string& name) {
    std::ifstream file(std::string(QAN_SOURCE_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The text from `from` up to the next line that starts with `to`.
std::string section(const std::string& text, const std::string& from, const std::string& to) {
    const std::size_t start = text.find(from);
    if (start == std::string::npos) return "";
    const std::size_t end = text.find("\n" + to, start + from.size());
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::set<int> numbers(const std::string& text, const std::regex& pattern) {
    std::set<int> found;
    for (auto match = std::sregex_iterator(text.begin(), text.end(), pattern); match != std::sregex_iterator(); ++match)
        found.insert(std::stoi((*match)[1]));
    return found;
}

TEST(StatusesTest, TheGuideAndTheManualPageListTheProgramsStatuses) {
    std::set<int> listed;
    for (const ExitStatus& entry : exitstatuses) listed.insert(entry.status);

    const std::string man = section(readsource("packaging/qan-setup-tool.1"), ".SH EXIT STATUS", ".SH ");
    ASSERT_FALSE(man.empty());
    // The list (".TP" then ".B 6") and the statuses named in its prose (".B 70", ".BR 10 ,").
    EXPECT_EQ(numbers(man, std::regex(R"(\n\.BR? (\d+)\b)")), listed) << man;

    const std::string guide = readsource("docs/guide.md");
    const std::string table = section(guide, "| status | `--read-data` |", "\n");
    ASSERT_FALSE(table.empty());
    std::set<int> inguide = numbers(table, std::regex(R"(\n\| (\d+) \|)"));
    // The installed command's own status is told below the table.
    const int launcher = static_cast<int>(Outcome::launcher);
    if (guide.find("itself ends with status " + std::to_string(launcher)) != std::string::npos)
        inguide.insert(launcher);
    EXPECT_EQ(inguide, listed) << table;
}

// The installed command's launcher, a shell script, ends only with the
// status the program's list gives it.
TEST(StatusesTest, TheLauncherEndsWithItsOwnStatus) {
    const std::string launcher = readsource("packaging/qan-setup-tool.in");
    ASSERT_FALSE(launcher.empty());
    EXPECT_EQ(numbers(launcher, std::regex(R"(\bexit (\d+)\b)")), std::set<int>{static_cast<int>(Outcome::launcher)});
}

// --help says each meaning in full, in lines that fit a terminal.
TEST(StatusesTest, HelpListsEveryStatusWithinTheWidth) {
    std::map<int, std::string> shown;
    std::istringstream lines(exitstatustext());
    int last = -1;
    std::smatch match;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 78u) << line;
        if (std::regex_match(line, match, std::regex(R"( {0,2}(\d+)  (\S.*))")))
            shown[last = std::stoi(match[1])] = match[2];
        else if (std::regex_match(line, match, std::regex(R"( {5}(\S.*))")) && last >= 0)
            shown[last] += " " + match[1].str();
    }
    std::map<int, std::string> listed;
    for (const ExitStatus& entry : exitstatuses) listed[entry.status] = std::string(entry.meaning);
    EXPECT_EQ(shown, listed);
}

}  // namespace
}  // namespace qan::test
