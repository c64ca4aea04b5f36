// Reading a LIF file into the card source.
#include "magstrip/lif_input.hpp"

#include <algorithm>

#include "common/names.hpp"
#include "common/object_header.hpp"
#include "common/text_lines.hpp"
#include "lif/file_form.hpp"
#include "lif/header_report.hpp"
#include "lif/hex_nibbles.hpp"
#include "lif/hp71_ram_file.hpp"
#include "lif/lif_file.hpp"
#include "lif/output_name.hpp"
#include "lif/volume.hpp"

namespace lifcard::magstrip {

namespace {

// The note on a file of another kind than any HP-71 file.
std::string foreignNote(lif::ForeignKind kind) {
    return "this is " + std::string(lif::foreignKindWords(kind)) +
           ", not an HP-71 file: magstrip takes a LIF file, a .TXT text or a .ROM body";
}

// The start both LIF paths share: a card image or another HP 48/49 object is refused before
// anything is read, a file that ends inside its entry after that; otherwise the entry is read,
// its name upper-cased, and the card source gets its name, type and ImplementationBytes. What the
// file is (`seen`) decides the refusals of files that are plainly something else. A name
// that, upper-cased, begins like an HP 48/49 object is refused: the card's file would be.
InputReading readEntry(ByteView file, const lif::RecognisedFile& seen) {
    InputReading reading{InputKind::lifFile, std::nullopt, {}, {}, 0, {}};
    const auto refused = [&](std::string_view message, std::optional<std::string> note) {
        reading.refusal = Refusal{std::string(message)};
        if (note) {
            reading.notes.push_back(std::move(*note));
        }
        return reading;
    };
    if (seen.form == lif::FileForm::card) {
        return refused("Invalid File Type", std::string(cardNote));
    }
    if (seen.form == lif::FileForm::foreign) {
        return refused("Invalid File Type", foreignNote(*seen.foreign));
    }
    if (file.size() < lif::entry::size) {
        return refused("File Too Short", seen.form == lif::FileForm::text && !file.empty()
                                             ? std::optional(std::string(plainTextNote))
                                             : std::nullopt);
    }
    switch (seen.form) {
        case lif::FileForm::volume:
            return refused("Invalid File Type", std::string(volumeNote));
        case lif::FileForm::archivedVolume:
            return refused("Invalid File Type", "this is " + lif::formWords(seen) +
                                                    ", not a LIF file: diskpeel unpacks a volume "
                                                    "into its files");
        case lif::FileForm::text:
            return refused("Invalid File Type", std::string(plainTextNote));
        case lif::FileForm::unknown:
            // No entry begins with 32 bytes of text: a file that only begins as text.
            if (isPlainText(file.first(lif::entry::size))) {
                return refused("Invalid File Type", std::string(beginsAsTextNote));
            }
            break;
        default:
            break;
    }
    reading.entry = lif::parseDirectoryEntry(file, 0);
    lif::DirectoryEntry& entry = *reading.entry;
    entry.fileName = upperCase(entry.fileName);
    reading.source.fileName = entry.fileName;
    reading.source.fileType = entry.fileType;
    reading.source.implementationBytes = entry.implementationBytes.bytes;
    if (isObjectHeader(reading.source.fileName)) {
        reading.refusal = Refusal{std::string(invalidFileName)};
    }
    return reading;
}

// The notes of a card made of a LIF file: about the name it carries.
void addNameNotes(InputReading& reading) {
    const std::vector<std::string> notes = carriedNameNotes(reading.source.fileName);
    reading.notes.insert(reading.notes.end(), notes.begin(), notes.end());
}

// The card of a ROM body of `bodyNibbles` nibbles, of which `body` holds the first bytes.
InputReading readRomBody(ByteView body, std::string_view inputName, std::uint64_t bodyNibbles) {
    const std::uint64_t bodyBytes = (bodyNibbles + 1) / 2;
    InputReading reading{
        InputKind::lifFile, lif::romBodyEntry(inputName, bodyBytes), {}, {}, 0, {}};
    lif::DirectoryEntry& entry = *reading.entry;
    entry.fileLength = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(lif::blocksFor(bodyBytes), lif::largestVolumeBlocks));
    if (bodyNibbles <= lif::largestNibbleCount) {
        entry.implementationBytes = lif::nibbleCountBytes(bodyNibbles);
    }
    card::CardSource& source = reading.source;
    source.fileName = entry.fileName;
    source.fileType = entry.fileType;
    source.implementationBytes = entry.implementationBytes.bytes;
    if (isObjectHeader(source.fileName)) {
        reading.refusal = Refusal{std::string(invalidFileName)};
        return reading;
    }
    if (!card::fitsOnCard(bodyNibbles)) {
        reading.refusal = Refusal{"File Too Large"};
        return reading;
    }
    source.fileSize = static_cast<std::uint32_t>(bodyNibbles);
    const ByteView carried = body.first(std::min<std::size_t>(body.size(), source.bodyBytes()));
    source.body.assign(carried.begin(), carried.end());
    addNameNotes(reading);
    return reading;
}

// The card of the ROM body a hex dump spells.
InputReading readRomHexDump(ByteView file, std::string_view inputName,
                            std::optional<std::uint64_t> fileSize) {
    const std::optional<lif::SpelledNibbles> spelled = lif::spelledNibbles(file);
    if (fileSize.value_or(file.size()) > file.size() || !spelled) {
        InputReading refused{InputKind::lifFile, std::nullopt, {}, {}, 0, {}};
        refused.refusal = Refusal{spelled ? "File Too Large" : "Invalid File Type"};
        return refused;
    }
    InputReading reading = readRomBody(spelled->bytes, inputName, spelled->nibbles);
    reading.notes.insert(reading.notes.begin(), lif::report::spelledNibblesNote(spelled->nibbles));
    return reading;
}

// The card of the LIF file an HP-71 file as hexadecimal nibbles spells.
InputReading readHp71HexFile(ByteView file, std::string_view inputName,
                             std::optional<std::uint64_t> fileSize) {
    InputReading refused{InputKind::lifFile, std::nullopt, {}, {}, 0, {}};
    if (fileSize.value_or(file.size()) > file.size()) {
        refused.refusal = Refusal{"File Too Large"};
        return refused;
    }
    const Result<lif::SpelledLifFile, Refusal> spelled = lif::spelledLifFile(file);
    if (!spelled.ok()) {
        refused.refusal = Refusal{"Invalid File Type"};
        refused.notes.push_back("this is " + spelled.error().message);
        return refused;
    }
    ByteBuffer lifFile;
    const auto entry = lif::encodeDirectoryEntry(spelled.value().entry);
    lifFile.insert(lifFile.end(), entry.begin(), entry.end());
    lifFile.insert(lifFile.end(), spelled.value().body.begin(), spelled.value().body.end());
    InputReading reading = readLifFile(lifFile, inputName);
    reading.notes.insert(
        reading.notes.begin(),
        lif::report::spelledLifFileNote(spelled.value().entry, spelled.value().bodyNibbles));
    return reading;
}

}  // namespace

