// Console text in the suite's conventions.
#include "common/console.hpp"

#include <gtest/gtest.h>

namespace lifcard {
namespace {

TEST(Console, LinesEndInCarriageReturnLineFeed) {
    Console console(Console::Target::capture);
    printBanner(console, "TITLE");
    // write leaves the line open, so the line call after it ends that same line; the error line
    // goes to its own captured stream and never into the output.
    console.write("Reading ... ");
    console.line("done");
    console.errorLine("failure");
    const std::string& out = console.output();
    EXPECT_TRUE(out.starts_with("\r\nTITLE\r\n"));
    EXPECT_TRUE(out.ends_with("\r\n\r\nReading ... done\r\n"));
    EXPECT_EQ(console.error(), "failure\r\n");
}

}  // namespace
}  // namespace lifcard
