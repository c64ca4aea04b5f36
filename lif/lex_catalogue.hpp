// What a LEX file adds to the HP-71: the LEX tables in the body of a LEX file (types E208 to
// E20B) or of a plug-in ROM image (types E21C to E21F), each with its LEX ID, its token range,
// its parts and its keywords; and the clashes between tables that claim the same LEX ID and
// tokens (the HP-71 then uses only one of them).
//
// HP-71 memory counts in nibbles, stored two to a byte, the earlier nibble in the low half of
// the byte; a number of several nibbles is stored least significant nibble first. Positions
// here are nibble offsets from the start of the body. Every read is checked against the body
// (for a ROM image, against the file that holds the table): what cannot be read becomes a note,
// never a read outside the body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/bytes.hpp"
#include "lif/formats.hpp"
#include "lif/image_bytes.hpp"
#include "lif/volume_check.hpp"

namespace lifcard::lif {

// The layout of a LEX table, in nibbles from its start.
//
//   ID (2) LowestToken (2) HighestToken (2) NextTable (5, relative to itself, 0 = the end)
//   SpeedTable (1 nibble F when there is none, else 80 nibbles: 0, 26 three-nibble offsets
//     into the text table for the letters A to Z, 0)
//   TextTable (4, relative to itself plus 1) MessageTable (4, relative to itself, 0 = none)
//   PollHandler (5, relative to itself, 0 = none)
//   the main table: one 9-nibble entry per token from the lowest on: the keyword's offset
//     from the text table's start (3), its execution address (5, relative), its
//     characterization nibble (1); it ends where the text table starts
//   the text table: per keyword a length nibble (2 x characters - 1), the characters (two
//     nibbles each, low nibble first) and the token (2); closed by the nibbles 1 F F.
namespace lex {
inline constexpr std::size_t id = 0;
inline constexpr std::size_t idWidth = 2;
inline constexpr std::size_t lowestToken = 2;
inline constexpr std::size_t tokenWidth = 2;
inline constexpr std::size_t highestToken = 4;
inline constexpr std::size_t nextTable = 6;
inline constexpr std::size_t nextTableWidth = 5;
inline constexpr std::size_t speedTable = 11;
inline constexpr std::uint8_t noSpeedTable = 0xF;
inline constexpr std::size_t speedTableWidth = 80;  // when present
inline constexpr std::size_t textTableWidth = 4;
inline constexpr std::size_t messageTableWidth = 4;
inline constexpr std::size_t pollHandlerWidth = 5;
// The fields after the speed table, from its end.
inline constexpr std::size_t textTableAfterSpeed = 0;
inline constexpr std::size_t messageTableAfterSpeed = textTableAfterSpeed + textTableWidth;
inline constexpr std::size_t pollHandlerAfterSpeed = messageTableAfterSpeed + messageTableWidth;
inline constexpr std::size_t mainTableAfterSpeed = pollHandlerAfterSpeed + pollHandlerWidth;
static_assert(idWidth + tokenWidth == highestToken && highestToken + tokenWidth == nextTable);
static_assert(nextTable + nextTableWidth == speedTable);
static_assert(mainTableAfterSpeed == 13);
inline constexpr std::size_t smallestTable = speedTable + 1 + mainTableAfterSpeed;
static_assert(smallestTable == 25);

// One entry of the main table.
inline constexpr std::size_t keywordOffsetWidth = 3;
inline constexpr std::size_t executionWidth = 5;
inline constexpr std::size_t characterizationWidth = 1;
inline constexpr std::size_t mainEntry =
    keywordOffsetWidth + executionWidth + characterizationWidth;
static_assert(mainEntry == 9);

// The characterization nibble: a function, or a statement with these bits.
inline constexpr std::uint8_t function = 0xF;
inline constexpr std::uint8_t keyboard = 0x1;
inline constexpr std::uint8_t afterThenElse = 0x4;
inline constexpr std::uint8_t programmable = 0x8;

// The text table's closing nibbles: a length nibble of 1 and the character FF.
inline constexpr std::uint8_t textEndLength = 0x1;
inline constexpr std::uint32_t textEndCharacter = 0xFF;
inline constexpr std::size_t longestKeyword = 8;  // a length nibble of F
}  // namespace lex

// The header of an HP-71 file in memory, as a plug-in ROM holds its files one after another:
// the name (8 characters), the type (4 nibbles, E208 for a LEX file), flags (2), time (4),
// date (6) and the length (5): the file ends that many nibbles after the length field. The
// file's content (for a LEX file, its first LEX table) follows the header.
namespace romFile {
inline constexpr std::size_t name = 0;
inline constexpr std::size_t nameCharacters = 8;
inline constexpr std::size_t type = 16;
inline constexpr std::size_t typeWidth = 4;
inline constexpr std::size_t flags = 20;
inline constexpr std::size_t length = 32;
inline constexpr std::size_t lengthWidth = 5;
inline constexpr std::size_t size = 37;
static_assert(name + 2 * nameCharacters == type && type + typeWidth == flags);
static_assert(flags + 2 + 4 + 6 == length && length + lengthWidth == size);
// How far a file header is looked for: at the start of a ROM image (some images carry 8
// nibbles before their first file) and after the end a file's length gives (a public ROM
// image has 34 nibbles more after one of its files than its length tells).
inline constexpr std::size_t headerSearch = 64;
}  // namespace romFile

// The file types whose bodies hold LEX tables.
constexpr bool isLexFileType(std::uint16_t fileType) {
    return fileType >= 0xE208 && fileType <= 0xE20B;
}
constexpr bool isRomImageType(std::uint16_t fileType) {
    return fileType >= 0xE21C && fileType <= 0xE21F;
}

struct LexKeyword {
    std::string name;         // the characters as they stand
    std::uint32_t token = 0;  // the lowest token plus the entry's place in the main table
    std::uint8_t characterization = 0;

