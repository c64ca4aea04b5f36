// The parts of the platform layer that are the same on every platform: they use only its
// interface.
#include "common/system_shared.hpp"

#include <cstdlib>
#include <ctime>

#include "common/system.hpp"

namespace lifcard {

std::string temporaryFileName(const std::string& directory, unsigned long processId, int attempt) {
    return directory + ".lifcard-" + std::to_string(processId) + "-" + std::to_string(attempt) +
           ".tmp";
}

Status OutputDirectory::replace(const std::string& name, const std::string& shownName,
                                ByteView bytes, const Kept* kept) const {
    Result<PendingFile> file = create(name, shownName, kept);
    if (!file.ok()) {
        return file.error();
    }
    file.value().write(bytes);
    return file.value().commit();
}

Status replaceFile(const std::string& name, ByteView bytes, const OutputDirectory::Kept* kept) {
    const auto [directoryPath, base] = splitPath(name);
    Result<OutputDirectory> directory = OutputDirectory::open(directoryPath);
    if (!directory.ok()) {
        return SystemError{"write", name, directory.error().reason};
    }
    return directory.value().replace(base, name, bytes, kept);
}

std::optional<ByteBuffer> existingFilePrefix(const std::string& name, std::size_t count) {
    const auto [directoryPath, base] = splitPath(name);
    const Result<OutputDirectory> directory = OutputDirectory::open(directoryPath);
    return directory.ok() ? directory.value().existingPrefix(base, count) : std::nullopt;
}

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
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * daysPerEra + dayOfEra - 719468;
}

}  // namespace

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
