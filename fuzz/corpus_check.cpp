// The fuzz stage's fixed run: every harness over every input of its corpus in the repository
// (fuzz/corpus/HARNESS/NAME: the seeds and every saved finding) and over a fixed number of
// mutants of each, so that a commit passes or fails the same way on every run. The mutants come
// from a std::mt19937 seeded by the harness's and the input's names, and from its raw output
// alone: no clock, no coverage feedback, nothing that depends on addresses or the library.
//
//   corpus_check CORPUS FINDINGS HARNESS:MUTANTS...
//
// A mutant that breaks a property is written to FINDINGS/HARNESS-NAME-K, with the fault on
// standard error; the exit status is then 1.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/harnesses.hpp"

namespace {

using namespace lifcard;
namespace fs = std::filesystem;

// FNV-1a over the text: a seed that is the same on every platform and every run.
std::uint32_t seedOf(std::string_view text) {
    std::uint32_t hash = 2166136261U;
    for (const char character : text) {
        hash = (hash ^ static_cast<std::uint8_t>(character)) * 16777619U;
    }
    return hash;
}

// Bytes that decide things in the suite's formats: zeros, ends of ranges, blanks, line ends,
// Ctrl-Z, letters of both cases, the first bytes of an object header.
constexpr std::array<std::uint8_t, 14> telling{0x00, 0x01, 0x0A, 0x0D, 0x1A, 0x20, 'H',
                                               'P',  'a',  'z',  0x7F, 0x80, 0xFE, 0xFF};

class Mutator {
  public:
    explicit Mutator(std::uint32_t seed) : random_(seed) {}

    // The input changed by one to four edits.
    ByteBuffer mutant(const ByteBuffer& input) {
        ByteBuffer bytes = input;
        const std::uint32_t edits = 1 + below(4);
        for (std::uint32_t i = 0; i < edits; ++i) {
            edit(bytes);
        }
        return bytes;
    }

  private:
    // A number below `count` (at least 1), from the generator's raw output.
    std::uint32_t below(std::size_t count) {
        return static_cast<std::uint32_t>(random_() % static_cast<std::uint32_t>(count));
    }

    void edit(ByteBuffer& bytes) {
        if (bytes.empty()) {
            bytes.push_back(static_cast<std::uint8_t>(random_()));
            return;
        }
        const std::size_t at = below(bytes.size());
        switch (below(10)) {
            case 0:  // one bit
                bytes[at] ^= static_cast<std::uint8_t>(1U << below(8));
                break;
            case 1:  // one nibble, the unit of a card
                bytes[at] ^= static_cast<std::uint8_t>((1 + below(15)) << (4 * below(2)));
                break;
            case 2:  // any byte
                bytes[at] = static_cast<std::uint8_t>(random_());
                break;
            case 3:  // a telling byte
                bytes[at] = telling[below(telling.size())];
                break;
            case 4:  // a letter's case
                if ((bytes[at] | 0x20U) >= 'a' && (bytes[at] | 0x20U) <= 'z') {
                    bytes[at] ^= 0x20U;
                }
                break;
            case 5:  // a byte more
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                             static_cast<std::uint8_t>(random_()));
                break;
            case 6: {  // a few bytes less
                const std::size_t count = std::min<std::size_t>(1 + below(16), bytes.size() - at);
                bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
                break;
            }
            case 7:  // cut short
                bytes.resize(at);
                break;
            case 8: {  // a piece copied over another place
                const std::size_t to = below(bytes.size());
                const std::size_t count =
                    std::min({std::size_t{1} + below(32), bytes.size() - at, bytes.size() - to});
                const ByteBuffer piece(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                       bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
                std::copy(piece.begin(), piece.end(),
                          bytes.begin() + static_cast<std::ptrdiff_t>(to));
                break;
            }
            default:  // a few bytes at the end
                for (std::uint32_t i = 1 + below(8); i > 0; --i) {
                    bytes.push_back(static_cast<std::uint8_t>(random_()));
                }
                break;
        }
    }

    std::mt19937 random_;
};

ByteBuffer readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const ByteBuffer& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Runs one harness over its corpus; false when a property broke.
bool runHarness(const fuzzing::Harness& harness, const fs::path& corpus, const fs::path& findings,
                std::uint32_t mutants) {
    std::vector<fs::path> inputs;
    for (const fs::directory_entry& entry : fs::directory_iterator(corpus / harness.name)) {
        if (entry.is_regular_file()) {
            inputs.push_back(entry.path());
        }
    }
    std::sort(inputs.begin(), inputs.end());
    std::uint64_t runs = 0;
    for (const fs::path& path : inputs) {
        const ByteBuffer input = readFile(path);
        const std::string name = path.filename().string();
        Mutator mutator(seedOf(std::string(harness.name) + "/" + name));
        for (std::uint32_t k = 0; k <= mutants; ++k, ++runs) {
            const ByteBuffer bytes = k == 0 ? input : mutator.mutant(input);
            if (const std::string fault = harness.check(bytes); !fault.empty()) {
                const fs::path saved =
                    findings / (std::string(harness.name) + "-" + name + "-" + std::to_string(k));
                fs::create_directories(findings);
                writeFile(saved, bytes);
                static_cast<void>(std::fprintf(
                    stderr, "corpus_check: %s: %s, mutant %u: property broken: %s\n",
                    std::string(harness.name).c_str(), name.c_str(), k, fault.c_str()));
                static_cast<void>(std::fprintf(stderr, "corpus_check: the input is in %s\n",
                                               saved.string().c_str()));
                return false;
            }
        }
    }
    static_cast<void>(std::printf(
        "corpus_check: %s: %zu corpus inputs, %llu runs, every property holds\n",
        std::string(harness.name).c_str(), inputs.size(), static_cast<unsigned long long>(runs)));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        static_cast<void>(
            std::fputs("usage: corpus_check CORPUS FINDINGS HARNESS:MUTANTS...\n", stderr));
        return 2;
    }
    const fs::path corpus = argv[1];
    const fs::path findings = argv[2];
    bool held = true;
    for (int i = 3; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const std::size_t colon = argument.find(':');
        const auto harness =
            std::find_if(lifcard::fuzzing::harnesses.begin(), lifcard::fuzzing::harnesses.end(),
                         [&](const auto& h) { return h.name == argument.substr(0, colon); });
        if (colon == std::string_view::npos || harness == lifcard::fuzzing::harnesses.end()) {
            static_cast<void>(std::fprintf(stderr, "corpus_check: no harness in %s\n", argv[i]));
            return 2;
        }
        const auto mutants =
            static_cast<std::uint32_t>(std::stoul(std::string(argument.substr(colon + 1))));
        held = runHarness(*harness, corpus, findings, mutants) && held;
    }
    return held ? 0 : 1;
}
