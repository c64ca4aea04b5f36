// The LEX catalogue: reads the LEX tables of a LEX file or ROM image along their chain.
#include "lif/lex_catalogue.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "common/format.hpp"
#include "common/names.hpp"

namespace lifcard::lif {

namespace {

// A window of nibbles over a body's bytes: nibble i is the low half of byte i / 2 when i is
// even, its high half when odd. Reads outside [begin, end) are refused.
class Nibbles {
  public:
    // The end is cut to the bytes' own nibbles, so nibble() never indexes past them. A begin past
    // the end leaves nothing inside.
    Nibbles(ByteView bytes, std::uint64_t begin, std::uint64_t end)
        : bytes_(bytes), begin_(begin), end_(std::min<std::uint64_t>(end, 2 * bytes.size())) {}

    [[nodiscard]] std::uint64_t begin() const { return begin_; }
    [[nodiscard]] std::uint64_t end() const { return end_; }

    // True when the `width` nibbles from `position` on lie inside the window.
    [[nodiscard]] bool inside(std::uint64_t position, std::uint64_t width) const {
        // Checking position <= end_ first lets width be compared with end_ - position, which
        // avoids the overflow position + width could cause.
        return position >= begin_ && position <= end_ && width <= end_ - position;
    }

    // Up to 8 nibbles from `position` on as a number, least significant nibble first.
    [[nodiscard]] std::optional<std::uint32_t> number(std::uint64_t position,
                                                      std::size_t width) const {
        // Eight nibbles fill the 32-bit result.
        if (width > 8 || !inside(position, width)) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (std::size_t i = width; i > 0; --i) {
            // Nibbles 3, 2, 1 at width 3 give 0x123.
            value = (value << 4U) | nibble(position + i - 1);
        }
        return value;
    }

    // The position a relative field of `width` nibbles at `field` points to: the field's own
    // position plus its value, taken as a two's complement number of that width. Nothing
    // when the field cannot be read; the position may lie outside the window.
    [[nodiscard]] std::optional<std::int64_t> target(std::uint64_t field, std::size_t width) const {
        const std::optional<std::uint32_t> value = number(field, width);
        if (!value) {
            return std::nullopt;
        }
        // At width 4 the span is 0x10000. A value of 0xFFF0 is at least half of it, so it becomes
        // -16 and the target is 16 nibbles before the field.
        const std::int64_t span = std::int64_t{1} << (4 * width);
        std::int64_t offset = *value;
        if (offset >= span / 2) {
            offset -= span;
        }
        return static_cast<std::int64_t>(field) + offset;
    }

    [[nodiscard]] bool holds(std::int64_t position) const {
        // Negative targets are refused before the cast, which would otherwise turn them into huge
        // positions.
        return position >= 0 && inside(static_cast<std::uint64_t>(position), 1);
    }

    // `count` characters of two nibbles each from `position` on (the caller checked them).
    [[nodiscard]] std::string characters(std::uint64_t position, std::size_t count) const {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            // A pair that cannot be read becomes a NUL character, not an error.
            text.push_back(static_cast<char>(number(position + 2 * i, 2).value_or(0)));
        }
        return text;
    }

  private:
    [[nodiscard]] std::uint32_t nibble(std::uint64_t position) const {
        // No bounds check here; every caller reaches it through number(), after inside() has
        // passed.
        const std::uint8_t byte = bytes_[position / 2];
        return (position % 2 == 0) ? (byte & 0x0FU) : (byte >> 4U);
    }

