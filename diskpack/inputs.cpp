// Telling the forms of a FILE apart and building its entry and body.
#include "diskpack/inputs.hpp"

#include <algorithm>

#include "card/card_reader.hpp"
#include "card/carried_file.hpp"
#include "common/format.hpp"
#include "common/names.hpp"
#include "common/object_header.hpp"
#include "common/text_lines.hpp"
#include "lif/file_form.hpp"
#include "lif/header_report.hpp"
#include "lif/hex_nibbles.hpp"
#include "lif/hp71_ram_file.hpp"
#include "lif/lif_file.hpp"
#include "lif/text_body.hpp"

namespace lifcard::diskpack {

namespace {

constexpr std::uint64_t longestTextLine = 0xFFFE;  // 0xFFFF is the end marker
constexpr std::uint32_t dataRecordBytes = 8;       // a 0xE0D0 record: 16 nibbles

// Case is ignored, since the extension is upper-cased before the comparison. Callers therefore
// pass the extension in upper case, as ".TXT".
bool hasExtension(std::string_view inputName, std::string_view extension) {
    return upperCase(extensionOf(inputName)) == extension;
}

std::string tooLarge(std::uint64_t bytes) {
    return "too large for one HP-71 file (" + decimal(static_cast<std::int64_t>(bytes)) +
           " bytes; its length in nibbles must fit in three bytes)";
}

// The refusal of a --name that an HP-71 does not take, saying what it takes.
std::optional<Refusal> refusedName(const std::string& name) {
    if (isHp71FileName(name)) {
        return std::nullopt;
    }
    return Refusal{"the name " + shownName(name) +
                   " given is not one an HP-71 takes: an HP-71 name is " +
                   std::string(lif::hp71NameRule)};
}

// The entry of a text, ROM or raw body: named and dated by its file.
Result<lif::DirectoryEntry, Refusal> namedEntry(const InputContext& context, std::uint16_t type,
                                                const lif::ImplementationBytes& bytes) {
    // A --name that was given is checked first and refused without a remedy. Only a name taken
    // from the input's path is refused with Remedy::name.
    if (context.name) {
        if (const std::optional<Refusal> refused = refusedName(*context.name)) {
            return *refused;
        }
    }
    const std::string name = context.name.value_or(lif::fileNameFromPath(context.inputName));
    if (!isHp71FileName(name)) {
        return Refusal{"the name " + shownName(name) + " is not one an HP-71 takes (" +
                           std::string(lif::hp71NameRule) + ")",
                       Remedy::name};
    }
    // Without a date source, the entry gets default-constructed date bytes.
    return lif::bareBodyEntry(name, type, bytes,
                              context.date ? context.date() : lif::CreationDateBytes{});
}

Result<AddedFile, Refusal> withName(AddedFile file, const InputContext& context) {
    if (context.name) {
        if (const std::optional<Refusal> refused = refusedName(*context.name)) {
            return *refused;
        }
        // Without --name, the entry keeps the name its card or LIF file carried. A given name is
        // padded with blanks to the entry's name field width.
        file.entry.fileName = *context.name;
        file.entry.fileName.resize(lif::entry::fileNameWidth, ' ');
    }
    return file;
}

// The note on a file of another extension than .TXT taken as text by what it holds.
constexpr std::string_view takenAsTextNote =
    "read as a text by what it holds (its name does not end in .TXT): its lines go onto the "
    "volume as a TEXT file";

// The note on a lone LIF file whose body ends before its FileLength blocks.
std::string paddedBodyNote(const lif::RecognisedFile& seen) {
    return "a LIF file whose body ends " + decimal(static_cast<std::int64_t>(seen.paddedBytes)) +
           " bytes before its FileLength blocks: read padded with zeros";
}

// Why a file of a form diskpack does not take is refused, naming what was seen and what takes
// it; empty for a file of no known form.
std::string notTakenMessage(const lif::RecognisedFile& seen) {
    // The forms listed here say what takes them. Every other form gives the empty string, which
    // prepareInput treats as no message.
    switch (seen.form) {
        case lif::FileForm::volume:
            return "a LIF volume, not a file: diskpeel unpacks its files, which diskpack then "
                   "takes (the volume diskpack edits comes first)";
        case lif::FileForm::archivedVolume:
        case lif::FileForm::cutShortLifFile:
        case lif::FileForm::foreign:
            return lif::report::formAndTaker(seen);
        default:
            break;
    }
    return {};
}

Result<AddedFile, Refusal> fromCard(ByteView bytes, const InputContext& context) {
    const Result<card::CardContent, Refusal> card = card::readCard(bytes);
    if (!card.ok()) {
        return card.error();
    }
    // The fourth field, the start record, stays empty here. Only a lone LIF file keeps its own
    // start record.
    AddedFile file{InputForm::card, card::rebuiltEntry(card.value()), card.value().body, {}, {}};
    return withName(std::move(file), context);
}

Result<AddedFile, Refusal> fromText(ByteView bytes, const InputContext& context) {
    ByteBuffer body;
    std::optional<Refusal> refusal;
    TextLineReader lines;
    const auto take = [&](const std::string& line) {
        // After the first refusal, later lines are ignored, so the message names the first
        // overlong line.
        if (refusal) {
            return;
        }
        // A line may hold 65534 characters at most, so a line of 65535 is refused.
        if (line.size() > longestTextLine) {
            refusal = Refusal{"a line of " + decimal(static_cast<std::int64_t>(line.size())) +
                              " characters; an HP-71 text line holds at most 65534"};
            return;
        }
        lif::appendTextRecord(body, line);
    };
    lines.feed(bytes, take);
    // These are read after feed has taken the whole file. taken counts up to and including the
    // Ctrl-Z that ended the text, if one did.
    const std::uint64_t taken = lines.bytesTaken();
    const bool endedByMark = lines.endedByMark();
    const bool carriageReturnsAlone = lines.carriageReturnsAlone();
    // finish hands over a last line without an LF, which can still be refused.
    lines.finish(take);
    if (refusal) {
        return *refusal;
    }
    lif::appendTextEndMarker(body);
    Result<lif::DirectoryEntry, Refusal> entry = namedEntry(context, lif::type::text, {});
    if (!entry.ok()) {
        return entry.error();
    }
    AddedFile file{InputForm::text, entry.value(), std::move(body), {}, {}};
    if (carriageReturnsAlone) {
        file.notes.push_back(carriageReturnLineEndsNote());
    }
    // The bytes after the Ctrl-Z get a note only when they are more than padding. With taken 60 in
    // a 100-byte file, 40 bytes that are all Ctrl-Z pass silently, while any other byte among them
    // gives the note of 40 unread bytes.
    if (endedByMark && !isOnlyEndOfFileMarks(bytes.subspan(taken))) {
        file.notes.push_back(textEndedEarlyNote(taken, bytes.size() - taken));
    }
    return file;
}

// The ImplementationBytes of a raw body of `type`, by the type's rule.
Result<lif::ImplementationBytes, Refusal> rawImplementationBytes(std::uint16_t type,
                                                                 std::uint64_t bodyBytes) {
    if (type == lif::type::text) {
        return lif::ImplementationBytes{};  // a TEXT body carries no length
    }
    if (type == lif::type::data) {
        // E0D0 counts records of 8 bytes. For example, 24 bytes give 3 records, stored as 00 03,
        // while 20 bytes, or more than 65535 records, are refused.
        if (bodyBytes % dataRecordBytes != 0 || bodyBytes / dataRecordBytes > 0xFFFF) {
            return Refusal{"a body of type E0D0 is whole records of 8 bytes, at most 65535"};
        }
        // NumberOfRecords of the data type is big-endian.
        lif::ImplementationBytes bytes;
        bytes.bytes[0] = static_cast<std::uint8_t>((bodyBytes / dataRecordBytes) >> 8U);
        bytes.bytes[1] = static_cast<std::uint8_t>((bodyBytes / dataRecordBytes) & 0xFFU);
        return bytes;
    }
    if (lif::hasRecords(type)) {
        return Refusal{"a body of type " + hexadecimal(type, 4) +
                       " needs its record size, which only its LIF file carries"};
    }
    // Other types count nibbles, two per byte. For example, 1000 bytes are 2000 nibbles, which is
    // refused when above lif::largestNibbleCount.
    if (2 * bodyBytes > lif::largestNibbleCount) {
        return Refusal{tooLarge(bodyBytes)};
    }
    return lif::nibbleCountBytes(2 * bodyBytes);
}

Result<AddedFile, Refusal> fromBody(ByteView bytes, const InputContext& context, InputForm form,
                                    std::uint16_t type) {
    const Result<lif::ImplementationBytes, Refusal> implementation =
        rawImplementationBytes(type, bytes.size());
    if (!implementation.ok()) {
        return implementation.error();
    }
    Result<lif::DirectoryEntry, Refusal> entry = namedEntry(context, type, implementation.value());
    if (!entry.ok()) {
        return entry.error();
    }
    // The body is the input's bytes unchanged.
    return AddedFile{form, entry.value(), ByteBuffer(bytes.begin(), bytes.end()), {}, {}};
}

// The body a hex dump spells, stored as `type` (a ROM unless --type says otherwise); an odd
// nibble count is kept as the body's length where the type counts in nibbles.
Result<AddedFile, Refusal> fromHexDump(ByteView bytes, const InputContext& context,
                                       std::uint16_t type) {
    const std::optional<lif::SpelledNibbles> spelled = lif::spelledNibbles(bytes);
    if (!spelled) {
        return Refusal{
            "a hex dump of a ROM that holds characters other than hexadecimal digits "
            "and blanks further on"};
    }
    Result<AddedFile, Refusal> file = fromBody(
        spelled->bytes, context, type == lif::type::rom ? InputForm::rom : InputForm::raw, type);
    if (!file.ok()) {
        return file;
    }
    // fromBody counted whole bytes. With an odd nibble count, the entry is set to that exact count
    // instead, unless the type counts records or is TEXT, whose entries are set by their own
    // rules.
    if (spelled->nibbles % 2 != 0 && !lif::hasRecords(type) && type != lif::type::text) {
        file.value().entry.implementationBytes = lif::nibbleCountBytes(spelled->nibbles);
    }
    file.value().notes.push_back(lif::report::spelledNibblesNote(spelled->nibbles));
    return file;
}

}  // namespace

Result<AddedFile, Refusal> prepareInput(ByteView bytes, const InputContext& context) {
    // The recognised form picks the path. Cards, lone LIF files and HP-71 hex files are taken as
    // they are, and a text named .TXT is taken as text. Every other form falls through to the
    // checks below, where --type is weighed.
    const lif::RecognisedFile seen = lif::recogniseFile(bytes, context.inputName);
    switch (seen.form) {
        case lif::FileForm::card:
            return fromCard(bytes, context);
        case lif::FileForm::lifFile: {
            const std::optional<lif::LoneLifFile> lone = lif::recogniseLoneLifFile(bytes);
            // A LIF file is taken only when whatever follows it is transfer padding, whose length
            // then goes into a note.
            if (!lone) {
                return Refusal{"a LIF file followed by bytes that are no transfer's padding"};
            }
            // Unlike the other forms, a lone LIF file keeps its entry's start record.
            AddedFile file{InputForm::lifFile,
                           lone->entry,
                           ByteBuffer(lone->body.begin(), lone->body.end()),
                           lone->entry.startRecord,
                           {}};
            if (seen.paddedBytes > 0) {
                file.notes.push_back(paddedBodyNote(seen));
            }
            if (lone->transferPadBytes > 0) {
                file.notes.push_back(lif::report::transferPaddingNote(lone->transferPadBytes));
            }
            return withName(std::move(file), context);
        }
        case lif::FileForm::hp71HexFile: {
            Result<lif::SpelledLifFile, Refusal> spelled = lif::spelledLifFile(bytes);
            if (!spelled.ok()) {
                return spelled.error();
            }
            AddedFile file{InputForm::lifFile,
                           spelled.value().entry,
                           std::move(spelled.value().body),
                           std::nullopt,
                           {}};
            file.notes.push_back(
                lif::report::spelledLifFileNote(file.entry, spelled.value().bodyNibbles));
            return withName(std::move(file), context);
        }
        case lif::FileForm::text:
            if (hasExtension(context.inputName, ".TXT")) {
                return fromText(bytes, context);
            }
            break;
        default:
            break;
    }
    // The TEXT check comes before the ROM forms. So --type 0001 on a ROM body or on a text not
    // named .TXT is refused unless the bytes already are a TEXT body.
    if (context.rawType == lif::type::text && !lif::isTextBody(bytes)) {
        return Refusal{
            "the type 0001 takes a TEXT body (records, then the end marker FFFF), "
            "and this is none",
            Remedy::withoutTypeCode};
    }
    // A ROM body ignores any --type other than 0001, while a ROM hex dump takes --type as its
    // body's type.
    if (seen.form == lif::FileForm::romBody) {
        return fromBody(bytes, context, InputForm::rom, lif::type::rom);
    }
    if (seen.form == lif::FileForm::romHexDump) {
        return fromHexDump(bytes, context, context.rawType.value_or(lif::type::rom));
    }
    // A text is never stored as the characters of a body of another type: its lines go on as
    // a TEXT file without --type.
    if (context.rawType && seen.form == lif::FileForm::text) {
        return Refusal{"a text file, not a raw body of type " + hexadecimal(*context.rawType, 4),
                       Remedy::withoutTypeCode};
    }
    // Any other form with --type is stored as a raw body of that type, as it stands.
    if (context.rawType) {
        return fromBody(bytes, context, InputForm::raw, *context.rawType);
    }
    if (seen.form == lif::FileForm::text) {
        // A name of another extension (an assembler's listing, a .SRC): taken by what it holds,
        // which a note says, so that a file meant as something else is not taken silently.
        Result<AddedFile, Refusal> text = fromText(bytes, context);
        if (text.ok()) {
            text.value().notes.emplace_back(takenAsTextNote);
        }
        return text;
    }
    // Last, a form that another tool takes is named. Any other input is refused with
    // Remedy::typeCode.
    if (const std::string message = notTakenMessage(seen); !message.empty()) {
        return Refusal{message};
    }
    return Refusal{"not a form diskpack takes: a LIF file, a card image, a text file, a .ROM body",
                   Remedy::typeCode};
}

std::optional<Refusal> formRefusal(const lif::RecognisedFile& seen, bool typeCodeGiven) {
    // Only volumes, archived volumes and foreign files are refused here, and not when a type code
    // was given. A cut-short LIF file passes here, and prepareInput refuses it when no --type is
    // given.
    if (typeCodeGiven ||
        (seen.form != lif::FileForm::volume && seen.form != lif::FileForm::archivedVolume &&
         seen.form != lif::FileForm::foreign)) {
        return std::nullopt;
    }
    return Refusal{notTakenMessage(seen)};
}

std::optional<std::uint16_t> typeCodeFrom(std::string_view text) {
    // The text must be one to four hex digits in either case. For example, "e0d0" gives 0xE0D0,
    // while "" and "12345" are refused. Four digits always fit 16 bits.
    if (text.empty() || text.size() > 4) {
        return std::nullopt;
    }
    std::uint32_t code = 0;
    for (const char character : text) {
        const std::string_view digits = "0123456789ABCDEF";
        const std::size_t digit = digits.find(upperCase(std::string_view(&character, 1))[0]);
        if (digit == std::string_view::npos) {
            return std::nullopt;
        }
        code = code * 16 + static_cast<std::uint32_t>(digit);
    }
    // A code that lif::isEmptySlot takes as an empty slot is refused as a type.
    if (lif::isEmptySlot(static_cast<std::uint16_t>(code))) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(code);
}

}  // namespace lifcard::diskpack