    friend bool operator==(const LexKeyword&, const LexKeyword&) = default;
};

// The characterization nibble in words: "BASIC function", or "statement" with what the
// statement is allowed: "statement: legal from the keyboard, legal after THEN/ELSE,
// programmable".
std::string keywordKind(std::uint8_t characterization);

struct LexTable {
    std::string file;          // in a ROM image, the name of the file that holds it; else empty
    std::uint64_t offset = 0;  // in nibbles from the start of the body
    std::uint32_t id = 0;
    std::uint32_t lowestToken = 0;
    std::uint32_t highestToken = 0;
    bool speedTable = false;
    bool messageTable = false;
    bool pollHandler = false;
    std::optional<std::uint64_t> next;  // the table the chain goes on to
    std::vector<LexKeyword> keywords;

    // True when the table adds keywords: only then does it claim its token range.
    [[nodiscard]] bool claimsTokens() const {
        return !keywords.empty() && lowestToken <= highestToken;
    }
};

struct LexCatalogue {
    std::vector<LexTable> tables;    // in chain order
    std::vector<std::string> notes;  // what could not be read, and why
};

// The most tables and keywords one body is read for: a chain or table past them is noted and
// not read (a real LEX file or ROM holds a few dozen tables and a few hundred keywords).
inline constexpr std::size_t mostTablesPerBody = 256;
inline constexpr std::size_t mostKeywordsPerBody = 4096;
// The most files of a ROM image walked: a real ROM holds a few dozen.
inline constexpr std::size_t mostFilesPerRomImage = 4096;

// The LEX tables of a LEX file's body, from its first nibble along the chain. `nibbles` limits
// the body (the length its entry announces) when it is smaller than the bytes given.
LexCatalogue catalogueLexBody(ByteView body, std::optional<std::uint64_t> nibbles = {});

// The LEX tables of a plug-in ROM image: every LEX file (type E208 to E20B) of its file chain.
// A file header is taken where its name is an HP-71 file name (a letter, then letters, digits
// or blanks) and its type an HP-71 file type (0001, E0xx or E2xx); where a header is not found
// at once it is looked for up to romFile::headerSearch nibbles further on, and the gap noted.
LexCatalogue catalogueRomImage(ByteView body, std::optional<std::uint64_t> nibbles = {});

// The catalogue of a body of `fileType`: a LEX file or a ROM image; nothing for other types.
std::optional<LexCatalogue> catalogueForType(std::uint16_t fileType, ByteView body,
                                             std::optional<std::uint64_t> nibbles = {});

// The most one volume's catalogues hold together, over every entry: the entry that would pass
// one of them, and every entry after it, is not read but noted. With the bounds per body, the
// listing of a hostile volume (thousands of entries over one body of hundreds of chained tables)
// stays as long as a real volume's, and its time and memory with it.
inline constexpr std::size_t mostKeywordsPerVolume = 65536;
inline constexpr std::size_t mostTablesPerVolume = 4096;
inline constexpr std::size_t mostNotesPerVolume = 65536;

// The LEX catalogues of one volume's entries, within the bounds above. An entry's body is its
// FileLength blocks, cut at the image's end, and no more nibbles than its ImplementationBytes
// announce when they announce any. A body that several entries share (the same blocks and
// announced length) is read once; the bodies read add up to no more than twice the image, so
// that work and memory grow with the image, whatever its entries claim.
class VolumeCatalogue {
  public:
    explicit VolumeCatalogue(ByteView image) : VolumeCatalogue(ImageBytes(image)) {}
    // The same over an image held in part: each body is read when its entry is asked for, and
    // one that cannot be read is catalogued as a note.
    explicit VolumeCatalogue(ImageBytes image);

