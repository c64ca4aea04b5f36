// The lines of cardpeel's report.
#include "cardpeel/report.hpp"

#include "card/carried_file.hpp"
#include "common/format.hpp"

namespace lifcard::cardpeel::report {

namespace {

// Values start at column 19: reportLabel pads a name to 16 characters and then adds "= ", so
// "FileName" (8 characters) gets 8 blanks. A name of 16 or more characters gets no blanks and
// pushes its value right.
constexpr std::size_t width = 18;

std::string field(std::string_view name, std::string_view value) {
    return reportLabel(name, width).append(value);
}

}  // namespace

std::string progress(std::string_view cardName) {
    // The trailing blank leaves room for the word that ends this line later, such as "Unreadable!"
    // from endProgressOnFailedRead.
    return "Reading card " + std::string(cardName) + " ... ";
}

std::vector<std::string> cardLines(const card::CardContent& card) {
    // FileSize is the carried file's size from carriedFileSize, shown in nibbles and in bytes by
    // fileSizeText. It is not derived from BodyBytes, which is the card's own field: BodyBytes
    // 0x140 shows as "0140 (320 bytes)".
    return {field("ObjectHeader", card.objectHeader),
            field("FileName", card.fileName),
            field("FileType", hexadecimal(card.fileType, 4)),
            field("FileSize", fileSizeText(carriedFileSize(card))),
            field("BodyBytes",
                  hexadecimal(card.bodyBytes, 4) + " (" + decimal(card.bodyBytes) + " bytes)"),
            field("TrackCount", decimal(card.trackCount))};
}

std::string outputLine(std::string_view outputName) {
    return field("OutputName", outputName);
}

std::vector<std::string> help() {
    // takeOptions builds this text only when --help asks for it, through its HelpLines pointer.
    return helpLines({
        "cardpeel",
        "[-q] [--lif-file] [-O | -k] [--] CARD [OUTPUT]",
        {"Writes the HP-71 file that the card image CARD carries, under the card's",
         "FileName and the extension of its type, or as OUTPUT: text types as a",
         "text file with CR LF lines, ROM types as the bare body, every other type",
         "as a LIF file that magstrip turns back into the same card. --lif-file",
         "writes a LIF file whatever the type (a text type's as .DAT), which",
         "magstrip (--lif-text for type 0001) turns back into the same card. Every",
         "field is checked first, and the card must be one magstrip writes; a",
         "faulty card is named and nothing is written."},
        operands,
        options,
        {"  0  the file written; also the usage line",
         "  1  no such card, a card that cannot be read or fails a check, or the",
         "     file could not be written (the card itself is never replaced)"},
        {"  cardpeel GAME.CRD   writes GAME.BAS, which magstrip turns into GAME.CRD"},
    });
}

std::string refusalLine(std::string_view cardName, const Refusal& refusal) {
    // aboutLine passes cardName through shownName, so control bytes in the name print as \xNN and
    // cannot break the standard error line.
    return aboutLine("cardpeel", cardName, refusal.message);
}

}  // namespace lifcard::cardpeel::report
