// Writes the benchmark inputs into a directory: VOLUME.LIF, CHANGED.LIF (the same files with
// other bytes in each), BIG.BAS and BIG.TXT; with --hostile, the hostile LEX volumes instead:
// LEX146.LIF (146 entries, each with its own copy of the hostile body, 954 KiB), LEX1000.LIF
// (1,000 such, 6.7 MB), LEX5000S.LIF (5,000 entries over one body) and LEX10000.LIF (10,000
// entries with their own copies, 64 MiB).
#include <cstdio>
#include <string>
#include <string_view>

#include "bench/bench_inputs.hpp"
#include "common/format.hpp"
#include "common/system.hpp"

namespace {

bool write(const std::string& name, lifcard::ByteView bytes) {
    const lifcard::Status written = lifcard::replaceFile(name, bytes);
    if (!written.ok()) {
        (void)std::fprintf(stderr, "%s\n",
                           lifcard::cannotLine("make_bench_inputs", written.error()).c_str());
    }
    return written.ok();
}

}  // namespace

int main(int argc, char** argv) {
    const bool hostile = argc == 3 && std::string_view(argv[1]) == "--hostile";
    if (argc != 2 && !hostile) {
        (void)std::fputs("usage: make_bench_inputs [--hostile] DIRECTORY\n", stderr);
        return 2;
    }
    const std::string directory = std::string(argv[argc - 1]) + "/";
    if (hostile) {
        using lifcard::bench::hostileLexVolume;
        return write(directory + "LEX146.LIF", hostileLexVolume(146, false)) &&
                       write(directory + "LEX1000.LIF", hostileLexVolume(1000, false)) &&
                       write(directory + "LEX5000S.LIF", hostileLexVolume(5000, true)) &&
                       write(directory + "LEX10000.LIF", hostileLexVolume(10000, false))
                   ? 0
                   : 1;
    }
    const std::string text = lifcard::bench::largestTextFile();
    const bool ok = write(directory + "VOLUME.LIF", lifcard::bench::fullVolume()) &&
                    write(directory + "CHANGED.LIF", lifcard::bench::fullVolume(1)) &&
                    write(directory + "BIG.BAS", lifcard::bench::largestLifFile()) &&
                    write(directory + "BIG.TXT", lifcard::bytesOf(text));
    return ok ? 0 : 1;
}
