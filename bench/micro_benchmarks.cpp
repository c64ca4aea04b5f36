// Micro-benchmarks of the loops that carry the work: the card image writer over bodies of
// several sizes, up to the largest a card carries, the directory walk over a full disk, and
// the listing of that disk. The walk's outputs are built and discarded, so only the building
// of the bytes is measured; the listing plans each output and lays out its line, as
// `diskpeel --list` does, and counts the line's characters.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/bench_inputs.hpp"
#include "card/card_source.hpp"
#include "card/card_writer.hpp"
#include "diskpeel/extraction.hpp"
#include "diskpeel/report.hpp"

namespace {

using namespace lifcard;

card::CardSource cardSource(std::uint32_t bodyBytes) {
    card::CardSource source;
    source.fileName = "BENCHMARK ";
    source.fileType = 0xE214;
    source.fileSize = 2 * bodyBytes;
    source.body.resize(bodyBytes);
    for (std::size_t i = 0; i < source.body.size(); ++i) {
        source.body[i] = static_cast<std::uint8_t>(i * 13);
    }
    return source;
}

void cardWriter(benchmark::State& state) {
    const card::CardSource source = cardSource(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        const ByteBuffer card = card::writeCardImage(source, false);
        benchmark::DoNotOptimize(card.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(cardWriter)->Arg(200)->Arg(6500)->Arg(card::largestBodyBytes);

void volumeWalk(benchmark::State& state) {
    const ByteBuffer image = bench::fullVolume();
    std::size_t stored = 0;
    const lif::VolumeHeader volume = lif::parseVolumeHeader(image).value();
    for (auto _ : state) {
        stored = 0;
        diskpeel::ExtractionRun run(image);
        for (const lif::DirectorySlot& slot : lif::DirectoryWalk(image, volume)) {
            const auto output = run.plan(slot);
            if (!output.ok()) {
                continue;
            }
            diskpeel::outputPieces(image, output.value(), [&](ByteView piece) {
                benchmark::DoNotOptimize(piece.data());
                stored += piece.size();
            });
            run.written(output.value());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
    state.counters["output_bytes"] = static_cast<double>(stored);
}
BENCHMARK(volumeWalk);

void listing(benchmark::State& state) {
    const ByteBuffer image = bench::fullVolume();
    const lif::VolumeHeader volume = lif::parseVolumeHeader(image).value();
    std::size_t characters = 0;
    for (auto _ : state) {
        characters = 0;
        diskpeel::ExtractionRun run(image);
        for (const lif::DirectorySlot& slot : lif::DirectoryWalk(image, volume)) {
            const auto output = run.plan(slot);
            if (output.ok()) {
                run.written(output.value());
            }
            const std::string line =
                diskpeel::report::listingLine(diskpeel::report::listedEntry(slot, output));
            benchmark::DoNotOptimize(line.data());
            characters += line.size();
        }
    }
    state.counters["line_characters"] = static_cast<double>(characters);
}
BENCHMARK(listing);

}  // namespace

BENCHMARK_MAIN();
