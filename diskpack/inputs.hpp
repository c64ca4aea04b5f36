// What each FILE of a run becomes on the volume: its directory entry and its body, told apart
// by content first and by extension second.
//
// - A card image (first 7 bytes "HPHP48-" or "HPHP49-"): the file it carries, as the card
//   reader takes it apart, under the entry the card reader rebuilds.
// - A lone LIF file (lif/lif_file.hpp): its entry kept byte for byte, its body as it stands.
// - ".TXT", in any case: a TEXT body (type 0x0001) of the file's lines, by the suite's text-line
//   rules and record writer.
// - ".ROM", in any case: a ROM body (type 0xE21C), its length in nibbles in ImplementationBytes.
// - Any other file with a type code given: a raw body of that type; for the type 0x0001 only a
//   TEXT body (records and end marker).
// - A file that begins with a plausible entry but ends before its body: refused as a LIF file
//   cut short.
// - Any other plain text file (isPlainText), whatever its name: a TEXT body of its lines.
// Text, ROM and raw bodies are named after the file and dated by it.
//
// Bytes in, entry and body out; nothing here touches a file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.hpp"
#include "common/result.hpp"
#include "lif/creation_date.hpp"
#include "lif/file_form.hpp"
#include "lif/formats.hpp"

namespace lifcard::diskpack {

enum class InputForm { lifFile, card, text, rom, raw };

// A FILE made ready for the volume.
struct AddedFile {
    InputForm form = InputForm::lifFile;
    lif::DirectoryEntry entry;  // StartRecord and FileLength are set where the body is placed
    ByteBuffer body;
    std::optional<std::uint32_t> wantedStart;  // a LIF file's own StartRecord
    std::vector<std::string> notes;            // advice on how the file was taken
};

// What the run knows about one FILE besides its bytes.
struct InputContext {
    std::string_view inputName;            // as typed
    std::optional<std::uint16_t> rawType;  // the type code given for raw bodies
    std::optional<std::string> name;       // the name given for this FILE
    // The date a text, ROM or raw body gets, asked only for them; none gives no date.
    std::function<lif::CreationDateBytes()> date{};
};

// True for a name an HP-71 takes (lif::hp71NameRule).
using lif::isHp71FileName;

// The FILE `bytes` as it goes onto the volume, or why it cannot.
Result<AddedFile, Refusal> prepareInput(ByteView bytes, const InputContext& context);

// The refusal of a file diskpack never takes whatever its size (a LIF volume, or a file of another
// kind, without a type code), told from what it is (`seen`); nothing for any other file.
std::optional<Refusal> formRefusal(const lif::RecognisedFile& seen, bool typeCodeGiven);

// The type code a --type value names: 1 to 4 hexadecimal digits, not 0 or FFFF.
std::optional<std::uint16_t> typeCodeFrom(std::string_view text);

}  // namespace lifcard::diskpack
