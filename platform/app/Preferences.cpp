/*
 * Stores settings as rows of one SQLite table, each with its key, a type tag and the value. One
 * process-wide connection with three prepared statements sits behind a mutex, which the public
 * calls take first. Apart from Close, they then call ensure(), which opens the database on first
 * use and reopens it when the data directory has changed, so callers need no setup step. Getters
 * share read() and setters share write(); results are copied out before the statement is reset.
 */
#include "platform/app/Preferences.h"

#include <sqlite3.h>

#include <mutex>

#include "platform/app/Application.h"
#include "platform/log/Debug.h"

namespace engine {
namespace {

// These numbers are written to the kind column, so renumbering them would make rows in existing
// files read as another type. They stay non-negative because read() returns -1 for a missing row.
enum Kind { kInt = 0, kFloat = 1, kString = 2 };

struct Db {
    std::mutex lock;
    sqlite3* db = nullptr;
    // Compared with the current data directory on each use. It is set even after a fallback to
    // memory, while path then stays empty, so one can't replace the other.
    std::string dir;   // data directory it was opened for
    std::string path;  // "" for memory
    sqlite3_stmt* get = nullptr;
    sqlite3_stmt* put = nullptr;
    sqlite3_stmt* del = nullptr;

    // Finalizes the statements before closing, since sqlite3_close refuses a connection that still
    // has some. Pointers are cleared, so it can run twice or after an openAt that stopped halfway.
    void close() {
        for (sqlite3_stmt** s : {&get, &put, &del}) {
            if (*s) sqlite3_finalize(*s);
            *s = nullptr;
        }
        if (db) sqlite3_close(db);
        db = nullptr;
        path.clear();
        dir.clear();
    }

    bool exec(const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            Debug::LogError(std::string("Preferences: ") + (err ? err : "error") + " in " + sql);
            sqlite3_free(err);
            return false;
        }
        return true;
    }

