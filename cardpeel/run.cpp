// cardpeel's run on bytes: the steps between reading the card and writing the file it carries.
#include "cardpeel/run.hpp"

#include "cardpeel/report.hpp"

namespace lifcard::cardpeel {

Peeled peelCard(std::string_view cardName, ByteView prefix, std::optional<std::uint64_t> fileSize,
                std::string_view typedOutput, bool asLifFile, NameRules rules) {
    Peeled peeled;
    // The plain check runs before the full read, so a file that is plainly something else also
    // gets a note on what to do with it. Only this path sets note.
    if (const std::optional<card::NotACard> other =
            card::plainlyNotACard(prefix, cardName, fileSize)) {
        peeled.refusal = report::refusalLine(cardName, other->refusal);
        peeled.refusalMessage = other->refusal.message;
        peeled.note = other->note;
        return peeled;
    }
    // A refusal here leaves note empty.
    Result<card::CardContent, Refusal> card = card::readCardFile(prefix, fileSize);
    if (!card.ok()) {
        peeled.refusal = report::refusalLine(cardName, card.error());
        peeled.refusalMessage = card.error().message;
        return peeled;
    }
    // The report, the planned output and the card are set only for a taken card. The card is moved
    // last because cardLines and planOutput still read card.value().
    peeled.report = report::cardLines(card.value());
    peeled.output = card::planOutput(card.value(), typedOutput, asLifFile, rules);
    peeled.card = std::move(card.value());
    return peeled;
}

}  // namespace lifcard::cardpeel
