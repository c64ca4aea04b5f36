// Splits the bytes of a text file into its lines.
#include "common/text_lines.hpp"

#include <algorithm>
#include <string>

namespace lifcard {

namespace {

// A byte of plain text: printable ASCII, TAB, LF, CR, form feed, Roman-8 from 0xA0 up.
bool isTextByte(std::uint8_t byte) {
    // Accepts bytes from 0x20 up except DEL (0x7F) and 0x80 to 0x9F, plus the four controls.
    // Ctrl-Z is not among them, so the only Ctrl-Z that passes is the single end mark that
    // withoutEndMark strips. For example, 0xA0 passes and 0x85 fails.
    return (byte >= 0x20 && byte != 0x7F && (byte < 0x80 || byte >= 0xA0)) || byte == tab ||
           byte == lineFeed || byte == carriageReturn || byte == formFeed;
}

// The text without the one Ctrl-Z that may end it.
ByteView withoutEndMark(ByteView content) {
    // Only one last Ctrl-Z is cut. A text ending in two of them keeps the first, which isTextByte
    // then refuses.
    return !content.empty() && content.back() == endOfFileMark ? content.first(content.size() - 1)
                                                               : content;
}

}  // namespace

bool isPlainText(ByteView content) {
    content = withoutEndMark(content);
    return std::all_of(content.begin(), content.end(), isTextByte);
}

bool isUtf8Text(ByteView content) {
    content = withoutEndMark(content);
    bool sequenceSeen = false;
    std::size_t at = 0;
    while (at < content.size()) {
        const std::uint8_t lead = content[at];
        if (lead < 0x80) {
            if (!isTextByte(lead)) {
                return false;
            }
            ++at;
            continue;
        }
        // The lead byte of a sequence of two (C2 to DF), three (E0 to EF) or four (F0 to F4)
        // bytes, the rest each 80 to BF.
        const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                                   : lead >= 0xE0 && lead <= 0xEF ? 3
                                   : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                                  : 0;
        if (length == 0) {
            return false;
        }
        // Only the continuation bytes actually present are checked. A sequence cut off by the end
        // passes, and `at` then steps past the end, which ends the loop.
        for (std::size_t next = at + 1; next < at + length && next < content.size(); ++next) {
            if (content[next] < 0x80 || content[next] > 0xBF) {
                return false;
            }
        }
        sequenceSeen = true;
        at += length;
    }
    // A text whose sequences use only bytes from 0xA0 up is also plain Roman-8 text, so it is left
    // to isPlainText. For example, C3 A9 gives false here, while C3 89 holds 0x89, which plain
    // text refuses, so it gives true.
    return sequenceSeen && !isPlainText(content);
}

bool isOnlyEndOfFileMarks(ByteView bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](std::uint8_t byte) { return byte == endOfFileMark; });
}

std::string textEndedEarlyNote(std::uint64_t taken, std::uint64_t unread, bool moreThan) {
    if (unread == 1 && !moreThan) {
        return "a Ctrl-Z (byte " + std::to_string(taken) +
               ") ends the text: the byte after it was not read";
    }
    return "a Ctrl-Z (byte " + std::to_string(taken) +
           ") ends the text: " + (moreThan ? "more than " : "the ") + std::to_string(unread) +
           " bytes after it were not read";
}

std::string carriageReturnLineEndsNote() {
    return "the text holds CRs and no LF (the line ends of an old Mac file): every CR is "
           "dropped, so it is one line; convert its line ends first (tr '\\r' '\\n' < OLD > "
           "NEW.TXT)";
}

void TextLineReader::feed(ByteView piece, const LineSink& take) {
    for (const std::uint8_t byte : piece) {
        if (ended_) {
            return;
        }
        ++bytesTaken_;
        // The Ctrl-Z is counted in bytesTaken_ before the text ends, so bytesTaken_ is its
        // position counted from 1. With AB CR LF C Ctrl-Z D LF Ctrl-Z X Y, the lines are AB and C,
        // and the second Ctrl-Z, byte 9, ends the text.
        if (!started_ && byte == endOfFileMark) {
            ended_ = true;
            endedByMark_ = true;
            return;
        }
        started_ = true;
        if (byte == lineFeed) {
            lineFeed_ = true;
            take(line_);
            line_.clear();
            lineBytes_ = 0;
            started_ = false;
            skipping_ = false;
            continue;
        }
        ++lineBytes_;
        if (skipping_) {
            continue;
        }
        // Any CR is dropped, not only one directly before an LF. A CR still sets started_, so a
        // Ctrl-Z after it starts skipping instead of ending the file.
        if (byte == carriageReturn) {
            carriageReturn_ = true;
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
    // started_ also holds for a line whose bytes were all dropped or skipped, so such a line is
    // handed over empty. After a Ctrl-Z has ended the file, started_ is false and nothing is
    // handed over.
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
