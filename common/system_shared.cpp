// The parts of the platform layer that are the same on every platform: they use only its
// interface.
#include "common/system_shared.hpp"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/system.hpp"

namespace lifcard {

namespace {

// The pieces a stream is read in: small first, so that a short input takes little memory, and
// never larger than this, so that joining them holds at most one piece twice.
constexpr std::size_t firstPiece = std::size_t{64} * 1024;
constexpr std::size_t largestPiece = std::size_t{16} << 20U;

struct Piece {
    std::unique_ptr<std::uint8_t[]> bytes;  // NOLINT(*-avoid-c-arrays): uninitialised storage
    std::size_t size;
};

}  // namespace

// Walks the piece through a window of the standing file that is read ahead in chunks of at most
// firstPiece bytes and refilled once all of it has been compared. A piece may span several
// windows, and one window may serve several pieces.
bool StandingComparison::agrees(ByteView piece) {
    std::size_t done = 0;
    while (done < piece.size()) {
        if (used_ == window_.size()) {
            // Reads no more than what remains of the file as it was opened, so a file that grew is
            // compared only up to its opening size.
            const std::uint64_t left = size_ - compared_;
            if (left == 0) {
                return false;  // the output is longer than the file
            }
            window_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(left, firstPiece)));
            used_ = 0;
            const Result<std::size_t, std::string> got = fill_(window_);
            // A failed read, or an empty one as when the file is now shorter than size_, ends the
            // comparison as a difference.
            if (!got.ok() || got.value() == 0) {
                window_.clear();
                return false;
            }
            // The window keeps only the bytes actually read, which may be fewer than asked when
            // the input ends.
            window_.resize(got.value());
        }
        // Bounded by what is left of both the piece and the window: a 100000-byte piece against a
        // fresh 65536-byte window compares 65536 bytes, then refills the window for the remaining
        // 34464.
        const std::size_t count = std::min(piece.size() - done, window_.size() - used_);
        const ByteView part = piece.subspan(done, count);
        if (!std::equal(part.begin(), part.end(),
                        window_.begin() + static_cast<std::ptrdiff_t>(used_))) {
            return false;
        }
        done += count;
        used_ += count;
        compared_ += count;
    }
    // Recorded only once the whole piece has matched; a piece that differs part way is not
    // recorded, even though its first bytes were compared.
    agreed_.push_back(piece);
    return true;
}

// Reads in two phases. One fill goes into a buffer of knownSize bytes. Only if that comes back
// full do pieces follow, each fill asking for a larger piece, until a fill returns short.
Result<ByteBuffer, std::string> readToEnd(const FillFunction& fill, std::uint64_t knownSize,
                                          std::size_t capacity,
                                          std::optional<std::uint64_t> limit) {
    try {
        ByteBuffer content;
        // Reserving the larger of capacity and knownSize up front lets the caller's planned growth
        // happen without another reallocation.
        content.reserve(std::max<std::size_t>(capacity, static_cast<std::size_t>(knownSize)));
        content.resize(static_cast<std::size_t>(knownSize));
        const Result<std::size_t, std::string> known = fill(content);
        if (!known.ok()) {
            return known.error();
        }
        // A short count means the input ended before knownSize, as when a file shrank; no further
        // read is tried.
        if (known.value() < content.size()) {
            content.resize(known.value());
            return content;
        }
        std::vector<Piece> pieces;
        std::uint64_t more = 0;
        // Pieces double from 64 KiB (64, 128, 256 KiB and so on) until they reach largestPiece,
        // after which every piece has that size.
        for (std::size_t pieceSize = firstPiece;;
             pieceSize = std::min(pieceSize * 2, largestPiece)) {
            std::size_t size = pieceSize;
            if (limit) {  // never read past the first byte over the limit
                // With limit 1 GiB, knownSize 0 and more at 1 GiB - 10, this gives 11, so the fill
                // reads at most up to one byte past the limit. The inner min keeps the subtraction
                // from wrapping once the total is already past the limit.
                size = static_cast<std::size_t>(
                    std::min<std::uint64_t>(size, *limit + 1 - std::min(*limit, knownSize + more)));
            }
            // The bytes are left uninitialised; only the first piece.size of them, which the fill
            // wrote, are ever copied.
            Piece piece{std::make_unique_for_overwrite<std::uint8_t[]>(size), 0};  // NOLINT
            const Result<std::size_t, std::string> got = fill({piece.bytes.get(), size});
            if (!got.ok()) {
                return got.error();
            }
            piece.size = got.value();
            more += piece.size;
            // Checked after every fill, so reading stops as soon as the total passes the limit
            // rather than at the end of the input.
            if (limit && knownSize + more > *limit) {
                return std::string("a pipe or FIFO longer than 1 GiB");
            }
            // Empty reads are not stored, so the final empty fill at the end of the input adds no
            // entry.
            if (piece.size > 0) {
                pieces.push_back(std::move(piece));
            }
            // A fill shorter than asked marks the end. A full one may be followed by more, so the
            // loop asks again; input that ends exactly at a piece boundary ends on the next, empty
            // fill.
            if (got.value() < size) {
                break;  // the end of the input
            }
        }
        // Reserved once for the exact total before joining, and each piece is freed right after
        // its bytes are copied.
        content.reserve(std::max<std::size_t>(capacity, content.size() + more));
        for (Piece& piece : pieces) {
            content.insert(content.end(), piece.bytes.get(), piece.bytes.get() + piece.size);
            piece.bytes.reset();
        }
        return content;
    } catch (const std::bad_alloc&) {
        return std::string("not enough memory");
    } catch (const std::length_error&) {
        return std::string("not enough memory");
    }
}

