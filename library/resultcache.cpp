// SPDX-License-Identifier: MIT
#include "library/resultcache.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace metrilo {

namespace {

// The UNIQUE columns are the ones find() searches by, and they make store() replace a row instead
// of adding a second. Size, time and hash stay outside, so a changed file takes over its old row.
// IF NOT EXISTS leaves an existing table as it is: new columns need a raised kLayoutVersion.
constexpr const char *kCreateTable = "CREATE TABLE IF NOT EXISTS answers ("
                                     "device INTEGER NOT NULL, inode INTEGER NOT NULL,"
                                     "size INTEGER NOT NULL, mtime_ns INTEGER NOT NULL,"
                                     "content_hash INTEGER NOT NULL, analyser TEXT NOT NULL,"
                                     "request TEXT NOT NULL, path BLOB NOT NULL,"
                                     "answer BLOB NOT NULL,"
                                     "UNIQUE (device, inode, analyser, request))";

// Another process (a second run, another share on this machine) may be writing: wait for it.
constexpr int kBusyTimeoutMs = 10000;

// Extended result codes keep the primary code in their low byte: 267 (SQLITE_CORRUPT_VTAB) & 0xFF
// is 11, SQLITE_CORRUPT.
bool isDamage(int code)
{
    const int primary = code & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Without a connection only the code's general text is left. With one, the message is that of its
// latest failed call, so ask before making another.
std::string errorText(sqlite3 *db, int code)
{
    return db ? std::string(sqlite3_errmsg(db)) : std::string(sqlite3_errstr(code));
}

// SQLite's integers are signed: the highest unsigned value is stored as -1. find() and store()
// convert alike, so equal values still compare equal.
std::int64_t asInt64(std::uint64_t value)
{
    return static_cast<std::int64_t>(value);
}

} // namespace

std::string DefaultCachePath()
{
    namespace fs = std::filesystem;
    const char *cacheHome = std::getenv("XDG_CACHE_HOME");
    fs::path folder;
    // XDG_CACHE_HOME counts only as an absolute path; a relative one is ignored.
    if (cacheHome && *cacheHome == '/') {
        folder = cacheHome;
    } else {
        const char *home = std::getenv("HOME");
        // An empty HOME counts as unset; joined with ".cache" it would give a path relative to the
        // working folder.
        if (!home || !*home)
            return {};
        folder = fs::path(home) / ".cache";
    }
    return (folder / "metrilo" / "analysis.sqlite").string();
}

ResultCache::ResultCache(std::string path, Notice notice)
    : m_path(std::move(path))
    , m_notice(std::move(notice))
{
}

ResultCache::~ResultCache()
{
    close();
}

// A failed start() has two meanings, told apart by m_broken: set, the file may be good and is not
// touched; clear, the file is not a usable cache and may be moved away.
std::unique_ptr<ResultCache> ResultCache::open(
    const std::string &path, Notice notice, bool sayWhenUnavailable)
{
    namespace fs = std::filesystem;
    // The constructor is private, out of reach of std::make_unique.
    std::unique_ptr<ResultCache> cache(new ResultCache(path, std::move(notice)));
    cache->m_sayWhenUnavailable = sayWhenUnavailable;
    const fs::path folder = fs::path(path).parent_path();
    std::error_code error;
    if (!folder.empty() && !fs::is_directory(folder, error)) {
        fs::create_directories(folder, error);
        // Only a folder made here is closed to other users; one that already existed keeps its
        // permissions.
        if (!error)
            fs::permissions(folder, fs::perms::owner_all, error);
    }
    if (cache->start())
        return cache;
    if (cache->m_broken)
        return nullptr;
    // Not a cache of ours, or damaged: set aside, and start again once.
    cache->setAside(cache->m_problem);
    if (cache->m_broken)
        return nullptr;
    if (cache->start())
        return cache;
    if (!cache->m_broken)
        cache->m_notice("the result cache " + path + " cannot be used (" + cache->m_problem
            + "); going on without it");
    return nullptr;
}

bool ResultCache::start()
{
    // recover() calls start() again on the same object, so nothing of an earlier connection may
    // remain.
    close();
    // NOMUTEX leaves out SQLite's own lock on the connection: m_mutex, held by find() and store(),
    // must guard every use once open() has returned.
    const int opened = sqlite3_open_v2(m_path.c_str(), &m_db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (opened != SQLITE_OK) {
        // No place to keep it (a read-only folder): not the file's fault.
        if (m_sayWhenUnavailable)
            m_notice("the result cache " + m_path + " cannot be opened (" + errorText(m_db, opened)
                + "); going on without it");
        m_broken = true;
        return false;
    }
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    // Read the marks first: a file that is not a database fails here.
    sqlite3_stmt *statement = nullptr;
    int applicationId = -1;
    int layout = -1;
    int tables = -1;
    const char *query = "SELECT (SELECT application_id FROM pragma_application_id),"
                        "(SELECT user_version FROM pragma_user_version),"
                        "(SELECT count(*) FROM sqlite_master)";
    int code = sqlite3_prepare_v2(m_db, query, -1, &statement, nullptr);
    if (code == SQLITE_OK && (code = sqlite3_step(statement)) == SQLITE_ROW) {
        applicationId = sqlite3_column_int(statement, 0);
        layout = sqlite3_column_int(statement, 1);
        tables = sqlite3_column_int(statement, 2);
        // A row is success here; turned into SQLITE_OK, one test below covers both the prepare and
        // the step.
        code = SQLITE_OK;
    }
    sqlite3_finalize(statement);
    if (code != SQLITE_OK) {
        m_problem = errorText(m_db, code);
        return unavailableUnlessDamaged(code);
    }
    // Zero is SQLite's default application id, so a new file has it and no tables. Tables with id
    // 0 belong to another program.
    const bool empty = tables == 0 && applicationId == 0;
    if (!empty && applicationId != kApplicationId) {
        m_problem = "another program's database";
        return false;
    }
    // Answers of another layout are dropped, not converted, since they can be computed again. The
    // marks are written anew at each start, which changes nothing in a current cache.
    const std::string setup = std::string("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;")
        + (layout != kLayoutVersion && !empty ? "DROP TABLE IF EXISTS answers;" : "")
        + "PRAGMA application_id=" + std::to_string(kApplicationId)
        + "; PRAGMA user_version=" + std::to_string(kLayoutVersion) + ";" + kCreateTable;
    code = sqlite3_exec(m_db, setup.c_str(), nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) {
        m_problem = errorText(m_db, code);
        return unavailableUnlessDamaged(code);
    }
    return prepare() || unavailableUnlessDamaged(sqlite3_errcode(m_db));
}

// The result is false in either case, so start() can return it directly; what differs is m_broken.
bool ResultCache::unavailableUnlessDamaged(int code)
{
    if (isDamage(code))
        return false;
    // Locked by another process for longer than the time-out, a read-only file or folder:
    // the file may be good, and is left alone.
    if (m_sayWhenUnavailable)
        m_notice("the result cache " + m_path + " cannot be used (" + errorText(m_db, code)
            + "); going on without it");
    m_broken = true;
    // Comes after the notice, whose text is read from the connection.
    close();
    return false;
}

// The column order and the numbered parameters are used by position in find() and store(); change
// them together. If the second statement fails, the first is left for close() to finalize.
bool ResultCache::prepare()
{
    return sqlite3_prepare_v3(m_db,
               "SELECT size, mtime_ns, content_hash, answer FROM answers WHERE device=?1 AND "
               "inode=?2 AND analyser=?3 AND request=?4",
               -1, SQLITE_PREPARE_PERSISTENT, &m_find, nullptr)
        == SQLITE_OK
        && sqlite3_prepare_v3(m_db,
               "INSERT OR REPLACE INTO answers (device, inode, size, mtime_ns, content_hash, "
               "analyser, request, path, answer) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
               -1, SQLITE_PREPARE_PERSISTENT, &m_store, nullptr)
        == SQLITE_OK;
}

// SQLite accepts null in all three calls, and the pointers are cleared, so closing twice does
// nothing.
void ResultCache::close()
{
    sqlite3_finalize(m_find);
    sqlite3_finalize(m_store);
    m_find = nullptr;
    m_store = nullptr;
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void ResultCache::setAside(const std::string &reason)
{
    // The connection must be gone before its files are renamed under it.
    close();
    // An earlier file set aside is kept: the next free name.
    std::string aside = m_path + ".broken";
    std::error_code error;
    // With FILE.broken and FILE.broken-2 taken, the loop stops at FILE.broken-3.
    for (int n = 2; std::filesystem::exists(aside, error) && n < 100; ++n)
        aside = m_path + ".broken-" + std::to_string(n);
    // The log can hold answers not yet copied into the database, so it goes along under the
    // matching name. It is often absent, hence no check of the result. The -shm file is only an
    // index that SQLite rebuilds from the log.
    std::rename((m_path + "-wal").c_str(), (aside + "-wal").c_str());
    std::remove((m_path + "-shm").c_str());
    if (std::rename(m_path.c_str(), aside.c_str()) != 0) {
        m_notice("the result cache " + m_path + " cannot be used (" + reason
            + ") nor moved aside; going on without it");
        m_broken = true;
        return;
    }
    m_notice("the result cache " + m_path + " cannot be used (" + reason + "); it was moved to "
        + aside + " and a new one started");
}

// Runs with m_mutex held by the caller. A failure other than damage, such as a lock held too long,
// costs only that one call, and the cache stays in use.
void ResultCache::recover(int code)
{
    if (!isDamage(code) || m_broken)
        return;
    setAside(errorText(m_db, code));
    // start() can fail without setting m_broken when the new file is damaged as well; it is set
    // here, so there is no second round.
    if (!m_broken && !start()) {
        m_broken = true;
        close();
    }
}

std::optional<std::string> ResultCache::find(
    const FileIdentity &file, std::string_view analyser, std::string_view request)
{
    const std::lock_guard lock(m_mutex);
    if (m_broken || !m_find)
        return std::nullopt;
    sqlite3_bind_int64(m_find, 1, asInt64(file.device));
    sqlite3_bind_int64(m_find, 2, asInt64(file.inode));
    // SQLITE_STATIC makes no copy: the caller's bytes must stay until the bindings are cleared
    // below.
    sqlite3_bind_text(m_find, 3, analyser.data(), static_cast<int>(analyser.size()), SQLITE_STATIC);
    sqlite3_bind_text(m_find, 4, request.data(), static_cast<int>(request.size()), SQLITE_STATIC);
    std::optional<std::string> answer;
    const int code = sqlite3_step(m_find);
    // A row for an older state of the file counts as a miss and stays until store() replaces it.
    if (code == SQLITE_ROW && sqlite3_column_int64(m_find, 0) == file.size
        && sqlite3_column_int64(m_find, 1) == file.mtimeNs
        && sqlite3_column_int64(m_find, 2) == asInt64(file.contentHash)) {
        const auto *bytes = static_cast<const char *>(sqlite3_column_blob(m_find, 3));
        // SQLite gives a null pointer for an empty blob, which still is an answer. The bytes are
        // copied before the reset, which ends their life.
        answer.emplace(
            bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(m_find, 3)));
    }
    // Ends the read at once; a statement left on its row would keep its snapshot open and hold
    // back the log's checkpoint.
    sqlite3_reset(m_find);
    sqlite3_clear_bindings(m_find);
    if (code != SQLITE_ROW && code != SQLITE_DONE)
        recover(code);
    return answer;
}

bool ResultCache::store(const FileIdentity &file, std::string_view path, std::string_view analyser,
    std::string_view request, std::string_view answer)
{
    const std::lock_guard lock(m_mutex);
    if (m_broken || !m_store)
        return false;
    sqlite3_bind_int64(m_store, 1, asInt64(file.device));
    sqlite3_bind_int64(m_store, 2, asInt64(file.inode));
    sqlite3_bind_int64(m_store, 3, file.size);
    sqlite3_bind_int64(m_store, 4, file.mtimeNs);
    sqlite3_bind_int64(m_store, 5, asInt64(file.contentHash));
    sqlite3_bind_text(
        m_store, 6, analyser.data(), static_cast<int>(analyser.size()), SQLITE_STATIC);
    sqlite3_bind_text(m_store, 7, request.data(), static_cast<int>(request.size()), SQLITE_STATIC);
    // A blob keeps the name's bytes whatever their encoding. find() does not use the path.
    sqlite3_bind_blob(m_store, 8, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
    sqlite3_bind_blob(m_store, 9, answer.data(), static_cast<int>(answer.size()), SQLITE_STATIC);
    // Autocommit: each answer is its own transaction, so a kill loses at most the one being
    // written.
    const int code = sqlite3_step(m_store);
    sqlite3_reset(m_store);
    sqlite3_clear_bindings(m_store);
    if (code != SQLITE_DONE) {
        // The answer is not tried again, even when a new file has just been started.
        recover(code);
        return false;
    }
    return true;
}

} // namespace metrilo
