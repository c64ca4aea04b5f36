// What a file is: the one answer every program and the page take, told from the file's bytes
// and its name alone.
//
// The forms, in the order they are asked about (the first that fits is the answer):
// 1. a LIF volume: its first two bytes are the VolumeID 8000, however short it is; or an
//    archived volume, the ImageDisk or TeleDisk image a disk was kept as, by its signature;
// 2. a card image: an HP 48/49 object, its first 7 bytes "HPHP48-" or "HPHP49-"; an HP-71
//    file as hexadecimal nibbles after the assembler-linker's magic (lif/hp71_ram_file.hpp);
// 3. a lone LIF file: a plausible entry (lif/lif_file.hpp) and a body of one of the lengths a
//    lone LIF file has (all FileLength blocks, or at least what the entry announces, or all
//    blocks and a transfer's padding after them);
// 4. by the name's extension, in any case, ".TXT": plain text, whatever it holds (the text
//    input reads such a file through its lines);
// 5. a file of another kind, known by its first bytes: PDF, ZIP, GZIP, PNG, GIF, JPEG; else,
//    by the extension ".ROM", a ROM body (the bare body the volume extractor writes for a ROM
//    entry), unless it holds text: a text or a hex dump named .ROM is told by what it holds;
// 6. a LIF file cut short: a plausible entry, then less than its body;
// 7. an HP-71 file as hexadecimal nibbles without the magic, as emulators dump a memory file:
//    hexadecimal digits and blanks alone that begin with an HP-71 file header whose length
//    the digits hold (lif/hp71_ram_file.hpp);
//    a hex dump of a ROM (hexadecimal digits and blanks alone, at least a block's worth): the
//    text ROM collections keep an image as, a digit per nibble (lif/hex_nibbles.hpp), read as
//    the ROM body it spells;
// 8. plain text (isPlainText: printable ASCII, Roman-8, TAB, CR, LF, form feed, a final
//    Ctrl-Z), not empty (an empty file is what its name says, or nothing); text in UTF-8 that
//    is no plain text (isUtf8Text) is a file of another kind: its characters beyond ASCII are
//    none of the HP-71's;
// 9. nothing the suite knows.
// The answer says what was seen; what a program does with it is the program's own rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.hpp"
#include "lif/archived_image.hpp"
#include "lif/formats.hpp"

namespace lifcard::lif {

enum class FileForm {
    volume,
    archivedVolume,
    card,
    lifFile,
    romBody,
    romHexDump,
    hp71HexFile,
    foreign,
    cutShortLifFile,
    text,
    unknown,
};

// The kinds of file the first bytes (or, for text in UTF-8, the whole text) name.
enum class ForeignKind { pdf, zip, gzip, png, gif, jpeg, utf8Text };

struct RecognisedFile {
    FileForm form = FileForm::unknown;
    std::optional<ForeignKind> foreign;  // for FileForm::foreign
    std::optional<ArchiveKind> archive;  // for FileForm::archivedVolume
    // For a lone LIF file or one cut short: its entry as it stands.
    std::optional<DirectoryEntry> entry;
    // For a lone LIF file: the bytes its body lacks of FileLength blocks, read as zeros. Zero
    // for a file of one of the two lengths the suite and other LIF tools write (all blocks, or
    // exactly the announced body).
    std::uint64_t paddedBytes = 0;
    // For a lone LIF file: the transfer's padding after its FileLength blocks, no part of it.
    std::uint64_t transferPadBytes = 0;
    // For a LIF file cut short: the body bytes it holds and the ones its entry announces.
    std::uint64_t heldBodyBytes = 0;
    std::uint64_t announcedBytes = 0;
};

// The form of the file `bytes` named `name`. `bytes` may be the file's first bytes alone;
// `fileSize` is then its whole size (none: `bytes` is the whole file).
RecognisedFile recogniseFile(ByteView bytes, std::string_view name,
                             std::optional<std::uint64_t> fileSize = std::nullopt);

// The foreign kind the first bytes of `bytes` name, or nothing.
std::optional<ForeignKind> foreignKindOf(ByteView bytes);

// True for a hex dump: plain ASCII text of hexadecimal digits and blanks (and line ends) alone,
// holding at least a digit for every nibble of a block.
bool isHexDump(ByteView bytes);

// What a foreign file is, in the words every console message uses ("a PDF document").
std::string_view foreignKindWords(ForeignKind kind);

// What a file of the form `seen` is, in the same words ("a card image"); "a file of no form the
// suite knows" for an unknown one.
std::string formWords(const RecognisedFile& seen);

}  // namespace lifcard::lif