    bool openAt(const std::string& file) {
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
        if (sqlite3_open_v2(file.empty() ? ":memory:" : file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
            Debug::LogError("Preferences: cannot open " + file + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
            if (db) sqlite3_close(db);
            db = nullptr;
            return false;
        }
        sqlite3_busy_timeout(db, 2000);
        // Write-ahead log with full syncs: a committed write survives a crash
        // of the process and a power cut.
        if (!file.empty() && !exec("PRAGMA journal_mode=WAL;")) return false;
        if (!exec("PRAGMA synchronous=FULL;")) return false;
        // The value column has no declared type, so SQLite keeps integers, doubles and text as
        // they were bound.
        if (!exec("CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value)"))
            return false;
        return sqlite3_prepare_v2(db, "SELECT kind, value FROM prefs WHERE key = ?1", -1, &get, nullptr) == SQLITE_OK &&
               sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO prefs (key, kind, value) VALUES (?1, ?2, ?3)", -1, &put,
                                  nullptr) == SQLITE_OK &&
               sqlite3_prepare_v2(db, "DELETE FROM prefs WHERE key = ?1", -1, &del, nullptr) == SQLITE_OK;
    }

    // Opens (or reopens, when the data directory changed) the file.
    bool ensure() {
        const std::string& want = Application::persistentDataPath();
        if (db && want == dir) return true;
        close();
        std::string file = want.empty() ? std::string() : want + "/" + Preferences::kFileName;
        if (!openAt(file)) {
            // A broken file must not take the settings API down: keep working in memory.
            Debug::LogError("Preferences: falling back to memory; settings will not persist");
            close();
            if (!openAt(std::string())) {
                close();
                return false;
            }
        } else {
            path = file;
        }
        // Recorded after a fallback too: if "/data" can't be used, later calls find dir equal to
        // "/data" and stay in memory instead of retrying the file each time, until the directory
        // changes or Close is called.
        dir = want;
        return true;
    }
};

Db& D() {
    static Db d;
    return d;
}

// Reads the row of key; returns its kind or -1.
int read(Db& d, std::string_view key, sqlite3_stmt*& out) {
    // A statement that has been stepped must be reset before SQLite accepts new bindings.
    sqlite3_reset(d.get);
    sqlite3_bind_text(d.get, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(d.get) != SQLITE_ROW) return -1;
    // This is the shared statement itself, so callers read its columns and reset it while still
    // holding the lock.
    out = d.get;
    return sqlite3_column_int(d.get, 0);
}

// bind fills parameter 3, the only part that differs by type. No explicit transaction is open, so
// the insert has committed once sqlite3_step returns SQLITE_DONE.
template <class Bind>
void write(std::string_view key, Kind kind, Bind&& bind) {
    Db& d = D();
    std::lock_guard<std::mutex> g(d.lock);
    if (!d.ensure()) return;
    sqlite3_reset(d.put);
    sqlite3_bind_text(d.put, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(d.put, 2, kind);
    bind(d.put);
    if (sqlite3_step(d.put) != SQLITE_DONE)
        Debug::LogError(std::string("Preferences: cannot store ") + std::string(key) + ": " + sqlite3_errmsg(d.db));
    sqlite3_reset(d.put);
}

}  // namespace

void Preferences::SetInt(std::string_view key, int value) {
    write(key, kInt, [&](sqlite3_stmt* s) { sqlite3_bind_int(s, 3, value); });
}

void Preferences::SetFloat(std::string_view key, float value) {
    write(key, kFloat, [&](sqlite3_stmt* s) { sqlite3_bind_double(s, 3, static_cast<double>(value)); });
}

void Preferences::SetString(std::string_view key, std::string_view value) {
    write(key, kString, [&](sqlite3_stmt* s) {
        sqlite3_bind_text(s, 3, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    });
}

int Preferences::GetInt(std::string_view key, int def) {
    Db& d = D();
    std::lock_guard<std::mutex> g(d.lock);
    if (!d.ensure()) return def;
    sqlite3_stmt* row = nullptr;
    // Kinds are not converted: after SetFloat("x", 2.5f), GetInt("x", 7) gives 7.
    int v = read(d, key, row) == kInt ? sqlite3_column_int(row, 1) : def;
    sqlite3_reset(d.get);
    return v;
}

float Preferences::GetFloat(std::string_view key, float def) {
    Db& d = D();
    std::lock_guard<std::mutex> g(d.lock);
    if (!d.ensure()) return def;
    sqlite3_stmt* row = nullptr;
    float v = read(d, key, row) == kFloat ? static_cast<float>(sqlite3_column_double(row, 1)) : def;
    sqlite3_reset(d.get);
    return v;
}

std::string Preferences::GetString(std::string_view key, std::string_view def) {
    Db& d = D();
    std::lock_guard<std::mutex> g(d.lock);
    if (!d.ensure()) return std::string(def);
    sqlite3_stmt* row = nullptr;
    std::string v(def);
    if (read(d, key, row) == kString) {
        // The bytes must be copied before the reset invalidates them. The pointer is null if a
        // string_view with null data was stored; the count is then 0 and the result is empty, not
        // the default.
        const unsigned char* text = sqlite3_column_text(row, 1);
        int n = sqlite3_column_bytes(row, 1);
        v.assign(text ? reinterpret_cast<const char*>(text) : "", static_cast<size_t>(n));
    }
    sqlite3_reset(d.get);
    return v;
}

bool Preferences::HasKey(std::string_view key) {
    Db& d = D();
    std::lock_guard<std::mutex> g(d.lock);
    if (!d.ensure()) return false;
    sqlite3_stmt* row = nullptr;
    bool has = read(d, key, row) >= 0;
    sqlite3_reset(d.get);
    return has;
}

void Preferences::DeleteKey(std::string_view key) {
    Db& d = D();
    std::lock_guard<std::mutex> g(d.lock);
    if (!d.ensure()) return;
    sqlite3_reset(d.del);
    sqlite3_bind_text(d.del, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_step(d.del);
    sqlite3_reset(d.del);
}

void Preferences::DeleteAll() {
    Db& d = D();
    std::lock_guard<std::mutex> g(d.lock);
    if (d.ensure()) d.exec("DELETE FROM prefs");
}

void Preferences::Save() {
    Db& d = D();
    std::lock_guard<std::mutex> g(d.lock);
    // A passive checkpoint copies what it can without waiting for other connections; a memory
    // database has no log to fold.
    if (d.ensure() && !d.path.empty()) d.exec("PRAGMA wal_checkpoint(PASSIVE);");
}

std::string Preferences::filePath() {
    Db& d = D();
    std::lock_guard<std::mutex> g(d.lock);
    d.ensure();
    return d.path;
}

// In memory mode this discards the stored values.
void Preferences::Close() {
    Db& d = D();
    std::lock_guard<std::mutex> g(d.lock);
    d.close();
}

}  // namespace engine
