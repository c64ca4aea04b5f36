// Reading a LIF file into the card source.
#include "magstrip/lif_input.hpp"

#include <algorithm>

#include "common/names.hpp"
#include "common/object_header.hpp"
#include "common/text_lines.hpp"
#include "lif/output_name.hpp"

namespace lifcard::magstrip {

namespace {

// The start both LIF paths share: a card image or another HP 48/49 object is refused before
// anything is read, a file that ends inside its entry after that; otherwise the entry is read,
// its name upper-cased, and the card source gets its name, type and ImplementationBytes. A name
// that, upper-cased, begins like an HP 48/49 object is refused: the card's file would be.
InputReading readEntry(ByteView file) {
    InputReading reading{InputKind::lifFile, std::nullopt, {}, {}, 0, {}};
    if (isObjectHeader(charactersOf(file.first(std::min(file.size(), objectHeaderPrefixSize))))) {
        reading.refusal = Refusal{"Invalid File Type"};
        return reading;
    }
    if (file.size() < lif::entry::size) {
        reading.refusal = Refusal{"File Too Short"};
        return reading;
    }
    if (lif::beginsAsVolume(file)) {
        reading.refusal = Refusal{"Invalid File Type"};
        reading.notes.emplace_back(volumeNote);
        return reading;
    }
    if (isPlainAsciiText(file.first(lif::entry::size))) {
        reading.refusal = Refusal{"Invalid File Type"};
        reading.notes.emplace_back(plainTextNote);
        return reading;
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

}  // namespace

InputReading readLifFile(ByteView file) {
    InputReading reading = readEntry(file);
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
    const std::uint64_t fileSize =
        lif::announcedBodyNibbles(entry.fileType, entry.implementationBytes);
    if (!card::fitsOnCard(fileSize)) {
        reading.refusal = Refusal{"File Too Large"};
        return reading;
    }
    source.fileSize = static_cast<std::uint32_t>(fileSize);

    // The body starts right after the entry; what the file lacks of it stays zero.
    const ByteView body = file.subspan(lif::entry::size);
    const ByteView carried = body.first(std::min<std::size_t>(body.size(), source.bodyBytes()));
    source.body.assign(carried.begin(), carried.end());
    const std::uint64_t announcedBytes = (fileSize + 1) / 2;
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
        return readEntry(entryBytes_);  // a file that ends inside its entry: refused
    }
    records_->finish([this] { feedText(lif::textLineEnd); });
    return text_->finish();
}

void LifTextFileReading::startBody() {
    InputReading reading = readEntry(entryBytes_);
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