InputReading readLifFile(ByteView file, std::string_view inputName,
                         std::optional<std::uint64_t> fileSize) {
    const lif::RecognisedFile seen = lif::recogniseFile(file, inputName, fileSize);
    if (seen.form == lif::FileForm::romBody) {
        return readRomBody(file, inputName, 2 * fileSize.value_or(file.size()));
    }
    if (seen.form == lif::FileForm::romHexDump) {
        return readRomHexDump(file, inputName, fileSize);
    }
    if (seen.form == lif::FileForm::hp71HexFile) {
        return readHp71HexFile(file, inputName, fileSize);
    }
    InputReading reading = readEntry(file, seen);
    if (reading.refusal) {
        return reading;
    }
    const lif::DirectoryEntry& entry = *reading.entry;
    card::CardSource& source = reading.source;
    if (entry.fileType == lif::type::text) {
        reading.refusal = Refusal{"Invalid File Type"};
        reading.notes.emplace_back(lifTextNote);
        return reading;
    }
    const std::uint64_t announcedNibbles =
        lif::announcedBodyNibbles(entry.fileType, entry.implementationBytes);
    if (!card::fitsOnCard(announcedNibbles)) {
        reading.refusal = Refusal{"File Too Large"};
        return reading;
    }
    source.fileSize = static_cast<std::uint32_t>(announcedNibbles);

    // The body starts right after the entry; what the file lacks of it stays zero.
    const ByteView body = file.subspan(lif::entry::size);
    const ByteView carried = body.first(std::min<std::size_t>(body.size(), source.bodyBytes()));
    source.body.assign(carried.begin(), carried.end());
    const std::uint64_t announcedBytes = (announcedNibbles + 1) / 2;
    reading.missingBodyBytes =
        announcedBytes - std::min<std::uint64_t>(announcedBytes, body.size());
    addNameNotes(reading);
    return reading;
}

bool LifTextFileReading::feed(ByteView piece) {
    if (!records_) {
        const std::size_t taken = std::min(piece.size(), lif::entry::size - entryBytes_.size());
        entryBytes_.insert(entryBytes_.end(), piece.begin(),
                           piece.begin() + static_cast<std::ptrdiff_t>(taken));
        piece = piece.subspan(taken);
        if (entryBytes_.size() < lif::entry::size) {
            return true;
        }
        startBody();
        if (refusal_) {
            return false;
        }
    }
    const bool recordsWanted = records_->feed(
        piece, [this](ByteView characters) { feedText(characters); },
        [this] { feedText(lif::textLineEnd); });
    return recordsWanted && textWanted_;
}

InputReading LifTextFileReading::finish() {
    if (refusal_) {
        return std::move(*refusal_);
    }
    if (!records_) {
        // A file that ends inside its entry: refused.
        return readEntry(entryBytes_, lif::recogniseFile(entryBytes_, {}));
    }
    records_->finish([this] { feedText(lif::textLineEnd); });
    return text_->finish();
}

void LifTextFileReading::startBody() {
    // Only the entry is known yet: what it may be is told from its 32 bytes.
    InputReading reading = readEntry(entryBytes_, lif::recogniseFile(entryBytes_, {}));
    if (reading.refusal) {
        refusal_ = std::move(reading);
        return;
    }
    // The extractor names its output by the entry's name as it stands; the text input
    // upper-cases it.
    const lif::DirectoryEntry entry = *lif::parseDirectoryEntry(entryBytes_, 0);
    if (lif::ruleForFileType(entry.fileType).mode != lif::ExtractionMode::text) {
        reading.refusal = Refusal{"Invalid File Type"};
        refusal_ = std::move(reading);
        return;
    }
    text_.emplace(lif::outputName(entry));
    records_.emplace(entry.bodyLength());
}

void LifTextFileReading::feedText(ByteView characters) {
    if (textWanted_) {
        textWanted_ = text_->feed(characters);
    }
}

InputReading readLifTextFile(ByteView file) {
    LifTextFileReading reading;
    reading.feed(file);
    return reading.finish();
}

}  // namespace lifcard::magstrip
