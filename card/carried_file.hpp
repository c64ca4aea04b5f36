// The HP-71 file a card carries, rebuilt as the volume extractor would have written it: its
// name from the card's FileName and the extension of its type, and its bytes by the type's
// extraction mode (a TEXT body as lines of text, a ROM body bare, every other body as a LIF
// file behind a rebuilt directory entry); or, asked for, as a LIF file whatever its type.
//
// Bytes in, name and bytes out; the program writes them.
#pragma once

#include <string>
#include <string_view>

#include "card/card_reader.hpp"
#include "common/bytes.hpp"
#include "common/names.hpp"
#include "lif/formats.hpp"

namespace lifcard::card {

// What the card becomes.
struct PlannedOutput {
    lif::FileTypeRule rule;  // extension and extraction mode of the card's FileType
    std::string name;        // the output file's name
};

// The output file name: the card's FileName trimmed and made plain, followed by the extension.
std::string outputName(const CardContent& card);

// The FileName (its first 8 characters, as a card carries it) that the card of the text file
// written for a card of type 0x0001 named `cardName` carries: the card's name made a file name
// (lif::outputName, with ".TXT") and read back as the text input reads a file's name. A name
// comes back when this is the name itself; one with leading blanks or control bytes does not.
std::string textCardNameBack(std::string_view cardName, NameRules rules = hostNameRules);

// The output of `card`, under `typedOutput` when one is given (used as typed), otherwise under
// outputName(card); with `asLifFile` a LIF file whatever the type, under the name of
// lif::lifFileName (a text type's LIF file is ".DAT", never ".TXT"). A name made from the
// card's FileName follows `rules`.
PlannedOutput planOutput(const CardContent& card, std::string_view typedOutput,
                         bool asLifFile = false, NameRules rules = hostNameRules);

// The size of the file a card carries, in nibbles, as its entry announces it (the FileSize
// magstrip reports for the card): by its ImplementationBytes, or for the text type 0x0001 its
// TEXT body up to and including the end marker. The card's BodyBytes rounds it up to whole
// groups of 8 nibbles.
std::uint32_t carriedFileSize(const CardContent& card);

// The directory entry of the rebuilt LIF file. The card carries only FileName (8 characters),
// FileType and ImplementationBytes; the rest is what a file alone on a fresh volume has:
// StartRecord 0, no CreationDate, VolumeNumber 8001, and FileLength the blocks of the body.
lif::DirectoryEntry rebuiltEntry(const CardContent& card);

// The bytes written for `output`: the TEXT body's lines with CR LF, the bare body, or the LIF
// file (rebuilt entry, then the body padded with zeros to whole blocks).
ByteBuffer outputBytes(const CardContent& card, const PlannedOutput& output);

}  // namespace lifcard::card
