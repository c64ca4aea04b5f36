// Splits the bytes of a text file into its lines.
#include "common/text_lines.hpp"

namespace lifcard {

void TextLineReader::feed(ByteView piece, const LineSink& take) {
    for (const std::uint8_t byte : piece) {
        if (ended_) {
            return;
        }
        if (!started_ && byte == endOfFileMark) {
            ended_ = true;
            return;
        }
        started_ = true;
        if (byte == lineFeed) {
            take(line_);
            line_.clear();
            lineBytes_ = 0;
            started_ = false;
            skipping_ = false;
            continue;
        }
        ++lineBytes_;
        if (skipping_ || byte == carriageReturn) {
            continue;
        }
        if (byte == endOfFileMark) {
            skipping_ = true;
        } else {
            line_.push_back(static_cast<char>(byte));
        }
    }
}

void TextLineReader::finish(const LineSink& take) {
    if (started_) {
        take(line_);
        line_.clear();
        lineBytes_ = 0;
        started_ = false;
        skipping_ = false;
    }
    ended_ = true;
}

std::vector<std::string> splitTextLines(ByteView content) {
    std::vector<std::string> lines;
    const auto keep = [&](const std::string& line) { lines.push_back(line); };
    TextLineReader reader;
    reader.feed(content, keep);
    reader.finish(keep);
    return lines;
}

}  // namespace lifcard
