#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/arguments.h"

namespace qan::test {
namespace {

#ifdef _WIN32
// argv would carry these in the ANSI code page: "Łódź" as "?ód?" under
// windows-1252, and "Müller" in bytes that are not UTF-8.
TEST(Arguments, TheWideCommandLineBecomesUtf8AndWhatIsNotTextIsRefused) {
    struct Case {
        const wchar_t* line;
        std::vector<std::string> arguments;  // empty: refused
    };
    const Case cases[] = {
        {L"qan-setup-tool.exe --read-data --folder \"C:\\Users\\M\u00fcller\\Waage\"",
         {"qan-setup-tool.exe", "--read-data", "--folder", "C:\\Users\\M\u00fcller\\Waage"}},
        {L"\"C:\\Program Files\\q.exe\" --folder \u0141\u00f3d\u017a --port COM3",
         {"C:\\Program Files\\q.exe", "--folder", "\u0141\u00f3d\u017a", "--port", "COM3"}},
        {L"q.exe --folder \"\"", {"q.exe", "--folder", ""}},
        // A lone surrogate: a file name Windows allows, but no text.
        {L"q.exe --folder a\xd800z", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.line)));
        if (c.arguments.empty()) {
            EXPECT_THROW(commandline(c.line), std::runtime_error);
        } else {
            EXPECT_EQ(commandline(c.line), c.arguments);
        }
    }
}
#else
TEST(Arguments, AreTheBytesAsGiven) {
    char name[] = "qan-setup-tool", folder[] = "--folder", latin1[] = "M\xfcller";
    char* argv[] = {name, folder, latin1, nullptr};
    EXPECT_EQ(commandline(3, argv), (std::vector<std::string>{"qan-setup-tool", "--folder", "M\xfcller"}));
}
#endif

}  // namespace
}  // namespace qan::test
