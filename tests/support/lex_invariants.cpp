// The LEX catalogue's property, checked against an independent reading of the nibbles.
#include <set>
#include <string>
#include <tuple>

#include "diskpeel/report.hpp"
#include "lif/lex_catalogue.hpp"
#include "tests/support/invariants.hpp"

namespace lifcard::fuzzing {

namespace {

// Nibble `position` of `bytes`: the low half of byte position / 2 first.
std::uint32_t nibbleAt(ByteView bytes, std::uint64_t position) {
    // There is no bounds check: callers keep the position below twice the byte count, which
    // checkCatalogue does by testing against the limit first.
    const std::uint8_t byte = bytes[position / 2];
    return position % 2 == 0 ? byte & 0xFU : byte >> 4U;
}

// `width` nibbles from `position` on, least significant first.
std::uint32_t nibblesAt(ByteView bytes, std::uint64_t position, std::size_t width) {
    // Only widths up to 8 fit in 32 bits; the callers here read 2.
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= nibbleAt(bytes, position + i) << (4 * i);
    }
    return value;
}

// Printable ASCII only; with `eightBit`, also the bytes from 0xA0 on (a name's HP-71
// characters, shown as they stand): no control byte that could forge a line or a terminal
// escape.
bool printable(const std::string& text, bool eightBit = false) {
    for (const char character : text) {
        // The unsigned cast keeps bytes from 0x80 on from reading as negative chars. 0x7F to 0x9F
        // are refused even with eightBit.
        const auto byte = static_cast<std::uint8_t>(character);
        if (byte < 0x20 || (byte > 0x7E && !(eightBit && byte >= 0xA0))) {
            return false;
        }
    }
    return true;
}

// `limit` is in nibbles. `rom` chooses between catalogueRomImage's rules (file names, tables past
// a 37-nibble header) and catalogueLexBody's.
std::string checkCatalogue(ByteView body, const lif::LexCatalogue& catalogue, std::uint64_t limit,
                           bool rom) {
    // Header: 25 nibbles without a speed table, 104 with one; a main entry is 9 nibbles.
    constexpr std::uint64_t header = 25;
    constexpr std::uint64_t speedHeader = 104;
    if (catalogue.tables.size() > lif::mostTablesPerBody) {
        return "more tables than the cap";
    }
    std::size_t keywords = 0;
    for (std::size_t i = 0; i < catalogue.tables.size(); ++i) {
        const lif::LexTable& table = catalogue.tables[i];
        const std::string where = "table " + std::to_string(i) + ": ";
        // Checking the 25-nibble header against the limit first keeps every header read below
        // inside the body.
        if (table.offset + header > limit || (rom && table.offset < 37)) {
            return where + "read outside the body";
        }
        // A table has a file name exactly when the catalogue came from a ROM image.
        if (table.file.empty() == rom) {
            return where + "a file name only in ROM images";
        }
        if (table.id != nibblesAt(body, table.offset, 2) ||
            table.lowestToken != nibblesAt(body, table.offset + 2, 2) ||
            table.highestToken != nibblesAt(body, table.offset + 4, 2)) {
            return where + "LEX ID or tokens differ from the nibbles";
        }
        if (table.speedTable != (nibbleAt(body, table.offset + 11) != 0xF)) {
            return where + "speed table differs from its nibble";
        }
        if (table.next && *table.next >= limit) {
            return where + "the chain goes on outside the body";
        }
        // Only for a LEX body must the next table listed be the one the chain field names.
        if (!rom && table.next && i + 1 < catalogue.tables.size() &&
            catalogue.tables[i + 1].offset != *table.next) {
            return where + "the next table is not the one the chain names";
        }
        const std::uint64_t main = table.offset + (table.speedTable ? speedHeader : header);
        std::uint32_t previous = 0;
        for (const lif::LexKeyword& keyword : table.keywords) {
            if (keyword.token < table.lowestToken || keyword.token > table.highestToken ||
                (&keyword != &table.keywords.front() && keyword.token <= previous)) {
                return where + "token " + std::to_string(keyword.token) + " out of order or range";
            }
            previous = keyword.token;
            // Example: offset 0, no speed table, lowest 1 and token 3 give main 25 and entry 43,
            // with the characterization at 51. The limit test comes first, so the nibble is never
            // read past the limit.
            const std::uint64_t entry = main + 9 * std::uint64_t{keyword.token - table.lowestToken};
            if (entry + 9 > limit || keyword.characterization != nibbleAt(body, entry + 8)) {
                return where + "characterization differs from the main table";
            }
            if (keyword.name.size() > lif::lex::longestKeyword) {
                return where + "a keyword name longer than 8 characters";
            }
        }
        keywords += table.keywords.size();
    }
    if (keywords > lif::mostKeywordsPerBody) {
        return "more keywords than the cap";
    }
    // A table that claims tokens clashes with its copy in a second file; tables alike (the
    // same ROM file, LEX ID and tokens) make one clash.
    const std::vector<lif::CataloguedFile> twice{{"A", catalogue}, {"B", catalogue}};
    // The set counts tables alike once, so `claiming` is the number of distinct clashes the
    // doubled catalogue must give, up to the cap.
    std::set<std::tuple<std::string, std::uint32_t, std::uint32_t, std::uint32_t>> alike;
    for (const lif::LexTable& table : catalogue.tables) {
        if (table.claimsTokens()) {
            alike.emplace(table.file, table.id, table.lowestToken, table.highestToken);
        }
    }
    const std::size_t claiming = alike.size();
    const std::vector<lif::LexClash> clashes = lif::findLexClashes(twice);
    // At least one clash per distinct claiming table, but never more than mostClashes.
    if (clashes.size() < std::min(claiming, lif::mostClashes) ||
        clashes.size() > lif::mostClashes) {
        return "clashes with its own copy: " + std::to_string(clashes.size()) + " for " +
               std::to_string(claiming) + " tables";
    }
    for (const lif::LexClash& clash : clashes) {
        if (clash.lowestToken > clash.highestToken) {
            return "a clash over no token";
        }
    }
    // Listing lines may hold HP-71 characters from 0xA0 on; the JSON must be plain printable
    // ASCII.
    for (const std::string& line : diskpeel::report::lexCatalogueLines(catalogue)) {
        if (!printable(line, true)) {
            return "a listing line with a control byte";
        }
    }
    if (!printable(diskpeel::report::lexCatalogueJson(catalogue))) {
        return "a JSON value that is not printable ASCII";
    }
    return "";
}

}  // namespace

std::string checkLexCatalogue(ByteView body) {
    // Two nibbles per byte. The second limit cuts off the last nibble; an empty body uses 0 twice.
    const std::uint64_t whole = 2 * std::uint64_t{body.size()};
    for (const std::uint64_t limit : {whole, whole == 0 ? 0 : whole - 1}) {
        for (const bool rom : {false, true}) {
            const lif::LexCatalogue catalogue =
                rom ? lif::catalogueRomImage(body, limit) : lif::catalogueLexBody(body, limit);
            // The first broken property is reported with the reader and the limit that broke it.
            if (std::string fault = checkCatalogue(body, catalogue, limit, rom); !fault.empty()) {
                return std::string(rom ? "ROM image" : "LEX body") + ", " + std::to_string(limit) +
                       " nibbles: " + fault;
            }
        }
    }
    return "";
}

}  // namespace lifcard::fuzzing
