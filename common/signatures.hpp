// The one table of the forms a file names by its first bytes: a LIF volume, a volume kept as an
// ImageDisk or TeleDisk image, an HP 48/49 object such as a card image, and the kinds of file of
// other programs that users hand the suite by mistake. The recogniser of forms (lif/file_form)
// and the output policy (common/held_form) both ask it, so that no program tells these forms
// apart by a test of its own.
//
// Beside the table, the one amount of a file that is looked at to tell its form:
// recognisedPrefixBytes from its start, with its whole size. Every program and the page read
// that much of a file, so that each names the same form for the same file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/bytes.hpp"

namespace lifcard {

// The first bytes of a file that the forms are told by: at most this many, with the file's size.
inline constexpr std::size_t recognisedPrefixBytes = std::size_t{64} * 1024;

enum class SignatureForm {
    lifVolume,  // the VolumeID 8000
    imageDisk,  // "IMD " and a version, "IMD 1.18: ..."
    teleDisk,   // "TD" (or "td", advanced compression), a zero and a header CRC that holds
    card,       // "HPHP48-" or "HPHP49-"
    // the 8-byte magic of the HP-71 assembler-linker's output, an HP-71 file as hexadecimal
    // nibbles: the C long 0x1B080100 as a 64-bit host stores it
    hp71HexFile,
    pdf,
    zip,
    gzip,
    png,
    gif,
    jpeg,
};

struct Signature {
    std::string_view bytes;  // the file's first bytes
    SignatureForm form;
    // What a file of the form is, in the words every message uses.
    std::string_view words;
    // A further test of the first bytes, where the signature alone names too many files.
    bool (*confirms)(ByteView first) = nullptr;
};

// The TeleDisk CRC-16 of `bytes` (polynomial 0xA097, preset 0, most significant bit first),
// continuing from `crc`.
std::uint16_t teleDiskCrc(ByteView bytes, std::uint16_t crc = 0);

namespace signature {
// An ImageDisk image: "IMD " then a version digit and a dot.
bool confirmsImageDisk(ByteView first);
// A TeleDisk image: its 12-byte header, whose last two bytes are the CRC of the first ten.
bool confirmsTeleDisk(ByteView first);
}  // namespace signature

// The signatures, as the formats' own descriptions give them. A LIF volume's VolumeID comes
// first: no other row begins with 80 00.
inline constexpr std::array signatures{
    Signature{std::string_view("\x80\x00", 2), SignatureForm::lifVolume, "a LIF volume"},
    Signature{"IMD ", SignatureForm::imageDisk, "a LIF volume kept as an ImageDisk image",
              signature::confirmsImageDisk},
    Signature{std::string_view("TD\0", 3), SignatureForm::teleDisk,
              "a LIF volume kept as a TeleDisk image", signature::confirmsTeleDisk},
    Signature{std::string_view("td\0", 3), SignatureForm::teleDisk,
              "a LIF volume kept as a TeleDisk image", signature::confirmsTeleDisk},
    Signature{"HPHP48-", SignatureForm::card, "a card image"},
    Signature{"HPHP49-", SignatureForm::card, "a card image"},
    Signature{std::string_view("\x00\x01\x08\x1B\x00\x00\x00\x00", 8), SignatureForm::hp71HexFile,
              "an HP-71 file as hexadecimal nibbles"},
    Signature{std::string_view("\x00\x00\x00\x00\x1B\x08\x01\x00", 8), SignatureForm::hp71HexFile,
              "an HP-71 file as hexadecimal nibbles"},
    Signature{"%PDF-", SignatureForm::pdf, "a PDF document"},
    Signature{"PK\x03\x04", SignatureForm::zip, "a ZIP archive"},
    Signature{"PK\x05\x06", SignatureForm::zip, "a ZIP archive"},  // an empty archive
    Signature{"\x1F\x8B", SignatureForm::gzip, "a gzip-compressed file"},
    Signature{"\x89PNG\r\n\x1A\n", SignatureForm::png, "a PNG image"},
    Signature{"GIF87a", SignatureForm::gif, "a GIF image"},
    Signature{"GIF89a", SignatureForm::gif, "a GIF image"},
    Signature{"\xFF\xD8\xFF", SignatureForm::jpeg, "a JPEG image"},
};

// The row whose signature the first bytes of `bytes` carry (and whose test they pass), or nothing.
const Signature* signatureOf(ByteView bytes);

// True for the forms that hold a LIF volume, archived or not.
constexpr bool holdsVolume(SignatureForm form) {
    return form == SignatureForm::lifVolume || form == SignatureForm::imageDisk ||
           form == SignatureForm::teleDisk;
}

// True for the kinds of file of other programs (PDF, ZIP, ...), none of which is an HP-71 file.
constexpr bool isForeign(SignatureForm form) {
    return !holdsVolume(form) && form != SignatureForm::card && form != SignatureForm::hp71HexFile;
}

// The words of a form's first row: "a card image".
std::string_view signatureWords(SignatureForm form);

}  // namespace lifcard
