// A set of names that finds a name in constant time whatever names it holds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lifcard {

// SipHash-2-4 of `bytes` under the 128-bit `key` (its two halves as little-endian words): a
// keyed hash whose collisions nobody can make without the key.
std::uint64_t sipHash24(const std::array<std::uint64_t, 2>& key, std::string_view bytes);

// The names of one run, kept flat (one string each, in the order added, and a table of their
// places) rather than a node each. Names are hashed under a key of each set's own, unknown
// before the run, so that the names of a crafted directory cannot be made to collide and the
// set stays fast for a directory of millions of entries.
class NameSet {
  public:
    NameSet();
    // A set hashing under `key`, for tests that need the same table each time.
    explicit NameSet(const std::array<std::uint64_t, 2>& key) : key_(key) {}

    [[nodiscard]] bool contains(std::string_view name) const;
    // Adds `name`; false when the set held it already.
    bool insert(std::string_view name);
    [[nodiscard]] std::size_t size() const { return names_.size(); }

  private:
    // The hash of `name`, kept for the name last asked: a run asks whether a name is taken,
    // then takes it.
    [[nodiscard]] std::uint64_t hashOf(std::string_view name) const;
    // The place of `name` in the table, or of the empty place where it would go.
    [[nodiscard]] std::size_t placeOf(std::string_view name, std::uint64_t hash) const;
    void grow();

    std::array<std::uint64_t, 2> key_;
    std::vector<std::string> names_;
    std::vector<std::uint64_t> hashes_;  // each name's hash, for growing without hashing again
    std::vector<std::size_t> places_;    // a name's index + 1, or 0; a power of two in size
    mutable std::optional<std::pair<std::string, std::uint64_t>> lastHashed_;
};

}  // namespace lifcard
