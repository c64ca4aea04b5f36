// The flat set of names and its keyed hash.
#include "common/name_set.hpp"

#include <bit>
#include <chrono>
#include <utility>

namespace lifcard {

namespace {

struct SipState {
    std::uint64_t v0;
    std::uint64_t v1;
    std::uint64_t v2;
    std::uint64_t v3;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    void take(std::uint64_t word) {
        v3 ^= word;
        round();
        round();
        v0 ^= word;
    }
};

// Up to 8 bytes from `at` as a little-endian word.
std::uint64_t littleEndianWord(std::string_view bytes, std::size_t at, std::size_t count) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < count; ++i) {
        word |= std::uint64_t{static_cast<std::uint8_t>(bytes[at + i])} << (8U * i);
    }
    return word;
}

// Places in the table for every name: at most half of them taken, so that a search ends soon.
constexpr std::size_t placesPerName = 2;
constexpr std::size_t firstTableSize = 64;

}  // namespace

std::uint64_t sipHash24(const std::array<std::uint64_t, 2>& key, std::string_view bytes) {
    SipState state{key[0] ^ 0x736f6d6570736575ULL, key[1] ^ 0x646f72616e646f6dULL,
                   key[0] ^ 0x6c7967656e657261ULL, key[1] ^ 0x7465646279746573ULL};
    const std::size_t whole = bytes.size() / 8 * 8;
    for (std::size_t at = 0; at < whole; at += 8) {
        state.take(littleEndianWord(bytes, at, 8));
    }
    state.take(littleEndianWord(bytes, whole, bytes.size() - whole) |
               (std::uint64_t{bytes.size() & 0xFFU} << 56U));
    state.v2 ^= 0xFFU;
    for (int i = 0; i < 4; ++i) {
        state.round();
    }
    return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

NameSet::NameSet()
    // The key is the clock's reading and where the set lies in memory (placed at random by the
    // system for each run): nothing a file made beforehand can know. A source of random numbers
    // costs more than a short listing.
    : key_{static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()),
           std::uint64_t{reinterpret_cast<std::uintptr_t>(this)}} {}

bool NameSet::contains(std::string_view name) const {
    return !places_.empty() && places_[placeOf(name, hashOf(name))] != 0;
}

bool NameSet::insert(std::string_view name) {
    if ((names_.size() + 1) * placesPerName > places_.size()) {
        grow();
    }
    const std::uint64_t hash = hashOf(name);
    const std::size_t place = placeOf(name, hash);
    if (places_[place] != 0) {
        return false;
    }
    names_.emplace_back(name);
    hashes_.push_back(hash);
    places_[place] = names_.size();
    return true;
}

std::uint64_t NameSet::hashOf(std::string_view name) const {
    if (!lastHashed_ || lastHashed_->first != name) {
        lastHashed_.emplace(name, sipHash24(key_, name));
    }
    return lastHashed_->second;
}

std::size_t NameSet::placeOf(std::string_view name, std::uint64_t hash) const {
    const std::size_t mask = places_.size() - 1;
    for (std::size_t place = static_cast<std::size_t>(hash) & mask;; place = (place + 1) & mask) {
        const std::size_t index = places_[place];
        if (index == 0 || (hashes_[index - 1] == hash && names_[index - 1] == name)) {
            return place;
        }
    }
}

void NameSet::grow() {
    std::vector<std::size_t> places(places_.empty() ? firstTableSize : 2 * places_.size(), 0);
    const std::size_t mask = places.size() - 1;
    for (std::size_t index = 0; index < names_.size(); ++index) {
        std::size_t place = static_cast<std::size_t>(hashes_[index]) & mask;
        while (places[place] != 0) {
            place = (place + 1) & mask;
        }
        places[place] = index + 1;
    }
    places_ = std::move(places);
}

}  // namespace lifcard