    ByteView bytes_;
    std::uint64_t begin_;
    std::uint64_t end_;
};

std::string at(std::uint64_t position) {
    return "nibble " + decimal(static_cast<std::int64_t>(position));
}

// The signed form names targets that may lie before nibble 0.
std::string at(std::int64_t position) {
    return "nibble " + decimal(position);
}

// The text table's end: where its closing nibbles 1 F F stand, or the window's end when no
// entry closes it (noted).
std::uint64_t textTableEnd(const Nibbles& nibbles, std::uint64_t start, const std::string& where,
                           std::vector<std::string>& notes) {
    // Keyword offsets have 3 nibbles: the end marker matters only that far, plus one entry.
    const std::uint64_t reach = start + (std::uint64_t{1} << (4 * lex::keywordOffsetWidth)) + 1 +
                                2 * lex::longestKeyword + lex::tokenWidth;
    std::uint64_t position = start;
    while (position < reach && nibbles.inside(position, 1)) {
        // Safe to dereference: the loop condition has just checked this nibble.
        const std::uint32_t length = *nibbles.number(position, 1);
        // A failed read of the two nibbles after the length compares unequal, so the walk just
        // goes on.
        if (length == lex::textEndLength &&
            nibbles.number(position + 1, 2) == lex::textEndCharacter) {
            return position;
        }
        // Steps over one entry: a length nibble, (length+1)/2 two-nibble characters and the token.
        // A length of 5 steps 1 + 6 + tokenWidth nibbles.
        position += 1 + 2 * ((std::uint64_t{length} + 1) / 2) + lex::tokenWidth;
    }
    notes.push_back(where + ": the text table has no end marker (1FF) where its keywords lie");
    // A walk that stepped past the window is pulled back to its end.
    return std::min(position, nibbles.end());
}

// The keywords of the main table from `mainStart` up to the text table at `textStart`.
void readKeywords(const Nibbles& nibbles, LexTable& table, std::uint64_t mainStart,
                  std::uint64_t textStart, const std::string& where,
                  std::vector<std::string>& notes, std::size_t& keywordsLeft) {
    // readTable has checked that textStart is not before mainStart, so this does not wrap.
    const std::uint64_t mainLength = textStart - mainStart;
    const std::uint64_t entries = mainLength / lex::mainEntry;
    // A trailing partial entry is noted and left unread.
    if (mainLength % lex::mainEntry != 0) {
        notes.push_back(where + ": the main table is " +
                        decimal(static_cast<std::int64_t>(mainLength)) +
                        " nibbles long, not a whole number of 9-nibble entries");
    }
    if (entries == 0) {
        return;
    }
    // The token range is inclusive: 1 to 3 is three tokens. A reversed range counts as none.
    const std::uint64_t tokens = table.lowestToken <= table.highestToken
                                     ? std::uint64_t{table.highestToken} - table.lowestToken + 1
                                     : 0;
    if (entries != tokens) {
        notes.push_back(where + ": the main table holds " +
                        decimal(static_cast<std::int64_t>(entries)) + " entries for " +
                        decimal(static_cast<std::int64_t>(tokens)) + " tokens");
    }
    const std::uint64_t textEnd = textTableEnd(nibbles, textStart, where, notes);
    // Only entries that have both a main-table slot and a token are read.
    for (std::uint64_t i = 0; i < std::min(entries, tokens); ++i) {
        // keywordsLeft is shared by reference across every table of the body, so the cap covers
        // the whole body, not one table.
        if (keywordsLeft == 0) {
            notes.push_back(where + ": more than " + decimal(mostKeywordsPerBody) +
                            " keywords in the body: the rest are not read");
            return;
        }
        --keywordsLeft;
        const std::uint64_t entry = mainStart + i * lex::mainEntry;
        const auto token = static_cast<std::uint32_t>(table.lowestToken + i);
        // The keyword offset counts from the text table's start. The entry lies between mainStart
        // and textStart, inside the window, so the read cannot fail.
        const std::uint64_t text = textStart + *nibbles.number(entry, lex::keywordOffsetWidth);
        const std::optional<std::uint32_t> length = nibbles.number(text, 1);
        const std::uint64_t characters = (length.value_or(0) + std::uint64_t{1}) / 2;
        // The length nibble, the characters and the token must all end before the text table's
        // end, so the reads below are in bounds.
        if (!length || text >= textEnd || 1 + 2 * characters + lex::tokenWidth > textEnd - text) {
            notes.push_back(where + ": the text of token " + decimal(token) + " (at " + at(text) +
                            ") runs past its table");
            continue;
        }
        LexKeyword keyword;
        keyword.name = nibbles.characters(text + 1, characters);
        keyword.token = token;
        keyword.characterization = static_cast<std::uint8_t>(*nibbles.number(
            entry + lex::keywordOffsetWidth + lex::executionWidth, lex::characterizationWidth));
        const std::uint32_t textToken = *nibbles.number(text + 1 + 2 * characters, 2);
        // The token stored after the keyword's text should match the token its main-table slot
        // stands for; a mismatch is noted but the keyword is still kept.
        if (textToken != token) {
            notes.push_back(where + ": the text of token " + decimal(token) + " gives token " +
                            decimal(textToken));
        }
        table.keywords.push_back(std::move(keyword));
    }
}

// The table at `position`: its header, its parts and its keywords; nothing when its header
// does not fit in the window. `where` names it in notes.
std::optional<LexTable> readTable(const Nibbles& nibbles, std::uint64_t position,
                                  const std::string& file, std::vector<std::string>& notes,
                                  std::size_t& keywordsLeft) {
    const std::string where =
        (file.empty() ? "" : file + ": ") + "the LEX table at " + at(position);
    // Once the smallest header fits, the id, token and chain fields below can be dereferenced
    // without checks.
    if (!nibbles.inside(position, lex::smallestTable)) {
        notes.push_back(where + " does not fit in the body (it ends at " + at(nibbles.end()) + ")");
        return std::nullopt;
    }
    LexTable table;
    table.file = file;
    table.offset = position;
    table.id = *nibbles.number(position + lex::id, lex::idWidth);
    table.lowestToken = *nibbles.number(position + lex::lowestToken, lex::tokenWidth);
    table.highestToken = *nibbles.number(position + lex::highestToken, lex::tokenWidth);
    // A next-table field of zero ends the chain.
    if (*nibbles.number(position + lex::nextTable, lex::nextTableWidth) != 0) {
        const std::int64_t next = *nibbles.target(position + lex::nextTable, lex::nextTableWidth);
        // A chain target outside the window is noted and the table gets no next, which ends the
        // walk.
        if (nibbles.holds(next)) {
            table.next = static_cast<std::uint64_t>(next);
        } else {
            notes.push_back(where + ": the chain points outside the body (to " + at(next) + ")");
        }
    }
    // Without a speed table its field is a single nibble. With one, the fields after it move on by
    // speedTableWidth.
    std::uint64_t after = position + lex::speedTable + 1;
    if (*nibbles.number(position + lex::speedTable, 1) != lex::noSpeedTable) {
        table.speedTable = true;
        after = position + lex::speedTable + lex::speedTableWidth;
    }
    // A table whose header is cut short is still kept, with no keywords.
    if (!nibbles.inside(after, lex::mainTableAfterSpeed)) {
        notes.push_back(where + ": its header runs past the body");
        return table;
    }
    const std::int64_t messages =
        *nibbles.target(after + lex::messageTableAfterSpeed, lex::messageTableWidth);
    // A relative field whose target is itself (value 0) means there is no message table; the same
    // rule holds for the poll handler.
    table.messageTable = messages != static_cast<std::int64_t>(after + lex::messageTableAfterSpeed);
    if (table.messageTable && !nibbles.holds(messages)) {
        notes.push_back(where + ": its message table lies outside the body (at " + at(messages) +
                        ")");
    }
    const std::int64_t poll =
        *nibbles.target(after + lex::pollHandlerAfterSpeed, lex::pollHandlerWidth);
    table.pollHandler = poll != static_cast<std::int64_t>(after + lex::pollHandlerAfterSpeed);
    if (table.pollHandler && !nibbles.holds(poll)) {
        notes.push_back(where + ": its poll handler lies outside the body (at " + at(poll) + ")");
    }
    // The text table's offset counts from its field plus one.
    const std::int64_t text =
        *nibbles.target(after + lex::textTableAfterSpeed, lex::textTableWidth) - 1;
    const std::uint64_t mainStart = after + lex::mainTableAfterSpeed;
    // A text table before the main table's end, or past the window, leaves the table without
    // keywords.
    if (text < static_cast<std::int64_t>(mainStart) ||
        text > static_cast<std::int64_t>(nibbles.end())) {
        notes.push_back(where + ": its text table offset points to " + at(text) +
                        ", outside the body or before the main table's end");
        return table;
    }
    readKeywords(nibbles, table, mainStart, static_cast<std::uint64_t>(text), where, notes,
                 keywordsLeft);
    return table;
}

// The tables along the chain from `first`, added to `catalogue`.
void readChain(const Nibbles& nibbles, std::uint64_t first, const std::string& file,
               LexCatalogue& catalogue, std::size_t& keywordsLeft) {
    // Each table start is recorded so that a chain pointing back to one already read stops instead
    // of looping.
    std::set<std::uint64_t> visited;
    std::optional<std::uint64_t> position = first;
    while (position) {
        // The count includes tables that earlier chains added to the same catalogue, as when a ROM
        // image holds several LEX files.
        if (catalogue.tables.size() >= mostTablesPerBody) {
            catalogue.notes.push_back("more than " + decimal(mostTablesPerBody) +
                                      " LEX tables: the chain is not followed further");
            return;
        }
        if (!visited.insert(*position).second) {
            catalogue.notes.push_back((file.empty() ? "" : file + ": ") +
                                      "the chain loops back to the LEX table at " + at(*position));
            return;
        }
        std::optional<LexTable> table =
            readTable(nibbles, *position, file, catalogue.notes, keywordsLeft);
        if (!table) {
            return;
        }
        // The next position is taken before the table is moved into the catalogue.
        position = table->next;
        catalogue.tables.push_back(std::move(*table));
    }
}

std::uint64_t nibbleEnd(ByteView body, std::optional<std::uint64_t> nibbles) {
    const std::uint64_t whole = 2 * std::uint64_t{body.size()};
    // The announced count is cut to the bytes present: 10 bytes and 25 announced give 20.
    return nibbles ? std::min(*nibbles, whole) : whole;
}

// The name of a ROM file whose header starts at `position`, when the header looks like an
// HP-71 file header: a name of a letter then letters, digits or blanks, and an HP-71 file type.
std::optional<std::string> romFileName(const Nibbles& nibbles, std::uint64_t position) {
    // The whole ROM file header must fit, so the reads below cannot fail.
    if (!nibbles.inside(position, romFile::size)) {
        return std::nullopt;
    }
    const std::string name = nibbles.characters(position + romFile::name, romFile::nameCharacters);
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // name.front() is the first of nameCharacters characters; it must be a letter, and the rest
    // letters, digits or blanks.
    const bool named = letter(name.front()) && std::all_of(name.begin(), name.end(), [&](char c) {
                           return letter(c) || (c >= '0' && c <= '9') || c == ' ';
                       });
    const std::uint32_t type = *nibbles.number(position + romFile::type, romFile::typeWidth);
    const bool typed = type == 0x0001 || (type >> 8U) == 0xE0 || (type >> 8U) == 0xE2;
    if (!named || !typed) {
        return std::nullopt;
    }
    // The first character is a letter, so find_last_not_of never returns npos here.
    return name.substr(0, name.find_last_not_of(' ') + 1);
}

// The first file header from `position` on, no further than romFile::headerSearch nibbles.
std::optional<std::uint64_t> nextRomFile(const Nibbles& nibbles, std::uint64_t position) {
    // Tries each nibble position from `position` to `position` + headerSearch, both ends included.
    for (std::uint64_t at = position; at <= position + romFile::headerSearch; ++at) {
        if (romFileName(nibbles, at)) {
            return at;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string keywordKind(std::uint8_t characterization) {
    // The function value is matched whole; any other non-zero value is read bit by bit.
    if (characterization == lex::function) {
        return "BASIC function";
    }
    if (characterization == 0) {
        return "intermediate";
    }
    std::string kind = "statement:";
    const auto add = [&](std::uint8_t bit, std::string_view words) {
        if ((characterization & bit) != 0) {
            // The first bit found follows the colon after a blank, later ones after a comma. With
            // no known bit set, the text stays "statement:".
            kind.append(kind.back() == ':' ? " " : ", ").append(words);
        }
    };
    add(lex::keyboard, "legal from the keyboard");
    add(0x2, "characterization bit 2");
    add(lex::afterThenElse, "legal after THEN/ELSE");
    add(lex::programmable, "programmable");
    return kind;
}

LexCatalogue catalogueLexBody(ByteView body, std::optional<std::uint64_t> nibbles) {
    LexCatalogue catalogue;
    std::size_t keywordsLeft = mostKeywordsPerBody;
    // A LEX file's chain starts at nibble 0 with no file name, so its notes carry no name prefix.
    readChain(Nibbles(body, 0, nibbleEnd(body, nibbles)), 0, "", catalogue, keywordsLeft);
    return catalogue;
}

LexCatalogue catalogueRomImage(ByteView body, std::optional<std::uint64_t> nibbles) {
    LexCatalogue catalogue;
    std::size_t keywordsLeft = mostKeywordsPerBody;
    const Nibbles image(body, 0, nibbleEnd(body, nibbles));
    // The first header need not stand at nibble 0; it may lie up to headerSearch nibbles in.
    std::optional<std::uint64_t> position = nextRomFile(image, 0);
    if (!position) {
        catalogue.notes.emplace_back("no HP-71 file header at the start of the ROM image");
        return catalogue;
    }
    // Each file ends 32 nibbles or more after it starts, so the walk always moves on.
    for (std::size_t files = 0; position; ++files) {
        if (files == mostFilesPerRomImage) {
            catalogue.notes.push_back("more than " + decimal(mostFilesPerRomImage) +
                                      " files in the ROM image: the rest are not read");
            break;
        }
        // nextRomFile returned this position only because romFileName accepted it, so the
        // dereference holds.
        const std::string name = *romFileName(image, *position);
        const std::uint32_t type = *image.number(*position + romFile::type, romFile::typeWidth);
        // The length counts from its own field, so the file ends at the field's position plus its
        // value.
        const std::uint64_t end = *position + romFile::length +
                                  *image.number(*position + romFile::length, romFile::lengthWidth);
        if (end > image.end()) {
            catalogue.notes.push_back(name + ": the file runs past the end of the ROM image");
        }
        if (isLexFileType(static_cast<std::uint16_t>(type))) {
            // A LEX file's window starts after its ROM header and is cut at the image's end. Its
            // table positions and notes are counted in nibbles of the whole image.
            readChain(Nibbles(body, *position + romFile::size, std::min(end, image.end())),
                      *position + romFile::size, name, catalogue, keywordsLeft);
        }
        // When end lies past the image, every header check fails and the walk stops.
        position = nextRomFile(image, end);
        // Headers found only after a gap are still read, and the gap's size is noted.
        if (position && *position != end) {
            catalogue.notes.push_back(name + ": the next file header stands " +
                                      decimal(static_cast<std::int64_t>(*position - end)) +
                                      " nibbles after the end its length gives");
        }
    }
    return catalogue;
}

std::optional<LexCatalogue> catalogueForType(std::uint16_t fileType, ByteView body,
                                             std::optional<std::uint64_t> nibbles) {
    if (isLexFileType(fileType)) {
        return catalogueLexBody(body, nibbles);
    }
    if (isRomImageType(fileType)) {
        return catalogueRomImage(body, nibbles);
    }
    return std::nullopt;
}

namespace {

// Where an entry's body lies in the image: its FileLength blocks cut at the image's end.
struct BodyPlace {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    std::optional<std::uint64_t> nibbles;  // what the ImplementationBytes announce, if any
};

BodyPlace bodyPlace(std::uint64_t imageSize, const DirectoryEntry& entry) {
    // A start past the image is clamped to its end, which gives an empty body, not a read outside
    // it.
    const std::uint64_t start = std::min<std::uint64_t>(entry.bodyStart(), imageSize);
    const std::uint64_t length = std::min<std::uint64_t>(entry.bodyLength(), imageSize - start);
    const std::uint32_t announced = entry.implementationBytes.bodyNibbles();
    // Zero announced nibbles is taken as no announcement, so the whole byte range is read.
    return {start, length, announced == 0 ? std::nullopt : std::optional<std::uint64_t>(announced)};
}

std::size_t keywordCount(const LexCatalogue& catalogue) {
    std::size_t count = 0;
    for (const LexTable& table : catalogue.tables) {
        count += table.keywords.size();
    }
    return count;
}

}  // namespace

VolumeCatalogue::VolumeCatalogue(ImageBytes image)
    : image_(std::move(image)), bytesLeft_(2 * image_.size()) {}

std::optional<LexCatalogue> VolumeCatalogue::entry(const DirectoryEntry& entry) {
    if (!isLexFileType(entry.fileType) && !isRomImageType(entry.fileType)) {
        return std::nullopt;
    }
    const auto notRead = [] {
        return LexCatalogue{
            {},
            {"not read: the volume's LEX tables passed " + decimal(mostKeywordsPerVolume) +
             " keywords, " + decimal(mostTablesPerVolume) + " tables, " +
             decimal(mostNotesPerVolume) + " notes or twice the image's bytes before this entry"}};
    };
    // Once a cap has been passed, every later entry is refused without a read.
    if (spent_) {
        return notRead();
    }
    const BodyPlace body = bodyPlace(image_.size(), entry);
    // The kind of file is part of the key, because the same bytes are read differently as a LEX
    // body and as a ROM image.
    const BodyKey key{isLexFileType(entry.fileType), body.start, body.length,
                      body.nibbles.value_or(0)};
    // An entry whose body matches a key already read reuses that catalogue without spending bytes,
    // but its keywords, tables and notes are counted again below.
    auto found = read_.find(key);
    if (found == read_.end()) {
        // The byte budget is checked before the read, so a body too large for what is left is
        // never read.
        if (body.length > bytesLeft_) {
            spent_ = true;
            return notRead();
        }
        bytesLeft_ -= body.length;
        ByteBuffer scratch;
        const std::optional<ByteView> bytes = image_.bytes(body.start, body.length, scratch);
        found =
            read_
                .emplace(key, bytes ? *catalogueForType(entry.fileType, *bytes, body.nibbles)
                                    : LexCatalogue{{}, {"not read: its body could not be read"}})
                .first;
    }
    const LexCatalogue& catalogue = found->second;
    const std::size_t keywords = keywordCount(catalogue);
    // Going over any of the three caps refuses this entry and every later one; the cache is
    // emptied to free its catalogues.
    if (keywords > keywordsLeft_ || catalogue.tables.size() > tablesLeft_ ||
        catalogue.notes.size() > notesLeft_) {
        spent_ = true;
        read_.clear();
        return notRead();
    }
    keywordsLeft_ -= keywords;
    tablesLeft_ -= catalogue.tables.size();
    notesLeft_ -= catalogue.notes.size();
    return catalogue;
}

std::vector<LexClash> findLexClashes(std::span<const CataloguedFile> files) {
    struct Claim {
        // The table's place in file order, used both to break ties in the sort and to order the
        // report.
        std::size_t order;  // of the table among all the files' tables
        const std::string* file;
        const LexTable* table;
    };
    std::vector<Claim> claims;
    for (const CataloguedFile& file : files) {
        for (const LexTable& table : file.catalogue.tables) {
            // Only tables for which claimsTokens holds take part.
            if (table.claimsTokens()) {
                claims.push_back({claims.size(), &file.name, &table});
            }
        }
    }
    // By LEX ID and lowest token: the tables that overlap one follow it directly, so the sweep
    // looks at no pair that does not clash but one per table.
    std::sort(claims.begin(), claims.end(), [](const Claim& a, const Claim& b) {
        return std::tie(a.table->id, a.table->lowestToken, a.order) <
               std::tie(b.table->id, b.table->lowestToken, b.order);
    });
    std::vector<std::pair<std::pair<std::size_t, std::size_t>, LexClash>> found;
    for (std::size_t i = 0; i < claims.size() && found.size() < mostClashes; ++i) {
        const LexTable& first = *claims[i].table;
        for (std::size_t j = i + 1; j < claims.size() && found.size() < mostClashes; ++j) {
            const LexTable& second = *claims[j].table;
            // Claims are sorted by lowest token within an ID, so once one starts past the first
            // table's range, every later one does too.
            if (second.id != first.id || second.lowestToken > first.highestToken) {
                break;
            }
            // The pair is told in file order, whichever of the two sorted first.
            const bool inOrder = claims[i].order < claims[j].order;
            const Claim& earlier = inOrder ? claims[i] : claims[j];
            const Claim& later = inOrder ? claims[j] : claims[i];
            // The clashing range is the overlap: tables claiming 1 to 10 and 5 to 20 under one ID
            // clash on 5 to 10.
            found.push_back({{earlier.order, later.order},
                             {*earlier.file, *later.file, first.id, second.lowestToken,
                              std::min(first.highestToken, second.highestToken),
                              earlier.table->file, later.table->file}});
        }
    }
    // Sorting by the pair of orders puts the report back into the files' order.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<LexClash> clashes;
    clashes.reserve(found.size());
    std::set<std::tuple<std::string, std::string, std::string, std::string, std::uint32_t,
                        std::uint32_t, std::uint32_t>>
        told;
    for (auto& [order, clash] : found) {
        // A clash with the same files, ID and tokens as one already kept is dropped.
        if (told.emplace(clash.firstFile, clash.firstRomFile, clash.secondFile, clash.secondRomFile,
                         clash.id, clash.lowestToken, clash.highestToken)
                .second) {
            clashes.push_back(std::move(clash));
        }
    }
    return clashes;
}

namespace {

// A file, or a file inside a ROM image, as the clash texts name it: "KEYWAIT in JOESBEST".
std::string clashingFile(const std::string& file, const std::string& romFile) {
    return romFile.empty() ? shownName(file) : shownName(romFile) + " in " + shownName(file);
}

}  // namespace

std::vector<KeywordClash> findKeywordClashes(std::span<const CataloguedFile> files) {
    struct Adder {
        const std::string* file;
        const LexTable* table;
    };
    // The first table to add each keyword, and the pairs already told.
    std::map<std::string, Adder, std::less<>> first;
    std::set<std::tuple<std::string, std::string, std::string, std::string, std::string,
                        std::uint32_t, std::uint32_t>>
        told;
    std::vector<KeywordClash> clashes;
    for (const CataloguedFile& file : files) {
        for (const LexTable& table : file.catalogue.tables) {
            for (const LexKeyword& keyword : table.keywords) {
                // Only the first table to add a name is kept, and each later one is compared with
                // it alone.
                const auto [known, added] =
                    first.try_emplace(keyword.name, Adder{&file.name, &table});
                const Adder& earlier = known->second;
                // Repeats under the same LEX ID are not told, nor anything once mostClashes are
                // kept; the loops still run to the end.
                if (added || earlier.table->id == table.id || clashes.size() >= mostClashes) {
                    continue;
                }
                KeywordClash clash{keyword.name, *earlier.file,       file.name, earlier.table->id,
                                   table.id,     earlier.table->file, table.file};
                // A pair with the same files and IDs as one already told is dropped.
                if (told.emplace(clash.keyword, clash.firstFile, clash.firstRomFile,
                                 clash.secondFile, clash.secondRomFile, clash.firstId,
                                 clash.secondId)
                        .second) {
                    clashes.push_back(std::move(clash));
                }
            }
        }
    }
    return clashes;
}

std::string keywordClashText(const KeywordClash& clash) {
    const auto ofId = [](std::uint32_t id) {
        return "LEX ID " + decimal(id) + ", #" + hexadecimal(id, 2);
    };
    return shownName(clash.keyword) + " is a keyword of " +
           clashingFile(clash.firstFile, clash.firstRomFile) + " (" + ofId(clash.firstId) +
           ") and of " + clashingFile(clash.secondFile, clash.secondRomFile) + " (" +
           ofId(clash.secondId) + ") (the HP-71 finds only one of them)";
}

std::string clashText(const LexClash& clash) {
    const auto named = clashingFile;
    return named(clash.firstFile, clash.firstRomFile) + " and " +
           named(clash.secondFile, clash.secondRomFile) + " both claim LEX ID " +
           decimal(clash.id) + " (#" + hexadecimal(clash.id, 2) + "), tokens " +
           decimal(clash.lowestToken) + " to " + decimal(clash.highestToken) +
           " (the HP-71 uses only one of them)";
}

std::vector<Finding> lexClashNotes(const ImageBytes& image) {
    // Only a volume whose ID is the LIF one is checked; anything else gives no notes.
    const std::optional<VolumeHeader> volume = parseVolumeHeader(image.held());
    if (!volume || volume->volumeId != lifVolumeId) {
        return {};
    }
    std::vector<CataloguedFile> files;
    VolumeCatalogue catalogues(image);
    // The directory is walked in the held bytes; only bodies are read through the image's reader.
    for (const DirectorySlot& slot : DirectoryWalk(image.held(), *volume)) {
        // Entries past the end marker are not catalogued.
        if (slot.pastEndMarker) {
            break;
        }
        if (std::optional<LexCatalogue> catalogue = catalogues.entry(slot.entry)) {
            // Files are named by their names with control characters trimmed, as the clash texts
            // show them.
            files.push_back(
                {std::string(trimControls(slot.entry.fileName)), std::move(*catalogue)});
        }
    }
    std::vector<Finding> notes;
    // Token clashes are reported before keyword clashes, all as notes under the same code.
    for (const LexClash& clash : findLexClashes(files)) {
        notes.push_back({Severity::note, "lex-clash", std::nullopt, {}, clashText(clash)});
    }
    for (const KeywordClash& clash : findKeywordClashes(files)) {
        notes.push_back({Severity::note, "lex-clash", std::nullopt, {}, keywordClashText(clash)});
    }
    return notes;
}

}  // namespace lifcard::lif
