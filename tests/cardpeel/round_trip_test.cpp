// cardpeel is magstrip's inverse, checked with the cores in-process: the card of a file, taken
// back by cardpeel and made into a card again by magstrip, is the same card byte for byte; the
// bare body of a ROM type is the card's body.
#include <gtest/gtest.h>

#include "card/card_reader.hpp"
#include "card/card_writer.hpp"
#include "card/carried_file.hpp"
#include "diskpeel/extraction.hpp"
#include "magstrip/lif_input.hpp"
#include "magstrip/text_input.hpp"
#include "tests/support/lif_assembler.hpp"
#include "tests/support/sample_volume.hpp"

namespace lifcard::testing {
namespace {

// What cardpeel makes of `card`: the card's content, the output's name and bytes.
struct Peeled {
    card::CardContent content;
    std::string name;
    ByteBuffer bytes;
};

Peeled peel(const ByteBuffer& card, bool asLifFile = false) {
    auto read = card::readCard(card);
    if (!read.ok()) {
        ADD_FAILURE() << "card refused: " << read.error().message;
        return {};
    }
    const card::PlannedOutput output = card::planOutput(read.value(), "", asLifFile);
    ByteBuffer bytes = card::outputBytes(read.value(), output);
    return {std::move(read.value()), output.name, std::move(bytes)};
}

// The card magstrip makes of the file `name` with `content`, as its run chooses the input path.
ByteBuffer magstripCard(const std::string& name, const ByteBuffer& content, bool hp49) {
    const magstrip::InputReading reading = name.ends_with(".TXT")
                                               ? magstrip::readTextFile(content, name)
                                               : magstrip::readLifFile(content);
    EXPECT_FALSE(reading.refusal.has_value()) << name << ": " << reading.refusal->message;
    return card::writeCardImage(reading.source, hp49);
}

// Every file of the bundled sample: diskpeel's output for the text and LIF-file types, and the
// LIF file of the entry for the ROM type, which magstrip cannot read bare. cardpeel gives each
// card the name diskpeel gave its file; the text file and the LIF files make the same card
// again, and the ROM body is diskpeel's ROM file.
TEST(CardpeelRoundTrip, EveryFileOfTheSample) {
    const ByteBuffer image = diskpeel::volumeImage(sampleVolume());
    const lif::VolumeHeader volume = lif::parseVolumeHeader(image).value();
    std::vector<std::string> names;
    diskpeel::ExtractionRun run(image);
    for (const lif::DirectorySlot& slot : lif::DirectoryWalk(image, volume)) {
        const diskpeel::PlannedOutput extracted = run.plan(slot).value();
        run.written(extracted);
        const ByteBuffer file = diskpeel::extractedFileBytes(image, extracted);
        names.push_back(extracted.name);
        const bool rom = extracted.rule.mode == lif::ExtractionMode::raw;
        ByteBuffer input = file;
        if (rom) {
            input.assign(slot.bytes.begin(), slot.bytes.end());
            input.insert(input.end(), file.begin(), file.end());
        }
        for (const bool hp49 : {false, true}) {
            SCOPED_TRACE(extracted.name + (hp49 ? " HP 49" : " HP 48"));
            const ByteBuffer card = magstripCard(rom ? "SYSROM.LIF" : extracted.name, input, hp49);
            const Peeled peeled = peel(card);
            EXPECT_EQ(peeled.name, extracted.name);
            EXPECT_EQ(peeled.content.hp49Target, hp49);
            if (rom) {
                EXPECT_EQ(peeled.bytes, file);
            } else {
                EXPECT_EQ(magstripCard(peeled.name, peeled.bytes, hp49), card);
            }
            if (extracted.rule.mode == lif::ExtractionMode::text) {
                EXPECT_EQ(peeled.bytes, file);
            }
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"NOTES.TXT", "HELLO.BAS", "MY FILE.BAS",
                                               "KEYWORDS.LEX", "SYSROM.ROM", "SCORES.DAT"}));
}

// cardpeel --lif-file: every card of the sample comes back as a LIF file, a text type's as
// .DAT, and magstrip (--lif-text for type 0001) turns it into the same card again, also the
// ROM type and the text type E0D1, whose plain outputs magstrip does not read.
TEST(CardpeelRoundTrip, EveryCardComesBackThroughItsLifFile) {
    const ByteBuffer image = diskpeel::volumeImage(sampleVolume());
    const lif::VolumeHeader volume = lif::parseVolumeHeader(image).value();
    std::vector<ByteBuffer> lifFiles;
    for (const lif::DirectorySlot& slot : lif::DirectoryWalk(image, volume)) {
        ByteBuffer file(slot.bytes.begin(), slot.bytes.end());
        const auto body = image.begin() + static_cast<std::ptrdiff_t>(slot.entry.bodyStart());
        file.insert(file.end(), body, body + static_cast<std::ptrdiff_t>(slot.entry.bodyLength()));
        lifFiles.push_back(std::move(file));
    }
    lif::DirectoryEntry memo = makeEntry("MEMO", 0xE0D1, {0x10, 0, 0, 0});
    lifFiles.push_back(lifFile(memo, textBody({"AB", "C"})));
    std::vector<std::string> names;
    for (const ByteBuffer& file : lifFiles) {
        const bool text = file[10] == 0x00 && file[11] == 0x01;
        for (const bool hp49 : {false, true}) {
            const magstrip::InputReading first =
                text ? magstrip::readLifTextFile(file) : magstrip::readLifFile(file);
            ASSERT_FALSE(first.refusal.has_value()) << first.refusal->message;
            const ByteBuffer card = card::writeCardImage(first.source, hp49);
            const Peeled peeled = peel(card, true);
            SCOPED_TRACE(peeled.name + (hp49 ? " HP 49" : " HP 48"));
            const magstrip::InputReading again = text ? magstrip::readLifTextFile(peeled.bytes)
                                                      : magstrip::readLifFile(peeled.bytes);
            ASSERT_FALSE(again.refusal.has_value()) << again.refusal->message;
            EXPECT_EQ(card::writeCardImage(again.source, hp49), card);
            if (!hp49) {
                names.push_back(peeled.name);
            }
        }
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"NOTES.DAT", "HELLO.BAS", "MY FILE.BAS", "KEYWORDS.LEX",
                                        "SYSROM.ROM", "SCORES.DAT", "MEMO.DAT"}));
}

