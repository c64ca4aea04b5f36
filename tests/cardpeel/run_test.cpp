// cardpeel's run on bytes, as its main and the page call it: a card refused with the line and
// note the console prints, a card taken with the file it carries under the names it is asked.
#include "cardpeel/run.hpp"

#include <gtest/gtest.h>

#include "tests/card/worked_example.hpp"

namespace lifcard::cardpeel {
namespace {

TEST(PeelCard, RefusalsNotesAndNames) {
    ByteBuffer volume(512, 0);
    volume[0] = 0x80;
    ByteBuffer damaged = testing::workedExampleCard(false);
    damaged[0] = 'X';
    const ByteBuffer card = testing::workedExampleCard(false);
    struct Case {
        std::string_view name;
        ByteView bytes;
        std::string_view typedOutput;
        bool asLifFile;
        std::optional<std::string> wantRefusal;
        std::optional<std::string> wantNote;
        std::string wantOutput;
    };
    const Case cases[] = {
        {"a LIF volume", volume, "", false, "cardpeel: C.CRD: a LIF volume, not a card image",
         "this is a LIF volume, which diskpeel unpacks and diskpack edits", ""},
        {"a damaged header", damaged, "", false,
         "cardpeel: C.CRD: object header \"XPHP48-\", expected \"HPHP48-\" or \"HPHP49-\"",
         std::nullopt, ""},
        {"the card's own name", card, "", false, std::nullopt, std::nullopt, "DEMO.BAS"},
        {"a LIF file asked for", card, "", true, std::nullopt, std::nullopt, "DEMO.BAS"},
        {"a name typed", card, "mine.x", false, std::nullopt, std::nullopt, "mine.x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Peeled peeled = peelCard("C.CRD", c.bytes, c.bytes.size(), c.typedOutput, c.asLifFile,
                                       NameRules::portable);
        EXPECT_EQ(peeled.refusal, c.wantRefusal);
        EXPECT_EQ(peeled.note, c.wantNote);
        EXPECT_EQ(peeled.output ? peeled.output->name : "", c.wantOutput);
        EXPECT_EQ(peeled.card.has_value(), !c.wantRefusal);
        EXPECT_EQ(peeled.report.empty(), c.wantRefusal.has_value());
    }
}

}  // namespace
}  // namespace lifcard::cardpeel
