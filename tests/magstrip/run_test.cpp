// magstrip's run on what it read, as its main and the page call it: a refused input gives no
// card, a body shorter than announced gives the card and a warning, and the card carries the
// header asked for.
#include "magstrip/run.hpp"

#include <gtest/gtest.h>

#include "magstrip/converter.hpp"
#include "tests/support/lif_assembler.hpp"

namespace lifcard::magstrip {
namespace {

TEST(Convert, RefusalWarningAndHeader) {
    lif::DirectoryEntry entry = testing::makeEntry("GAME", 0xE214, {0x00, 0x02, 0x00, 0x00});
    entry.fileLength = 1;
    const ByteBuffer whole = testing::lifFile(entry, ByteBuffer(256, 7));
    const ByteBuffer cutShort(whole.begin(), whole.begin() + 32 + 100);
    ByteBuffer volume(512, 0);
    volume[0] = 0x80;
    struct Case {
        std::string_view name;
        ByteBuffer bytes;
        bool hp49;
        bool wantRefusal;
        std::optional<std::string> wantWarning;
        std::string_view wantHeader;
    };
    const Case cases[] = {
        {"a LIF file", whole, false, false, std::nullopt, "HPHP48-"},
        {"the HP 49 header", whole, true, false, std::nullopt, "HPHP49-"},
        {"a body cut short", cutShort, false, false,
         "the body ends 156 bytes before its announced length; padded with zeros", "HPHP48-"},
        {"a LIF volume", volume, false, true, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Conversion conversion = convert(readInput(c.bytes, "GAME.BAS"), c.hp49);
        EXPECT_EQ(conversion.refusal.has_value(), c.wantRefusal);
        EXPECT_EQ(conversion.warning, c.wantWarning);
        EXPECT_EQ(std::string(conversion.cardImage.begin(),
                              conversion.cardImage.begin() +
                                  std::min<std::ptrdiff_t>(7, conversion.cardImage.size())),
                  c.wantHeader);
    }
}

}  // namespace
}  // namespace lifcard::magstrip