// A body counting up, with its last bytes zero, so that a lost or moved byte shows.
ByteBuffer countingBody(std::size_t size) {
    ByteBuffer body(size);
    for (std::size_t i = 0; i < size; ++i) {
        body[i] = i + 3 < size ? static_cast<std::uint8_t>(i * 7 + 1) : 0;
    }
    return body;
}

// A text whose TEXT body with its end marker takes exactly `bodyBytes` bytes (a multiple of 4,
// at least 8): lines of 299 characters (each record 302 bytes with its pad byte) while more
// than 306 bytes are left, then one line that fills the rest.
std::string textOfBody(std::size_t bodyBytes) {
    std::string text;
    char letter = 'A';
    for (std::size_t left = bodyBytes - 2; left > 0;) {
        const std::size_t length = left > 306 ? 299 : left - 2;
        text.append(length, letter).append("\r\n");
        left -= 2 + length + length % 2;
        letter = letter == 'Z' ? 'A' : static_cast<char>(letter + 1);
    }
    return text;
}

// Cards at the edges of the track layout: R = 0 (one track without data), one track, one track
// nearly full, one body byte group past a full track, two full tracks (and one without data),
// and the largest body a card carries; each as a LIF file of a BASIC type, as the LIF file of
// a ROM type and (where a TEXT body can have that length) as a text file, for both targets.
TEST(CardpeelRoundTrip, TrackLayoutsFromEmptyToTheLargestCard) {
    struct Case {
        std::uint32_t roundedSize;
        std::uint32_t trackCount;
        std::size_t lifFileSize;  // entry and whole blocks
    };
    const Case cases[] = {{0, 1, 32},     {16, 1, 288},    {1296, 1, 800},
                          {1304, 2, 800}, {2600, 3, 1568}, {131064, 101, 65568}};
    for (const Case& c : cases) {
        const std::size_t bodyBytes = c.roundedSize / 2;
        const std::array<std::uint8_t, 4> announced{
            static_cast<std::uint8_t>(c.roundedSize & 0xFFU),
            static_cast<std::uint8_t>(c.roundedSize >> 8U & 0xFFU),
            static_cast<std::uint8_t>(c.roundedSize >> 16U), 0x5A};  // byte 31 rides along
        const ByteBuffer body = countingBody(bodyBytes);
        struct Source {
            std::string name;
            ByteBuffer content;
        };
        std::vector<Source> sources{
            {"GAME.BAS", lifFile(makeEntry("GAME", 0xE216, announced), body)},
            {"SYSROM.ROM", lifFile(makeEntry("SYSROM", 0xE21F, announced), body)}};
        if (bodyBytes >= 8) {
            const std::string text = textOfBody(bodyBytes);
            sources.push_back({"LINES.TXT", {text.begin(), text.end()}});
        }
        for (const Source& source : sources) {
            for (const bool hp49 : {false, true}) {
                SCOPED_TRACE(source.name + " R " + std::to_string(c.roundedSize) +
                             (hp49 ? " HP 49" : " HP 48"));
                const ByteBuffer card =
                    magstripCard(source.name.ends_with(".ROM") ? "SYSROM.LIF" : source.name,
                                 source.content, hp49);
                const Peeled peeled = peel(card);
                EXPECT_EQ(peeled.name, source.name);
                EXPECT_EQ(peeled.content.trackCount, c.trackCount);
                EXPECT_EQ(peeled.content.body.size(), bodyBytes);
                if (source.name.ends_with(".ROM")) {
                    EXPECT_EQ(peeled.bytes, body);
                    continue;
                }
                if (source.name.ends_with(".BAS")) {
                    EXPECT_EQ(peeled.bytes.size(), c.lifFileSize);
                } else {
                    EXPECT_EQ(peeled.bytes, source.content);  // every line ends in CR LF
                }
                EXPECT_EQ(magstripCard(peeled.name, peeled.bytes, hp49), card);
            }
        }
    }
}

}  // namespace
}  // namespace lifcard::testing
