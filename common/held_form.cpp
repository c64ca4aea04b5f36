// Telling a volume and an HP 48/49 object by their first bytes.
#include "common/held_form.hpp"

#include <algorithm>

#include "common/object_header.hpp"

namespace lifcard {

bool beginsAsVolume(ByteView bytes) {
    return readBigEndian(bytes, 0, 2) == lifVolumeId;
}

HeldForm heldFormOf(ByteView firstBytes) {
    if (beginsAsVolume(firstBytes)) {
        return HeldForm::volume;
    }
    if (isObjectHeader(
            charactersOf(firstBytes.first(std::min(firstBytes.size(), objectHeaderPrefixSize))))) {
        return HeldForm::card;
    }
    return HeldForm::other;
}

}  // namespace lifcard
