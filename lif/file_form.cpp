// Telling the forms of a file apart, in the one order every program and the page share.
#include "lif/file_form.hpp"

#include <algorithm>
#include <array>

#include "common/names.hpp"
#include "common/signatures.hpp"
#include "common/text_lines.hpp"
#include "lif/hex_nibbles.hpp"
#include "lif/hp71_ram_file.hpp"
#include "lif/lif_file.hpp"

namespace lifcard::lif {

namespace {

// The extension is upper-cased before the comparison, so ".txt", ".Txt" and ".TXT" all match when
// the caller passes the upper-case form.
bool hasExtension(std::string_view name, std::string_view extension) {
    return upperCase(extensionOf(name)) == extension;
}

}  // namespace

// Only a signature for a document, archive or picture gives a kind. The suite's own forms (volume,
// disk images, card, HP-71 hex file) give nothing here, as does a file with no signature, so those
// forms are never called foreign.
std::optional<ForeignKind> foreignKindOf(ByteView bytes) {
    const Signature* signature = signatureOf(bytes);
    if (signature == nullptr) {
        return std::nullopt;
    }
    switch (signature->form) {
        case SignatureForm::pdf:
            return ForeignKind::pdf;
        case SignatureForm::zip:
            return ForeignKind::zip;
        case SignatureForm::gzip:
            return ForeignKind::gzip;
        case SignatureForm::png:
            return ForeignKind::png;
        case SignatureForm::gif:
            return ForeignKind::gif;
        case SignatureForm::jpeg:
            return ForeignKind::jpeg;
        case SignatureForm::lifVolume:
        case SignatureForm::imageDisk:
        case SignatureForm::teleDisk:
        case SignatureForm::card:
        case SignatureForm::hp71HexFile:
            break;
    }
    return std::nullopt;
}

// Each byte of a block is two nibbles, and the dump spells one digit per nibble, so a dump needs
// at least twice blockSize digits.
bool isHexDump(ByteView bytes) {
    const std::optional<SpelledNibbles> spelled = spelledNibbles(bytes);
    return spelled && spelled->nibbles >= 2 * blockSize;
}

// The checks run in the order the header lists. `size` is the whole file's length even when only a
// prefix is passed. It is what decides how the body fits and whether the file is empty, while
// every look at content uses the prefix alone.
RecognisedFile recogniseFile(ByteView whole, std::string_view name,
                             std::optional<std::uint64_t> fileSize) {
    const std::uint64_t size = fileSize.value_or(whole.size());
    // The same first bytes, whatever a caller holds of the file.
    const ByteView bytes = whole.first(std::min(whole.size(), recognisedPrefixBytes));
    RecognisedFile seen;
    // A foreign signature is not taken here: a lone LIF file or a .TXT name is asked about first,
    // and only then the foreign kinds.
    if (const Signature* signature = signatureOf(bytes);
        signature != nullptr && !isForeign(signature->form)) {
        if (signature->form == SignatureForm::lifVolume) {
            seen.form = FileForm::volume;
        } else if (signature->form == SignatureForm::card) {
            seen.form = FileForm::card;
        } else if (signature->form == SignatureForm::hp71HexFile) {
            seen.form = FileForm::hp71HexFile;
        } else {
            // The other own signatures, the ones not matched above, are kept disk images, and
            // `archiveKindOf` says which of the two.
            seen.form = FileForm::archivedVolume;
            seen.archive = archiveKindOf(bytes);
        }
        return seen;
    }
    // `parseDirectoryEntry` reads the entry at offset 0, and its result is dereferenced at once
    // below.
    if (isPlausibleEntry(bytes)) {
        seen.entry = parseDirectoryEntry(bytes, 0);
        const std::uint64_t bodyBytes = size - entry::size;
        // The body fits when it holds all FileLength blocks or at least the announced bytes. These
        // are the only cases that return a lone LIF file.
        switch (bodyFit(*seen.entry, bodyBytes)) {
            case BodyFit::whole:
            case BodyFit::announced:
                seen.form = FileForm::lifFile;
                return seen;
            case BodyFit::padded:
                seen.form = FileForm::lifFile;
                // The entry is kept, but the missing bytes up to the whole blocks are read as
                // zeros. For example, with a bodyLength of 512 and 300 bytes held, paddedBytes is
                // 212.
                seen.paddedBytes = seen.entry->bodyLength() - bodyBytes;
                return seen;
            case BodyFit::transferPadded: {
                // The padding is told by its bytes where the first bytes hold it, else by the
                // file's size alone.
                const std::uint64_t blocksEnd = entry::size + seen.entry->bodyLength();
                if (blocksEnd < bytes.size() &&
                    !isTransferPadding(bytes.subspan(static_cast<std::size_t>(blocksEnd)))) {
                    // If the bytes after the blocks are not padding, the file falls through to the
                    // later checks. Its entry is kept, but heldBodyBytes and announcedBytes stay
                    // 0, so it can never be taken for a file cut short.
                    break;
                }
                seen.form = FileForm::lifFile;
                seen.transferPadBytes = bodyBytes - seen.entry->bodyLength();
                return seen;
            }
            // The entry does not decide yet. A .TXT name, a foreign signature or a ROM body still
            // outranks a file cut short, which is only answered at the check further down.
            case BodyFit::cutShort:
                seen.heldBodyBytes = bodyBytes;
                seen.announcedBytes =
                    std::min(announcedBodyBytes(*seen.entry), seen.entry->bodyLength());
                break;
            // A body longer than every accepted length leaves both counts at 0, so the file goes
            // on to be judged as text or as a hex dump.
            case BodyFit::tooLong:
                break;
        }
    }
    // A fresh answer is built, so any entry parsed above is dropped.
    if (hasExtension(name, ".TXT")) {
        return {FileForm::text, std::nullopt, std::nullopt, std::nullopt, 0, 0, 0};
    }
    if (const std::optional<ForeignKind> foreign = foreignKindOf(bytes)) {
        return {FileForm::foreign, foreign, std::nullopt, std::nullopt, 0, 0, 0};
    }
    // A ROM body is the code of a ROM, no text: a text named .ROM (a hex dump among them) is
    // told by what it holds, below.
    if (hasExtension(name, ".ROM") &&
        (bytes.empty() || (!isPlainText(bytes) && !isUtf8Text(bytes)))) {
        return {FileForm::romBody, std::nullopt, std::nullopt, std::nullopt, 0, 0, 0};
    }
    // Only the cutShort case sets announcedBytes. A cut-short entry that announces no body
    // therefore never becomes a file cut short.
    if (seen.entry && seen.heldBodyBytes < seen.announcedBytes) {
        seen.form = FileForm::cutShortLifFile;
        return seen;
    }
    // An empty .TXT or .ROM file was already answered by its name, so what reaches this point is
    // unknown.
    if (size == 0) {
        return {};  // nothing to tell by, but a name
    }
    // The whole size is passed along, since the header's length has to agree with the file's
    // length and not only with the prefix.
    if (beginsAsHp71HexFile(bytes, size)) {
        return {FileForm::hp71HexFile, std::nullopt, std::nullopt, std::nullopt, 0, 0, 0};
    }
    if (isHexDump(bytes)) {
        return {FileForm::romHexDump, std::nullopt, std::nullopt, std::nullopt, 0, 0, 0};
    }
    if (isPlainText(bytes)) {
        return {FileForm::text, std::nullopt, std::nullopt, std::nullopt, 0, 0, 0};
    }
    if (isUtf8Text(bytes)) {
        return {FileForm::foreign, ForeignKind::utf8Text, std::nullopt, std::nullopt, 0, 0, 0};
    }
    // Bytes that are neither text nor a hex dump remain unknown.
    return {};
}

std::string_view foreignKindWords(ForeignKind kind) {
    switch (kind) {
        case ForeignKind::pdf:
            return signatureWords(SignatureForm::pdf);
        case ForeignKind::zip:
            return signatureWords(SignatureForm::zip);
        case ForeignKind::gzip:
            return signatureWords(SignatureForm::gzip);
        case ForeignKind::png:
            return signatureWords(SignatureForm::png);
        case ForeignKind::gif:
            return signatureWords(SignatureForm::gif);
        case ForeignKind::jpeg:
            return signatureWords(SignatureForm::jpeg);
        case ForeignKind::utf8Text:
            return "text in UTF-8, whose characters beyond ASCII the HP-71 does not have "
                   "(iconv -f UTF-8 -t HP-ROMAN8//TRANSLIT converts it)";
    }
    // This line is reached only by a value that is none of the enumerators.
    return "a file of another kind";
}

std::string formWords(const RecognisedFile& seen) {
    switch (seen.form) {
        case FileForm::volume:
            return std::string(signatureWords(SignatureForm::lifVolume));
        case FileForm::archivedVolume:
            // The archive kind is set whenever archivedVolume is, at the archive branch above. Any
            // kind other than ImageDisk is described as TeleDisk.
            return std::string(signatureWords(*seen.archive == ArchiveKind::imageDisk
                                                  ? SignatureForm::imageDisk
                                                  : SignatureForm::teleDisk));
        case FileForm::card:
            return std::string(signatureWords(SignatureForm::card));
        case FileForm::lifFile:
            return "a lone LIF file";
        case FileForm::cutShortLifFile:
            return "a LIF file cut short";
        case FileForm::text:
            return "a text file";
        case FileForm::romBody:
            return "a ROM body";
        case FileForm::romHexDump:
            return "a hex dump of a ROM";
        case FileForm::hp71HexFile:
            return std::string(signatureWords(SignatureForm::hp71HexFile));
        case FileForm::foreign:
            return std::string(foreignKindWords(*seen.foreign));
        case FileForm::unknown:
            break;
    }
    return "a file of no form the suite knows";
}

}  // namespace lifcard::lif
