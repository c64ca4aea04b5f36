// Rebuilding the file a card carries: its name, its directory entry and its bytes.
#include "card/carried_file.hpp"

#include <algorithm>

#include "card/card_format.hpp"
#include "lif/output_name.hpp"
#include "lif/text_body.hpp"

namespace lifcard::card {

namespace {

// The blanks that pad the card's 8 name characters to a directory entry's 10.
constexpr std::string_view namePadding = "  ";
static_assert(card::track::fileNameCharacters + namePadding.size() == lif::entry::fileNameWidth);

}  // namespace

std::string outputName(const CardContent& card) {
    return lif::outputName(card.fileName, card.fileType);
}

std::string textCardNameBack(std::string_view cardName, NameRules rules) {
    return lif::textFileNameFor(lif::outputName(cardName, lif::type::text, rules))
        .substr(0, track::fileNameCharacters);
}

PlannedOutput planOutput(const CardContent& card, std::string_view typedOutput, bool asLifFile,
                         NameRules rules) {
    if (asLifFile) {
        return {{lif::lifFileExtension(card.fileType), lif::ExtractionMode::lifFile,
                 lif::ruleForFileType(card.fileType).name},
                typedOutput.empty() ? lif::lifFileName(card.fileName, card.fileType, rules)
                                    : std::string(typedOutput)};
    }
    return {lif::ruleForFileType(card.fileType),
            typedOutput.empty() ? lif::outputName(card.fileName, card.fileType, rules)
                                : std::string(typedOutput)};
}

std::uint32_t carriedFileSize(const CardContent& card) {
    // The card reader has checked that the type's length fits the card: a TEXT body ends in
    // its end marker, and other types announce the card's BodyBytes.
    const std::uint64_t nibbles =
        card.fileType == lif::type::text
            ? 2 * lif::textBodyLength(card.body).value_or(card.body.size())
            : lif::announcedBodyNibbles(card.fileType, card.implementationBytes);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(nibbles, 2 * card.body.size()));
}

lif::DirectoryEntry rebuiltEntry(const CardContent& card) {
    lif::DirectoryEntry entry;
    entry.fileName = card.fileName + std::string(namePadding);
    entry.fileType = card.fileType;
    entry.startRecord = 0;
    // The LIF-file reader takes BodyBytes bytes after the entry, BodyBytes coming from FileType
    // and ImplementationBytes (the card reader has checked that they announce the card's
    // BodyBytes); it completes a shorter body with zeros and never reads past BodyBytes. Of all
    // the LIF files that give back the card's body, this is the smallest one whose body is
    // whole blocks counted by FileLength and holds every body byte, so the reader neither pads
    // nor skips anything: the body padded with zeros to whole blocks. It is also the length an
    // HP-71 gives the file, since a block holds a whole number of 4-byte groups.
    entry.fileLength = static_cast<std::uint32_t>(lif::blocksFor(card.bodyBytes));
    entry.creationDate = {};
    entry.volumeNumber = lif::onlyVolumeNumber;
    entry.implementationBytes = card.implementationBytes;
    return entry;
}

ByteBuffer outputBytes(const CardContent& card, const PlannedOutput& output) {
    switch (output.rule.mode) {
        case lif::ExtractionMode::text:
            return lif::textBodyAsLines(card.body, 0, card.body.size());
        case lif::ExtractionMode::raw:
            return card.body;
        case lif::ExtractionMode::lifFile:
            break;
    }
    const lif::DirectoryEntry entry = rebuiltEntry(card);
    ByteBuffer file(lif::entry::size + lif::blocksToBytes(entry.fileLength), 0);
    const auto entryBytes = lif::encodeDirectoryEntry(entry);
    std::copy(entryBytes.begin(), entryBytes.end(), file.begin());
    std::copy(card.body.begin(), card.body.end(), file.begin() + lif::entry::size);
    return file;
}

}  // namespace lifcard::card
