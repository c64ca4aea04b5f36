// The lines of cardpeel's report.
#include "cardpeel/report.hpp"

#include "common/format.hpp"

namespace lifcard::cardpeel::report {

namespace {

constexpr std::size_t width = 18;

std::string field(std::string_view name, std::string_view value) {
    return reportLabel(name, width).append(value);
}

}  // namespace

std::string progress(std::string_view cardName) {
    return "Reading card " + std::string(cardName) + " ... ";
}

std::vector<std::string> cardLines(const CardContent& card) {
    return {field("ObjectHeader", card.objectHeader), field("FileName", card.fileName),
            field("FileType", hexadecimal(card.fileType, 4)),
            field("BodyBytes",
                  hexadecimal(card.bodyBytes, 4) + " (" + decimal(card.bodyBytes) + " bytes)"),
            field("TrackCount", decimal(card.trackCount))};
}

std::string outputLine(std::string_view outputName) {
    return field("OutputName", outputName);
}

std::string refusalLine(std::string_view cardName, const Refusal& refusal) {
    return aboutLine("cardpeel", cardName, refusal.message);
}

}  // namespace lifcard::cardpeel::report
