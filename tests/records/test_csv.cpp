/*
 * Pins down the two text rules of the CSV code: how rows are quoted and joined for writing, and
 * how a text is split into fields.
 */
#include <gtest/gtest.h>

#include "records/csv.h"

namespace qan::test {
namespace {

TEST(Csv, QuotesEveryFieldAndEndsRowsWithCrLf) {
    struct Case {
        std::vector<Row> rows;
        std::string text;
    };
    // No rows give an empty text. A quote inside a field is doubled, while a semicolon needs
    // nothing more than the quotes.
    const Case cases[] = {
        {{}, ""},
        {{{"a", "b"}}, "\"a\";\"b\"\r\n"},
        {{{""}}, "\"\"\r\n"},
        {{{"", "", "1", "500"}}, "\"\";\"\";\"1\";\"500\"\r\n"},
        {{{"say \"hi\""}}, "\"say \"\"hi\"\"\"\r\n"},
        {{{"\""}}, "\"\"\"\"\r\n"},
        {{{"a;b", "'x"}}, "\"a;b\";\"'x\"\r\n"},
        {{{"1"}, {"2", "3"}}, "\"1\"\r\n\"2\";\"3\"\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(csvtext(c.rows), c.text);
}

TEST(Csv, SplitsAtEverySingleBlank) {
    struct Case {
        std::string text;
        Row fields;
    };
    // Blanks are never merged: two in a row enclose an empty field.
    const Case cases[] = {
        {"a b", {"a", "b"}}, {"a  b", {"a", "", "b"}}, {"", {""}},
        {" a", {"", "a"}},   {"a ", {"a", ""}},        {"  1 500", {"", "", "1", "500"}},
    };
    for (const Case& c : cases) EXPECT_EQ(splitfields(c.text), c.fields) << '"' << c.text << '"';
}

}  // namespace
}  // namespace qan::test
