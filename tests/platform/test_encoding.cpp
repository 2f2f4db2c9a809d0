#include <gtest/gtest.h>

#include "platform/encoding.h"

namespace qan::test {
namespace {

TEST(Encoding, TextTheEncodingCannotHoldIsRefusedNotWrittenAsQuestionMarks) {
    struct Case {
        std::string encoding, text;
        std::optional<std::string> native;  // nothing: refused
    };
    const Case cases[] = {
#ifdef _WIN32
        // The platform's own is the ANSI code page, windows-1252 under an
        // English or German Wine; this Qt, without ICU, knows no other by name.
        {"", "M\u00fcller 12.34", "M\xfcller 12.34"},
        {"", "\u0141\u00f3d\u017a", std::nullopt},
#else
        {"windows-1252", "M\u00fcller 12.34", "M\xfcller 12.34"},
        {"windows-1252", "\u0141\u00f3d\u017a", std::nullopt},
        {"ISO-8859-1", "\u20ac", std::nullopt},
        // The platform's own here is UTF-8, which holds every text, but only UTF-8 comes in.
        {"", "\u0141\u00f3d\u017a", "\u0141\u00f3d\u017a"},
#endif
        {"", "a\xff", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding + " " + c.text);
        usenativeencoding(c.encoding);
        if (c.native) {
            EXPECT_EQ(tonative(c.text), *c.native);
            EXPECT_EQ(fromnative(*c.native), c.text);
        } else {
            EXPECT_THROW(tonative(c.text), std::runtime_error);
        }
    }
    usenativeencoding("");
}

}  // namespace
}  // namespace qan::test
