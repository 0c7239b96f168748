// SPDX-License-Identifier: MIT
#pragma once

#include "library/fileidentity.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace metrilo {

// The answers of earlier analyses, in one SQLite file, so that a file that did not change is
// answered without being decoded again. An answer is found by the file's device and inode,
// and holds only while its size, time of change and content hash are those of the file now,
// for the same analyser and the same request. Every answer is stored in its own transaction
// in write-ahead-log mode: a run killed at any point leaves every answer stored before it, and
// no broken file. The cache is an accelerator, never the truth: a file that is not such a
// cache (another program's database, a damaged file) is moved aside to FILE.broken (or
// FILE.broken-2 and on, never over an earlier one) and a new one started, with a notice. Any thread
// may call any member.
class ResultCache
{
public:
    // Receives a notice for the user ("the result cache ... was moved to ...").
    using Notice = std::function<void(const std::string &)>;

    // Opens the cache at `path`, creating it and its folder when missing; nullptr when it
    // cannot be opened at all (a read-only home): the run then goes on without it, and notice
    // says why when `sayWhenUnavailable` (a cache the user named).
    static std::unique_ptr<ResultCache> open(
        const std::string &path, Notice notice, bool sayWhenUnavailable = true);
    ~ResultCache();

    ResultCache(const ResultCache &) = delete;
    ResultCache &operator=(const ResultCache &) = delete;

    // The stored answer for the file, when it was stored for the same file contents, analyser
    // and request.
    std::optional<std::string> find(
        const FileIdentity &file, std::string_view analyser, std::string_view request);
    // Stores `answer` for the file (replacing an older one); false when it could not be.
    bool store(const FileIdentity &file, std::string_view path, std::string_view analyser,
        std::string_view request, std::string_view answer);

    const std::string &path() const { return m_path; }

    // The cache's own marks: SQLite's application id ("MTRL") and the layout of its table.
    static constexpr int kApplicationId = 0x4D54524C;
    static constexpr int kLayoutVersion = 1;

private:
    ResultCache(std::string path, Notice notice);
    bool start(); // opens m_path as a cache; false when it is not one
    void close();
    // After a failure: when the file proves damaged, moves it aside and starts a new one.
    void recover(int code);
    void setAside(const std::string &reason);
    bool prepare();
    bool unavailableUnlessDamaged(int code); // false; m_broken unless damaged

    std::mutex m_mutex;
    std::string m_path;
    Notice m_notice;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_find = nullptr;
    sqlite3_stmt *m_store = nullptr;
    bool m_broken = false; // the cache failed for good in this run
    bool m_sayWhenUnavailable = true;
    std::string m_problem; // why start() found the file not to be a cache
};

// The cache's place when none is given: $XDG_CACHE_HOME/metrilo/analysis.sqlite, or
// ~/.cache/metrilo/analysis.sqlite; "" when neither variable is set.
std::string DefaultCachePath();

} // namespace metrilo
