// magstrip's run on what it read: the steps between reading the input and writing the card.
#include "magstrip/run.hpp"

#include "card/card_format.hpp"
#include "card/card_writer.hpp"
#include "magstrip/report.hpp"

namespace lifcard::magstrip {

// The input lines come first on both paths. A refusal stops before the card, so cardImage stays
// empty and the report ends with the input lines.
Conversion convert(const InputReading& reading, bool hp49Target) {
    Conversion conversion;
    conversion.report = report::inputLines(reading);
    if (reading.refusal) {
        conversion.refusal = reading.refusal;
        return conversion;
    }
    const card::CardSource& source = reading.source;
    conversion.report.push_back(report::fileSizeLine(source));
    conversion.report.emplace_back();
    conversion.cardImage = card::writeCardImage(source, hp49Target);
    // The number of track lines comes from the card source's rounded size, the same source
    // writeCardImage was given.
    for (std::string& line : report::trackLines(card::trackCountFor(source.roundedSize()))) {
        conversion.report.push_back(std::move(line));
    }
    // A short body still yields a card; main prints this warning and sets exit status 1.
    if (reading.missingBodyBytes > 0) {
        conversion.warning = report::bodyShortBy(reading);
    }
    return conversion;
}

}  // namespace lifcard::magstrip
