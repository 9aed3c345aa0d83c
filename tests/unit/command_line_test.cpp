/*
 * Checks how a Windows command line is split into words, from a table of lines with their expected
 * words and from single words that are quoted and then split again. The first word follows rules
 * of its own: there a backslash before a quote is literal, while in later words it can escape the
 * quote. The round trip therefore runs twice, once on the arguments alone and once with a program
 * name in front. A last test looks at the program name step by itself, including the text it
 * leaves for the argument step.
 */
#include "platform/win32/command_line.h"

#include "tests/support/named_rows.h"
#include "tests/unit/quoting.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using orv::test::PrintTo; // table rows print as their names

using Words = std::vector<std::string>;

// The name becomes the suffix of the gtest case, so it must be unique and hold only letters,
// digits or underscores.
struct SplitCase {
    const char* name;
    const char* line;
    // An empty list means no words at all, which differs from a list holding one empty word, as ""
    // gives after a program name.
    Words words;
};

// R"(...)" keeps backslashes as the command line has them.
const SplitCase kSplitCases[] = {
    {"Empty", "", {}},
    {"OnlyBlanks", " \t  ", {}},
    {"ProgramOnly", "prog", {"prog"}},
    {"LeadingBlanksSkipped", "  \tprog a", {"prog", "a"}},
    {"SpacesAndTabsSeparate", "prog a\tb  \t c", {"prog", "a", "b", "c"}},
    {"TrailingBlanks", "prog a \t", {"prog", "a"}},
    {"QuotedProgramWithSpaces",
     R"("C:\Program Files\Tool\tool.exe" -x)",
     {R"(C:\Program Files\Tool\tool.exe)", "-x"}},
    {"QuotedProgramEndsAtNextQuote", R"("/opt/my tool"arg next)", {"/opt/my tool", "arg", "next"}},
    {"UnclosedQuotedProgram", R"("/opt/my tool -x)", {"/opt/my tool -x"}},
    {"UnquotedProgramKeepsQuotesAndBackslashes", R"(a\"b c)", {R"(a\"b)", "c"}},
    {"ProgramBackslashBeforeQuoteIsLiteral", R"("C:\dir\\" x)", {R"(C:\dir\\)", "x"}},
    {"QuotedArgumentWithSpaces", R"(p "a b" c)", {"p", "a b", "c"}},
    {"QuotedPartInsideWord", R"(p a"b c"d)", {"p", "ab cd"}},
    {"EmptyQuotedArgument", R"(p "" x)", {"p", "", "x"}},
    {"EmptyQuotedArgumentAtEnd", R"(p "")", {"p", ""}},
    {"EscapedQuote", R"(p a\"b)", {"p", R"(a"b)"}},
    {"EscapedQuoteInsideQuotes", R"(p "a \"b\" c")", {"p", R"(a "b" c)"}},
    {"TwoBackslashesThenQuote", R"(p a\\"b c")", {"p", R"(a\b c)"}},
    {"ThreeBackslashesThenQuote", R"(p a\\\"b)", {"p", R"(a\"b)"}},
    {"FourBackslashesThenQuote", R"(p a\\\\"b")", {"p", R"(a\\b)"}},
    {"BackslashesNotBeforeQuote", R"(p C:\dir\\sub\ x)", {"p", R"(C:\dir\\sub\)", "x"}},
    {"TrailingBackslash", R"(p a\)", {"p", R"(a\)"}},
    {"QuotedTrailingBackslashDoubled", R"(p "C:\dir\\" x)", {"p", R"(C:\dir\)", "x"}},
    {"QuotedSingleTrailingBackslashEscapesQuote", R"(p "C:\dir\" x)", {"p", R"(C:\dir" x)"}},
    {"DoubledQuoteInsideQuotesIsLiteral", R"(p "a""b" c)", {"p", R"(a"b)", "c"}},
    {"DoubledQuoteKeepsQuotedPartOpen", R"(p "a""b c")", {"p", R"(a"b c)"}},
    {"QuotePairInsideWordVanishes", R"(p a""b)", {"p", "ab"}},
    {"FourQuotesGiveOneQuote", R"(p """")", {"p", R"(")"}},
    {"UnclosedQuoteRunsToEnd", R"(p "a b)", {"p", "a b"}},
    {"TabInsideQuotes", "p \"a\tb\"", {"p", "a\tb"}},
    {"NewlineIsNotABlank", "p a\nb", {"p", "a\nb"}},
};

class SplitCommandLine : public ::testing::TestWithParam<SplitCase> {};

// Example for an argument: in a\\\"b the first two backslashes give one backslash and the third
// makes the quote literal, so the word is a\"b.
TEST_P(SplitCommandLine, GivesTheWordsWindowsGives) {
    EXPECT_EQ(orv::splitCommandLine(GetParam().line), GetParam().words) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(CommandLine, SplitCommandLine, ::testing::ValuesIn(kSplitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Quoting must be the exact inverse of splitting. Words that end in backslashes are the hard ones,
// since a closing quote set right after an odd run of them would be read as a literal quote.
TEST(SplitArguments, QuotingAnyWordGivesItBack) {
    const Words words = {"plain",
                         "",
                         " ",
                         "two words",
                         "tab\there",
                         R"(quote"inside)",
                         R"(trailing\)",
                         R"(trailing\\)",
                         R"(C:\Program Files\)",
                         R"(\"already\")",
                         R"("")",
                         "a\"\"b",
                         R"(\\\)"};
    for (const std::string& word : words) {
        SCOPED_TRACE(word);
        const std::string quoted = orv::test::quoteArgument(word);
        // For the empty word this expects a list with one empty string, so a quoted nothing may
        // not disappear.
        EXPECT_EQ(orv::splitArguments(quoted), Words{word}) << quoted;
        // The extra parentheses keep the macro from taking the comma inside the braces as one
        // between its own arguments.
        EXPECT_EQ(orv::splitCommandLine("prog " + quoted), (Words{"prog", word})) << quoted;
    }
}

TEST(SplitProgramName, ReportsTheRestAndWhetherQuoted) {
    const orv::ProgramName unquoted = orv::splitProgramName("  /bin/tool -a -b");
    EXPECT_EQ(unquoted.name, "/bin/tool");
    // Blanks before the name are dropped, but the blank after it stays at the front of the rest.
    EXPECT_EQ(unquoted.rest, " -a -b");
    EXPECT_FALSE(unquoted.quoted);
    const orv::ProgramName quoted = orv::splitProgramName(R"("/my dir/tool" -a)");
    EXPECT_EQ(quoted.name, "/my dir/tool");
    // The closing quote belongs to neither part: the rest starts right behind it.
    EXPECT_EQ(quoted.rest, " -a");
    EXPECT_TRUE(quoted.quoted);
}

} // namespace