// Directory "out/", process 4321 and attempt 2 give "out/.lifcard-4321-2.tmp"; the directory is
// joined with no separator added.
std::string temporaryFileName(const std::string& directory, unsigned long processId, int attempt) {
    return directory + ".lifcard-" + std::to_string(processId) + "-" + std::to_string(attempt) +
           ".tmp";
}

// Streams are capped at largestStream; other inputs are read with no limit, and size_ sizes the
// first buffer.
Result<ByteBuffer> InputFile::readAll(std::size_t capacity) {
    Result<ByteBuffer, std::string> content =
        readToEnd(fillFrom(handle_), size_, capacity,
                  stream_ ? std::optional<std::uint64_t>(largestStream) : std::nullopt);
    if (!content.ok()) {
        return failed(content.error());
    }
    return std::move(content.value());
}

Result<ByteBuffer> InputFile::readAt(std::uint64_t offset, std::size_t count) {
    // The buffer starts with count zeroed bytes and is cut to the count the read returned.
    ByteBuffer content(count);
    const Result<std::size_t> got = readAt(offset, content);
    if (!got.ok()) {
        return got.error();
    }
    content.resize(got.value());
    return content;
}

// Reads the bytes the file holds from offset; the rest of count, past size_, is zeros. With size_
// 100, offset 90 and count 20, 10 bytes are read and 10 zeros appended; offset 120 reads nothing
// and gives 20 zeros.
Result<ByteBuffer> InputFile::readHeldAt(std::uint64_t offset, std::size_t count) {
    ByteBuffer bytes;
    if (offset < size_) {
        const auto held = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
        Result<ByteBuffer> read = readAt(offset, held);
        if (!read.ok()) {
            return read.error();
        }
        // Fewer bytes than size_ promised means the file lost bytes since size_ was taken; this is
        // refused rather than padded with zeros.
        if (read.value().size() != held) {
            return failed("the file shrank while it was read");
        }
        bytes = std::move(read.value());
    }
    bytes.resize(count, 0);
    return bytes;
}

std::optional<std::string> heldFormObstacle(const OutputDirectory& directory,
                                            const std::string& name, const HeldForm& outputForm) {
    const Result<std::optional<ByteBuffer>> prefix =
        directory.existingPrefix(name, recognisedPrefixBytes);
    if (!prefix.ok()) {
        return "it exists and cannot be read to tell what it holds: " + prefix.error().reason;
    }
    // An empty optional from existingPrefix leaves nothing to check, so the output may go ahead.
    if (!prefix.value()) {
        return std::nullopt;
    }
    return formKeeps(heldFormOf(*prefix.value()), outputForm);
}

