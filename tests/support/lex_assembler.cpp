// The LEX assembler: writes LEX tables field by field, as an HP-71 LEX source declares them.
#include "tests/support/lex_assembler.hpp"

#include <algorithm>
#include <stdexcept>

namespace lifcard::testing {

// Nibble i takes bits 4i to 4i+3 of the value, so number(0x1FF, 3) writes F, F, 1. The i < 16
// guard keeps the shift below 64 bits, since a larger shift of a 64-bit value is undefined in C++.
NibbleWriter& NibbleWriter::number(std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        // A field wider than 16 nibbles holds zeros past the value's own.
        nibbles_.push_back(static_cast<std::uint8_t>(i < 16 ? (value >> (4 * i)) & 0xFU : 0U));
    }
    return *this;
}

// The difference is measured from the field's own first nibble before it is written. A negative
// one wraps in 64 bits and keeps its low `width` nibbles: at position 10, target 4 and width 5
// give -6, written as 0xFFFFA.
NibbleWriter& NibbleWriter::relative(std::int64_t target, std::size_t width) {
    const auto here = static_cast<std::int64_t>(position());
    return number(static_cast<std::uint64_t>(target - here), width);
}

// Each character is taken as an unsigned byte, so 'A' (0x41) becomes the nibbles 1, 4.
NibbleWriter& NibbleWriter::characters(std::string_view text) {
    for (const char character : text) {
        number(static_cast<std::uint8_t>(character), 2);
    }
    return *this;
}

// Only uppercase digits are accepted; 'a' throws. Digits go out in source order, unlike number:
// "1FF" writes 1, F, F.
NibbleWriter& NibbleWriter::hex(std::string_view digits) {
    for (const char digit : digits) {
        const std::string_view all = "0123456789ABCDEF";
        const std::size_t value = all.find(digit);
        if (value == std::string_view::npos) {
            throw std::invalid_argument("not a hexadecimal digit");
        }
        nibbles_.push_back(static_cast<std::uint8_t>(value));
    }
    return *this;
}

// at() throws on a position past the written nibbles, so only fields already written can be
// patched. There is no 16-nibble guard here; the callers pass widths of 3 to 5.
void NibbleWriter::patch(std::size_t position, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        nibbles_.at(position + i) = static_cast<std::uint8_t>((value >> (4 * i)) & 0xFU);
    }
}

// The offset is taken from the patched field's position, as relative would have taken it, so a
// field can be written as 0 and filled in once its target is known.
void NibbleWriter::patchRelative(std::size_t position, std::int64_t target, std::size_t width) {
    patch(position, static_cast<std::uint64_t>(target - static_cast<std::int64_t>(position)),
          width);
}

// Nibble i lands in byte i / 2, even indexes in the low half and odd in the high half. Three
// nibbles make two bytes whose last high half stays 0.
ByteBuffer NibbleWriter::bytes() const {
    ByteBuffer out((nibbles_.size() + 1) / 2, 0);
    for (std::size_t i = 0; i < nibbles_.size(); ++i) {
        out[i / 2] |= static_cast<std::uint8_t>(nibbles_[i] << (4 * (i % 2)));
    }
    return out;
}

