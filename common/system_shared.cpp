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

std::int64_t localTimeOffset(std::int64_t seconds) {
    const auto moment = static_cast<std::time_t>(seconds);
    // One thread: the static results of localtime and gmtime are read at once.
    const std::tm* local = std::localtime(&moment);  // NOLINT(concurrency-mt-unsafe)
    if (local == nullptr) {
        return 0;
    }
    std::tm asLocal = *local;
    const std::tm* utc = std::gmtime(&moment);  // NOLINT(concurrency-mt-unsafe)
    if (utc == nullptr) {
        return 0;
    }
    std::tm asUtc = *utc;
    // Both broken-down times read back by the same rule: their difference is the offset.
    asLocal.tm_isdst = 0;
    asUtc.tm_isdst = 0;
    return static_cast<std::int64_t>(std::difftime(std::mktime(&asLocal), std::mktime(&asUtc)));
}

}  // namespace lifcard
