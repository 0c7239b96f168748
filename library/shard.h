// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace metrilo {

// One share of a list of files split among machines: share `index` of `count`, from 1.
struct Shard
{
    std::uint32_t index = 1; // 1 ... count
    std::uint32_t count = 1; // 1 ... kMaxShards
};

constexpr std::uint32_t kMaxShards = 1000000;

// "K/N" as --shard takes it: 1 <= K <= N <= kMaxShards; nullopt otherwise.
std::optional<Shard> ParseShard(std::string_view text);

// Whether the file named `name` (its bytes as given) falls into `shard`. The split depends on
// the name alone (XXH64 of its bytes, seed 0, the same on every machine and in every run):
// every name falls into exactly one share, whatever else the list holds and in which order.
bool InShard(std::string_view name, const Shard &shard);

} // namespace metrilo