namespace {

// One table; the next-table field is left 0 and its position returned in the layout's start
// (the field sits 6 nibbles after it).
LexTableLayout writeTable(NibbleWriter& writer, const LexTableSource& table) {
    LexTableLayout layout;
    layout.start = writer.position();
    const std::size_t count = table.keywords.size();
    // With no explicit highest token, it is lowest + count - 1, or the lowest itself for no
    // keywords: lowest 1 with three keywords gives 3. The uint8_t cast wraps past 255.
    const auto highest = table.highestToken.value_or(
        static_cast<std::uint8_t>(table.lowestToken + (count == 0 ? 0 : count - 1)));
    writer.number(table.id, 2).number(table.lowestToken, 2).number(highest, 2);
    // The chain field sits at start + 6. A table that nothing patches keeps 0 there and ends the
    // chain.
    writer.number(0, 5);  // the chain, written by the caller
    std::size_t speedLetters = 0;
    if (table.speedTable) {
        writer.hex("0");
        // The speed table's 26 three-nibble entries, one per letter, start here; they are patched
        // once the text table's offsets are known. With the flag nibble at start + 11, the header
        // is 25 nibbles without a speed table and 104 with one.
        speedLetters = writer.position();
        writer.number(0, std::size_t{3} * 26).hex("0");
    } else {
        writer.hex("F");
    }
    layout.textTableField = writer.position();
    writer.number(0, 4);
    const std::size_t messageField = writer.position();
    writer.number(0, 4);
    const std::size_t pollField = writer.position();
    writer.number(0, 5);

    // The main table: text offset, execution address, characterization.
    layout.mainTable = writer.position();
    std::vector<std::size_t> textFields;
    std::vector<std::size_t> executionFields;
    for (const LexKeywordSource& keyword : table.keywords) {
        textFields.push_back(writer.position());
        writer.number(0, 3);
        executionFields.push_back(writer.position());
        writer.number(0, 5).number(keyword.characterization, 1);
    }

    // The text table, its entries in alphabetical order as the HP-71 searches them.
    layout.textTable = writer.position();
    // The text-table field holds the distance from itself to the text table plus one.
    writer.patchRelative(layout.textTableField, static_cast<std::int64_t>(layout.textTable) + 1, 4);
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) {
        order[i] = i;
    }
    // Names compare as std::string, byte by byte. stable_sort keeps equal names in token order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return table.keywords[a].name < table.keywords[b].name;
    });
    std::vector<std::size_t> textOf(count);
    for (const std::size_t i : order) {
        textOf[i] = writer.position();
        const std::string& name = table.keywords[i].name;
        // An entry is a length nibble of 2 * length - 1, the characters, then the keyword's token.
        // The token comes from its index in token order, not its sorted place, so "AB" at index 2
        // with lowest 5 gives 3, four character nibbles and token 7. The main entry's offset
        // counts from the text table's start.
        writer.number(2 * name.size() - 1, 1).characters(name).number(table.lowestToken + i, 2);
        writer.patch(textFields[i], textOf[i] - layout.textTable, 3);
    }
    layout.textTableEnd = writer.position();
    writer.hex("1FF");
    if (table.speedTable) {
        // Per letter, the first keyword that starts with it, else the text table's end.
        for (char letter = 'A'; letter <= 'Z'; ++letter) {
            // A letter that begins no keyword points at the 1FF ending the text table.
            std::size_t offset = layout.textTableEnd - layout.textTable;
            // Walking in sorted order makes the first match the alphabetically first keyword with
            // that letter.
            for (const std::size_t i : order) {
                if (table.keywords[i].name.starts_with(letter)) {
                    offset = textOf[i] - layout.textTable;
                    break;
                }
            }
            writer.patch(speedLetters + 3 * static_cast<std::size_t>(letter - 'A'), offset, 3);
        }
    }

    // The message field points at this block; without it the field stays 0.
    if (table.messageTable) {
        // Lowest and highest message number, one message "LEX" of 3 characters, the end.
        writer.patchRelative(messageField, static_cast<std::int64_t>(writer.position()), 4);
        writer.number(0, 2).number(0, 2);
        writer.number(4 + 1 + 1 + 6, 2).number(0, 2).number(2, 1).characters("LEX").number(12, 1);
        writer.hex("FF");
    }
    if (table.pollHandler) {
        // The poll field points at a lone "00" placed just before the execution code.
        writer.patchRelative(pollField, static_cast<std::int64_t>(writer.position()), 5);
        writer.hex("00");  // RTNSXM
    }
    // Every keyword's execution field points at the same shared "01". Each holds a different
    // value, because each offset counts from its own field.
    for (const std::size_t field : executionFields) {
        writer.patchRelative(field, static_cast<std::int64_t>(writer.position()), 5);
        writer.hex("01");  // RTN
    }
    layout.end = writer.position();
    return layout;
}

