// The inputs the benchmarks run on, made by the tests' LIF volume assembler: a full disk with
// a few hundred entries of mixed types, the largest bodies a card carries, as a LIF file and as
// a text file, and hostile volumes of LEX files whose tables claim far more than they hold.
#pragma once

#include <cstddef>
#include <string>

#include "common/bytes.hpp"

namespace lifcard::bench {

// A full 630,784-byte volume with 300 directory slots: files of the text, BASIC, LEX, ROM,
// DATA, KEY, BIN and unlisted types of 1 to 15 blocks each, and an unused slot now and then.
// Another `edition` holds the same names, types and sizes with other bytes in every file.
ByteBuffer fullVolume(int edition = 0);

// A BASIC LIF file (type 0xE214) whose body is the largest a card carries: 65,532 bytes,
// announced as 131,064 nibbles by ImplementationBytes F8 FF 01 00.
ByteBuffer largestLifFile();

// Text lines, ending in CR LF, whose TEXT body with its end marker is exactly 65,532 bytes.
std::string largestTextFile();

// A hostile LEX body of 6,402 bytes (26 blocks): 256 chained tables, each claiming the tokens 0
// to 255 of one LEX ID over one text table they share.
ByteBuffer hostileLexBody();

// A volume of `entries` LEX files (LEX00001, LEX00002, ...) of the hostile body: each with a copy
// of its own, or all of them over the blocks of one (`sharedBody`).
ByteBuffer hostileLexVolume(std::size_t entries, bool sharedBody);

}  // namespace lifcard::bench
