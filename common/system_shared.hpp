// The pieces of the platform layer that every platform shares: naming the temporary file an
// output is written to before it is put in place, and splitting a path the platform's way.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "common/bytes.hpp"

namespace lifcard {

// How often an output tries another temporary name when one is taken.
inline constexpr int temporaryNameAttempts = 100;

// The temporary file beside an output: hidden, unique to the process and the attempt, and
// short, so that it fits where the output's own name fits.
std::string temporaryFileName(const std::string& directory, unsigned long processId, int attempt);

// Splits a path into the directory that holds it (as OutputDirectory::open takes it) and its
// last part, by the platform's separators.
std::pair<std::string, std::string> splitPath(const std::string& path);

}  // namespace lifcard