    // The catalogue of the body of `entry`; nothing for an entry that is neither a LEX file nor
    // a ROM image.
    std::optional<LexCatalogue> entry(const DirectoryEntry& entry);

  private:
    // A LEX file or a ROM image, the body's first byte, its bytes and its announced nibbles.
    using BodyKey = std::tuple<bool, std::uint64_t, std::uint64_t, std::uint64_t>;

    ImageBytes image_;
    std::map<BodyKey, LexCatalogue> read_;
    std::uint64_t bytesLeft_;
    std::size_t keywordsLeft_ = mostKeywordsPerVolume;
    std::size_t tablesLeft_ = mostTablesPerVolume;
    std::size_t notesLeft_ = mostNotesPerVolume;
    bool spent_ = false;  // a bound was reached: no entry is read any more
};

// One file's catalogue under the file's name.
struct CataloguedFile {
    std::string name;
    LexCatalogue catalogue;
};

// Two tables with the same LEX ID whose token ranges overlap: the files that hold them (and,
// for a table inside a ROM image, the ROM's own file that holds it) and the tokens both claim.
struct LexClash {
    std::string firstFile;
    std::string secondFile;
    std::uint32_t id = 0;
    std::uint32_t lowestToken = 0;
    std::uint32_t highestToken = 0;
    std::string firstRomFile;  // empty for a LEX file
    std::string secondRomFile;

    friend bool operator==(const LexClash&, const LexClash&) = default;
};

// The most clashes a set of files is searched for.
inline constexpr std::size_t mostClashes = 1000;

// Every pair of tables among `files` (a table that adds no keyword claims no tokens) with the
// same LEX ID and overlapping token ranges, in the order of the files and of their tables; a
// clash that another pair already tells (the same files and tokens) only once.
std::vector<LexClash> findLexClashes(std::span<const CataloguedFile> files);

// What a clash means, in words: "A and B both claim LEX ID 94 (#5E), tokens 1 to 9 (the HP-71
// uses only one of them)", the names as shownName shows them; a table inside a ROM image is
// named by the ROM's file that holds it, "KEYWAIT in JOESBEST".
std::string clashText(const LexClash& clash);

// One keyword that tables of different LEX IDs both add: the HP-71 finds only one of them when a
// line is entered (the first in its chain of LEX files), so the other's keyword is never used.
struct KeywordClash {
    std::string keyword;
    std::string firstFile;
    std::string secondFile;
    std::uint32_t firstId = 0;
    std::uint32_t secondId = 0;
    std::string firstRomFile;  // empty for a LEX file
    std::string secondRomFile;

    friend bool operator==(const KeywordClash&, const KeywordClash&) = default;
};

// Every keyword among `files` that a table of another LEX ID adds too, once for each pair of
// files (and ROM files) and IDs, in the order of the files and of their keywords; at most
// mostClashes of them.
std::vector<KeywordClash> findKeywordClashes(std::span<const CataloguedFile> files);

// What a keyword clash means, in words: "COMB is a keyword of A (LEX ID 94, #5E) and of B (LEX ID
// 95, #5F) (the HP-71 finds only one of them)", the names as clashText names them.
std::string keywordClashText(const KeywordClash& clash);

// The clashes between the LEX and ROM files of a volume (the files before its end marker, as
// every LIF reader sees them), as notes of the volume check: a clash loses no file, it only
// keeps the HP-71 from using both.
std::vector<Finding> lexClashNotes(const ImageBytes& image);
inline std::vector<Finding> lexClashNotes(ByteView image) {
    return lexClashNotes(ImageBytes(image));
}

}  // namespace lifcard::lif
