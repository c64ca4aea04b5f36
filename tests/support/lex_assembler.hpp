// A small HP-71 LEX assembler for the tests and the fuzz seeds: LEX tables laid out as the
// HP-71 assembler lays them out (header, main table, text table closed by 1FF, a message
// table, a poll handler and the execution code), chained one after another; and plug-in ROM
// images that hold such LEX files behind HP-71 file headers. It writes the layout from its own
// field list, so a fixture never comes from the catalogue under test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.hpp"

namespace lifcard::testing {

// Nibbles in HP-71 order, packed two to a byte with the earlier nibble in the low half.
class NibbleWriter {
  public:
    // `width` nibbles of `value`, least significant first (CON).
    NibbleWriter& number(std::uint64_t value, std::size_t width);
    // A field of `width` nibbles that holds `target` minus its own position (REL).
    NibbleWriter& relative(std::int64_t target, std::size_t width);
    // Characters, two nibbles each, low nibble first (NIBASC).
    NibbleWriter& characters(std::string_view text);
    // Nibbles as written in the source, one hexadecimal digit each (NIBHEX).
    NibbleWriter& hex(std::string_view digits);

    // Writes `width` nibbles of `value` over the ones at `position`.
    void patch(std::size_t position, std::uint64_t value, std::size_t width);
    // Writes `target` minus `position` over the `width` nibbles at `position`.
    void patchRelative(std::size_t position, std::int64_t target, std::size_t width);

    [[nodiscard]] std::size_t position() const { return nibbles_.size(); }
    // The bytes, a last odd nibble completed with a 0.
    [[nodiscard]] ByteBuffer bytes() const;

  private:
    std::vector<std::uint8_t> nibbles_;
};

struct LexKeywordSource {
    std::string name;
    std::uint8_t characterization = 0xF;
};

struct LexTableSource {
    std::uint8_t id = 0;
    std::uint8_t lowestToken = 1;
    // The keywords of the tokens from the lowest on, in token order.
    std::vector<LexKeywordSource> keywords;
    // The highest token the header gives; by default the last keyword's.
    std::optional<std::uint8_t> highestToken;
    bool speedTable = false;
    bool messageTable = false;
    bool pollHandler = false;

    LexTableSource& withHighestToken(std::uint8_t token) {
        highestToken = token;
        return *this;
    }
    LexTableSource& withSpeedTable() {
        speedTable = true;
        return *this;
    }
    LexTableSource& withMessageTable() {
        messageTable = true;
        return *this;
    }
    LexTableSource& withPollHandler() {
        pollHandler = true;
        return *this;
    }
};

// A table of LEX ID `id` whose keywords take the tokens from `lowestToken` on.
inline LexTableSource lexTable(std::uint8_t id, std::uint8_t lowestToken,
                               std::vector<LexKeywordSource> keywords = {}) {
    LexTableSource table;
    table.id = id;
    table.lowestToken = lowestToken;
    table.keywords = std::move(keywords);
    return table;
}

// Where the assembler put a table's parts, in nibbles from the start of what it wrote.
struct LexTableLayout {
    std::size_t start = 0;
    std::size_t textTableField = 0;
    std::size_t mainTable = 0;
    std::size_t textTable = 0;
    std::size_t textTableEnd = 0;  // where 1FF stands
    std::size_t end = 0;
};

// Writes the tables one after another, each chained to the next, the last ending the chain.
std::vector<LexTableLayout> writeLexTables(NibbleWriter& writer,
                                           const std::vector<LexTableSource>& tables);

// The body of a LEX file holding the tables.
ByteBuffer lexBody(const std::vector<LexTableSource>& tables,
                   std::vector<LexTableLayout>* layouts = nullptr);

// A hostile LEX body: `tables` tables chained one after another, each of LEX ID `id` claiming
// the tokens 0 to 255 over one text table they all share, placed after the last table. Each
// table's main table runs on over the tables after it up to that text table, so a few kilobytes
// claim a thousand keywords a table. The text table holds `textEntries` one-letter keywords and
// its closing 1FF.
ByteBuffer tablesOverOneTextTable(std::size_t tables, std::uint8_t id, std::size_t textEntries);

struct RomFileSource {
    std::string name;             // up to 8 characters, padded with blanks
    std::uint16_t type = 0xE208;  // a LEX file; other types get a few nibbles of content
    std::vector<LexTableSource> tables;
};

// A plug-in ROM image: `prefix` nibbles of 0, then each file behind its 37-nibble header
// (name, type, flags, time, date and the length to the file's end), then 16 nibbles of 0.
ByteBuffer romImage(const std::vector<RomFileSource>& files, std::size_t prefix = 0);

}  // namespace lifcard::testing
