// What an input path makes of one input file: the values its report shows, and either the
// complete card source or the refusal that ends the run.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card/card_source.hpp"
#include "common/result.hpp"
#include "lif/formats.hpp"

namespace lifcard::magstrip {

enum class InputKind { lifFile, text };

// The refusal of a file whose card would carry a FileName that begins like an HP 48/49 object
// ("HPHP48-", "HPHP49-", isObjectHeader): the LIF file that holds such a name in its first
// bytes is taken for an object, so no card may carry one. A text's card is refused so too when
// the text file written for it would not give its name back.
inline constexpr std::string_view invalidFileName = "Invalid File Name";

struct InputReading {
    InputKind kind = InputKind::lifFile;
    // A LIF file's directory entry as read, its name upper-cased: the report shows its fields.
    // None for a text file, and for a LIF file shorter than its entry.
    std::optional<lif::DirectoryEntry> entry;
    // Complete unless there is a refusal; a text file's FileName and FileType are always set.
    card::CardSource source;
    std::optional<Refusal> refusal;
    // The bytes a LIF file lacks of its announced body (FileSize nibbles rounded up to whole
    // bytes), made up with zeros. The card's own rounding up to BodyBytes never counts.
    std::uint64_t missingBodyBytes = 0;
    // Advice for the user that changes nothing of the run: what to do about a refusal, a name
    // the card cuts or an HP-71 does not take, a text a Ctrl-Z ended early. One line each.
    std::vector<std::string> notes;
};

// The notes about the FileName a card carries: its first 8 characters, when `fileName` holds
// more (blanks aside), and when they are not a name an HP-71 takes.
std::vector<std::string> carriedNameNotes(std::string_view fileName);

}  // namespace lifcard::magstrip
