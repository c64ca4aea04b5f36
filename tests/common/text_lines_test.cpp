// Text-file line input: line ends, stray CRs, Ctrl-Z and the last line.
#include "common/text_lines.hpp"

#include <gtest/gtest.h>

namespace lifcard {
namespace {

TEST(TextLines, SplitsByTheTextFileRules) {
    struct Case {
        std::string_view name;
        std::string_view content;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"empty file", "", {}},
        {"CR LF", "AB\r\nC\r\n", {"AB", "C"}},
        {"LF alone", "AB\nC\n", {"AB", "C"}},
        {"lone CR inside a line is dropped", "A\rB\n", {"AB"}},
        {"CR CR LF", "A\r\r\n", {"A"}},
        {"one empty line", "\r\n", {""}},
        {"no final line end", "ABC", {"ABC"}},
        {"only CR bytes", "\r\r\r", {""}},
        {"Ctrl-Z ends its line",
         "AB\x1A"
         "CD\nEF\n",
         {"AB", "EF"}},
        {"Ctrl-Z at a line start ends the file",
         "AB\n\x1A"
         "CD\nEF\n",
         {"AB"}},
        {"Ctrl-Z after the last line end", "AB\r\n\x1A", {"AB"}},
        {"Ctrl-Z mid-line without line end",
         "AB\x1A"
         "CD",
         {"AB"}},
        {"only Ctrl-Z", "\x1A\x1A", {}},
        {"blank lines between", "A\n\n\nB", {"A", "", "", "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(splitTextLines(bytesOf(c.content)), c.want);
        // The same lines when the text arrives one byte at a time.
        std::vector<std::string> lines;
        const auto keep = [&](const std::string& line) { lines.push_back(line); };
        TextLineReader reader;
        for (const std::uint8_t byte : bytesOf(c.content)) {
            reader.feed(ByteView(&byte, 1), keep);
        }
        reader.finish(keep);
        EXPECT_EQ(lines, c.want);
    }
}

// Plain text by its bytes: the printable ones of ASCII and Roman-8, TAB, LF, FF, CR, and a Ctrl-Z
// only as the last byte.
TEST(TextLines, KnowsPlainTextByItsBytes) {
    struct Case {
        std::string_view name;
        std::string content;
        bool plain;  // isPlainText
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {"empty", "", true},
        {"lines with TAB and CR LF", "10 A\t=1\r\n20 B\n", true},
        {"a form feed", "PAGE\fTWO", true},
        {"a last Ctrl-Z", "AB\r\n\x1A", true},
        {"a Ctrl-Z before the end", "AB\x1A\n", false},
        {"Roman-8 from A0 up", "\xA0\xE9\xFF", true},
        {"a byte 9F", "A\x9F", false},
        {"a NUL", "A\0B"s, false},
        {"an ESC", "A\x1B", false},
        {"a DEL", "A\x7F", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isPlainText(bytesOf(c.content)), c.plain);
    }
}

// The bytes taken up to the Ctrl-Z that ends a text, whatever the pieces it arrives in.
TEST(TextLines, CountsTheBytesUpToTheEndingCtrlZ) {
    const std::string content =
        "AB\r\nC\x1A"
        "D\n\x1A"
        "EF";  // the second Ctrl-Z ends it
    for (const std::size_t piece : {std::size_t{1}, std::size_t{4}, content.size()}) {
        SCOPED_TRACE(piece);
        TextLineReader reader;
        const ByteView bytes = bytesOf(content);
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            reader.feed(bytes.subspan(at, std::min(piece, bytes.size() - at)), [](const auto&) {});
        }
        EXPECT_TRUE(reader.endedByMark());
        EXPECT_EQ(reader.bytesTaken(), 9U);
    }
    TextLineReader unmarked;
    unmarked.feed(bytesOf("AB"), [](const auto&) {});
    unmarked.finish([](const auto&) {});
    EXPECT_FALSE(unmarked.endedByMark());
}

}  // namespace
}  // namespace lifcard