// Creates a pending file, writes all of bytes and commits; after a successful create, the commit's
// status is the one returned.
Status OutputDirectory::replace(const std::string& name, const std::string& shownName,
                                ByteView bytes, const Kept* kept) const {
    Result<PendingFile> file = create(name, shownName, kept);
    if (!file.ok()) {
        return file.error();
    }
    file.value().write(bytes);
    return file.value().commit();
}

// The full path serves as the shown name, while base alone names the file inside the opened
// directory; a directory that cannot be opened is reported as a failed write of name.
Status replaceFile(const std::string& name, ByteView bytes, const OutputDirectory::Kept* kept) {
    const auto [directoryPath, base] = splitPath(name);
    Result<OutputDirectory> directory = OutputDirectory::open(directoryPath);
    if (!directory.ok()) {
        return SystemError{"write", name, directory.error().reason};
    }
    return directory.value().replace(base, name, bytes, kept);
}

std::string partedLinks(std::uint64_t links) {
    return "it has " + std::to_string(links) +
           " names (hard links), which a new file in its place would part: this edit rewrites "
           "the whole volume; edit a copy, then copy it over the file";
}

Status EditedFile::writeInPlace(const EditExpectation& expected, ByteView bytes) const {
    const auto [directoryPath, base] = splitPath(path_);
    const Result<OutputDirectory> directory = OutputDirectory::open(directoryPath);
    if (!directory.ok()) {
        return SystemError{"write", name_, directory.error().reason};
    }
    // Unlike replace, the pending file is begun with the edit's expectation of what stood at the
    // name, and with no Kept.
    Result<PendingFile> file = directory.value().begin(base, name_, nullptr, &expected);
    if (!file.ok()) {
        return file.error();
    }
    file.value().write(bytes);
    return file.value().commit();
}

// An unset variable gives nothing; one that is set but empty gives an empty string.
std::optional<std::string> environmentVariable(const std::string& name) {
    // The programs are one thread: nothing changes the environment while it is read.
    const char* value = std::getenv(name.c_str());  // NOLINT(concurrency-mt-unsafe)
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, counted in eras of 400
// years taken from 1 March, so that a leap day falls at the end of its year.
std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
    constexpr std::int64_t daysPerEra = 146097;
    // January and February count as the last two months of the year before.
    year -= month <= 2 ? 1 : 0;
    // Floors for negative years: year -1 gives era -1, not 0.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    // Counts days from 1 March: 1 March gives (0 + 2) / 5 + 0 = 0, and 1 January (index 10) gives
    // 1532 / 5 = 306.
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 1970-01-01 comes to 719468 days from the count's start (era 4, yearOfEra 369, dayOfYear
    // 306), so that date gives 0.
    return era * daysPerEra + dayOfEra - 719468;
}

}  // namespace

// Rebuilds the local wall-clock reading as a count of seconds as if it were UTC, then subtracts
// the true count. At UTC+2, moment 0 reads 02:00 on 1970-01-01, giving 7200. A failed conversion
// gives 0.
std::int64_t localTimeOffset(std::int64_t seconds) {
    const auto moment = static_cast<std::time_t>(seconds);
    std::tm local{};
    // The reentrant forms read the time zone once per run, not once per call.
#ifdef _WIN32
    if (localtime_s(&local, &moment) != 0) {
        return 0;
    }
#else
    if (localtime_r(&moment, &local) == nullptr) {
        return 0;
    }
#endif
    constexpr std::int64_t secondsPerDay = 86400;
    const std::int64_t localCount = daysFromCivil(std::int64_t{local.tm_year} + 1900,
                                                  std::int64_t{local.tm_mon} + 1, local.tm_mday) *
                                        secondsPerDay +
                                    std::int64_t{local.tm_hour} * 3600 +
                                    std::int64_t{local.tm_min} * 60 + local.tm_sec;
    return localCount - seconds;
}

}  // namespace lifcard