// The chain field follows the LEX ID and the two token bytes, 2 + 2 + 2 nibbles.
constexpr std::size_t nextTableField = 6;

}  // namespace

std::vector<LexTableLayout> writeLexTables(NibbleWriter& writer,
                                           const std::vector<LexTableSource>& tables) {
    std::vector<LexTableLayout> layouts;
    for (const LexTableSource& table : tables) {
        // The patch has to come before writeTable, while position() is still the new table's
        // start; the last table is never patched and ends the chain.
        if (!layouts.empty()) {
            writer.patchRelative(layouts.back().start + nextTableField,
                                 static_cast<std::int64_t>(writer.position()), 5);
        }
        layouts.push_back(writeTable(writer, table));
    }
    return layouts;
}

ByteBuffer lexBody(const std::vector<LexTableSource>& tables,
                   std::vector<LexTableLayout>* layouts) {
    NibbleWriter writer;
    std::vector<LexTableLayout> written = writeLexTables(writer, tables);
    // A null pointer drops the layouts and keeps only the bytes.
    if (layouts != nullptr) {
        *layouts = std::move(written);
    }
    return writer.bytes();
}

// Each table writes only a 25-nibble header and no main table. Its 256 claimed entries therefore
// run over the headers after it: with 2 tables, they start at 0 and 25 and the text table at 50.
ByteBuffer tablesOverOneTextTable(std::size_t tables, std::uint8_t id, std::size_t textEntries) {
    NibbleWriter writer;
    std::vector<std::size_t> textFields;
    std::size_t previous = 0;
    for (std::size_t t = 0; t < tables; ++t) {
        const std::size_t start = writer.position();
        if (t > 0) {  // the table before goes on to this one; the last ends the chain
            writer.patchRelative(previous + nextTableField, static_cast<std::int64_t>(start), 5);
        }
        previous = start;
        // Lowest token 0 and highest 0xFF claim all 256 tokens.
        writer.number(id, 2).number(0, 2).number(0xFF, 2).number(0, 5);
        writer.hex("F");  // no speed table
        textFields.push_back(writer.position());
        writer.number(0, 4).number(0, 4).number(0, 5);  // text table, no messages, no poll
    }
    const std::size_t textTable = writer.position();
    for (const std::size_t field : textFields) {
        // Every table's field is patched at the end, once the shared text table's position is
        // known.
        writer.patchRelative(field, static_cast<std::int64_t>(textTable) + 1, 4);
    }
    for (std::size_t i = 0; i < textEntries; ++i) {
        // One-letter names A to Z repeat, with a length nibble of 1 (2 * 1 - 1). Their tokens i %
        // 256 restart past 255.
        writer.number(1, 1).characters(std::string(1, static_cast<char>('A' + i % 26)));
        writer.number(i % 256, 2);
    }
    writer.hex("1FF");
    return writer.bytes();
}

ByteBuffer romImage(const std::vector<RomFileSource>& files, std::size_t prefix) {
    NibbleWriter writer;
    writer.number(0, prefix);
    for (const RomFileSource& file : files) {
        std::string name = file.name;
        // resize pads a short name with blanks and cuts a longer one to 8 characters: 16 nibbles.
        // With type 4, flags 2, time 4, date 6 and length 5, the header is 37 nibbles.
        name.resize(8, ' ');
        writer.characters(name).number(file.type, 4);
        writer.number(0, 2).number(0, 4).number(0, 6);  // flags, time, date
        const std::size_t lengthField = writer.position();
        writer.number(0, 5);
        // Types E208 to E20B get LEX tables; any other type gets ten fixed nibbles.
        if (file.type >= 0xE208 && file.type <= 0xE20B) {
            writeLexTables(writer, file.tables);
        } else {
            writer.hex("0123456789");
        }
        // The length field counts from itself to the file's end, just past its content.
        writer.patchRelative(lengthField, static_cast<std::int64_t>(writer.position()), 5);
    }
    writer.number(0, 16);
    return writer.bytes();
}

}  // namespace lifcard::testing
