// SPDX-License-Identifier: MIT
#include "library/shard.h"

#include <xxhash.h>

#include <charconv>

namespace metrilo {

namespace {

// The whole text must be digits: "", "+5", "5x" and numbers beyond 32 bits give nullopt.
std::optional<std::uint32_t> parseCount(std::string_view text)
{
    std::uint32_t value = 0;
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<Shard> ParseShard(std::string_view text)
{
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const std::optional<std::uint32_t> index = parseCount(text.substr(0, slash));
    // A second slash ends up in this part, so "1/2/3" fails on "2/3".
    const std::optional<std::uint32_t> count = parseCount(text.substr(slash + 1));
    // 1 <= index <= count also rules out a count of 0, by which InShard() would divide.
    if (!index || !count || *index < 1 || *index > *count || *count > kMaxShards)
        return std::nullopt;
    return Shard { *index, *count };
}

bool InShard(std::string_view name, const Shard &shard)
{
    // With a count of 4, remainder 0 is share 1 and remainder 3 is share 4.
    return XXH64(name.data(), name.size(), 0) % shard.count == shard.index - 1;
}

} // namespace metrilo
