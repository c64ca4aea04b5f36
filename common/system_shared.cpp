// The parts of the platform layer that are the same on every platform: they use only its
// interface.
#include "common/system_shared.hpp"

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

}  // namespace lifcard
