// "lsqlite3": SQLite databases, statements, user functions, hooks and backups
// for scripts, with the script interface of LuaSQLite3 on a Lua 5.1 runtime.
//
// Values only ever reach SQL through bound parameters. Every call that SQLite
// makes back into Lua (user functions, aggregates, collations, hooks, handlers)
// runs inside lua_cpcall, so no script error ever unwinds through SQLite's own
// frames; such errors become SQL errors or count as the documented fallback.

#include "platform/lua/modules/ModuleSupport.h"
#include "platform/lua/modules/Modules.h"

#include <sqlite3.h>

#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

namespace {

// These keys name the four userdata metatables in the Lua registry; luaL_checkudata compares
// against them, which is what makes the later casts to Db, Stmt, Backup and Ctx valid. Ownership
// runs through Conn: database objects are counted on it, open statements and backups hold registry
// references to the database objects they came from, and functions given to SQLite sit in the
// connection's callback table. Entry points store their lua_State in Conn::L, and callbacks SQLite
// makes during the call run on that thread.
constexpr const char* kDbMeta = ":sqlite3";
constexpr const char* kStmtMeta = ":sqlite3:vm";
constexpr const char* kBackupMeta = ":sqlite3:bu";
constexpr const char* kCtxMeta = ":sqlite3:ctx";
constexpr const char* kBindingVersion = "0.9.5";

struct Stmt;

// One SQLite connection; several database objects may share it (open_ptr).
struct Conn {
    // Null once the connection is closed. The Conn record stays until its last database object
    // goes, so the other objects sharing it see the null and report a closed database.
    sqlite3* handle = nullptr;
    lua_State* L = nullptr;          // the thread of the call that is using the connection now
    const void* registry = nullptr;  // identifies the Lua state that owns the connection
    // Head of the doubly linked list of open statements, newest first; CloseConn and close_vm walk
    // it.
    Stmt* statements = nullptr;
    int callbacks = LUA_NOREF;  // table of functions and udata held for SQLite's callbacks
    // Starts at 1, which leaves 0 free to mean "no final function" in FuncData and the negative
    // numbers free for the hooks.
    int nextSlot = 1;
    int objects = 0;       // database objects on this connection
    int runningSteps = 0;  // SQLite calls in progress that may call back into Lua
};

// The script's database object. It is only a pointer, so that several objects can share one Conn;
// null after ReleaseDbObject.
struct Db {
    Conn* conn = nullptr;
};

// A prepared statement. vm and conn are set together in PrepareStmt and cleared together in
// FinalizeStmt, so a non-null vm means conn can be used. An object made from text that holds no
// SQL has neither and counts as closed.
struct Stmt {
    sqlite3_stmt* vm = nullptr;
    Conn* conn = nullptr;
    int dbRef = LUA_NOREF;   // keeps the database object alive while the statement is open
    bool temporary = false;  // made by db:rows/nrows/urows
    bool hasRow = false;     // the last step gave a row
    bool running = false;    // inside its own step
    Stmt* prev = nullptr;
    Stmt* next = nullptr;
};

// A running backup. The two references keep both database objects, and through them both Conn
// records, in memory while the backup is open, so CheckBackup can still read the handles after a
// script has closed one of them.
struct Backup {
    sqlite3_backup* bu = nullptr;
    Conn* target = nullptr;
    Conn* source = nullptr;
    int targetRef = LUA_NOREF;
    int sourceRef = LUA_NOREF;
};

// A registered function, aggregate or collation: slots in the connection's
// callback table.
struct FuncData {
    // Used by PushSlot to find the callback table, and by RunProtected for the thread to run on.
    Conn* conn;
    int fnSlot;     // scalar function, aggregate step, or collation
    int finalSlot;  // aggregate final (0 for others)
    int udataSlot;
};

// The object a user function gets as its first argument. A scalar call makes a new one; an
// aggregate keeps one for the steps of a group and its final, so data set in one step is there in
// the next.
struct Ctx {
    sqlite3_context* c = nullptr;  // null outside the callback it was given to
    FuncData* fd = nullptr;
    bool aggregate = false;
    int dataRef = LUA_NOREF;  // set_aggregate_data's value
};

// Connections this module opened, so that open_ptr only accepts real ones.
std::mutex& LiveLock() {
    static std::mutex m;
    return m;
}
// Keyed by the raw handle and shared by all Lua states of the process, so the code takes LiveLock
// around each access.
std::unordered_map<sqlite3*, Conn*>& LiveConns() {
    static std::unordered_map<sqlite3*, Conn*> live;
    return live;
}

// The registry table is one per Lua state and common to its coroutines, so its address identifies
// the state whichever thread asks.
const void* RegistryOf(lua_State* L) { return lua_topointer(L, LUA_REGISTRYINDEX); }

// ---- callback table slots

int StoreSlot(lua_State* L, Conn* c, int idx) {
    // A relative index is made absolute first, because pushing the callback table would shift it:
    // with 4 values on the stack, -1 becomes 4. Pseudo-indices do not shift and are left alone.
    idx = idx < 0 && idx > LUA_REGISTRYINDEX ? lua_gettop(L) + idx + 1 : idx;
    lua_rawgeti(L, LUA_REGISTRYINDEX, c->callbacks);
    // Numbers only go up and are not reused, so a slot that SQLite still holds through an older
    // registration cannot come to name a newer function.
    int slot = c->nextSlot++;
    lua_pushvalue(L, idx);
    lua_rawseti(L, -2, slot);
    lua_pop(L, 1);
    return slot;
}

// Leaves one value on the stack: the table is taken out from under it. An empty slot gives nil.
void PushSlot(lua_State* L, Conn* c, int slot) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, c->callbacks);
    lua_rawgeti(L, -1, slot);
    lua_remove(L, -2);
}

// ---- lists

void LinkStmt(Conn* c, Stmt* s) {
    // Puts the statement at the head of the list. s->prev is not touched, so the statement must be
    // new or have gone through UnlinkStmt, which nulls it.
    s->conn = c;
    s->next = c->statements;
    if (c->statements) c->statements->prev = s;
    c->statements = s;
}

// A statement without a conn is in no list, so a second call does nothing. One without a
// predecessor is the head, and the connection's pointer then moves on to its successor.
void UnlinkStmt(Stmt* s) {
    if (!s->conn) return;
    if (s->prev) s->prev->next = s->next;
    else s->conn->statements = s->next;
    if (s->next) s->next->prev = s->prev;
    s->prev = s->next = nullptr;
    s->conn = nullptr;
}

// Ends a statement and returns SQLite's code, which repeats the error of the last failed step if
// there was one. Each resource is tested and then cleared, so calling it again returns OK and
// changes nothing.
int FinalizeStmt(lua_State* L, Stmt* s) {
    int rc = SQLITE_OK;
    if (s->vm) rc = sqlite3_finalize(s->vm);
    s->vm = nullptr;
    s->hasRow = false;
    // Comes after sqlite3_finalize, which can end an unfinished aggregate and so call back into
    // Lua; the connection is still linked at that point.
    UnlinkStmt(s);
    if (s->dbRef != LUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, s->dbRef);
    s->dbRef = LUA_NOREF;
    return rc;
}

// Uses only the backup handle and the references, neither Conn record, so it also works from the
// collector after a database was closed. A second call returns OK.
int FinishBackup(lua_State* L, Backup* b) {
    int rc = SQLITE_OK;
    if (b->bu) rc = sqlite3_backup_finish(b->bu);
    b->bu = nullptr;
    b->target = b->source = nullptr;
    if (b->targetRef != LUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, b->targetRef);
    if (b->sourceRef != LUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, b->sourceRef);
    b->targetRef = b->sourceRef = LUA_NOREF;
    return rc;
}

// Closes the SQLite side and leaves the Conn record to ReleaseDbObject. Statements go first, while
// the callback table still exists, because finalizing one may run an aggregate's final function.
int CloseConn(lua_State* L, Conn* c) {
    if (!c->handle) return SQLITE_OK;
    while (c->statements) FinalizeStmt(L, c->statements);
    {
        // The entry is removed before the handle is closed: afterwards another thread's new
        // connection could get the same address, and the erase would hit that one.
        std::lock_guard<std::mutex> guard(LiveLock());
        LiveConns().erase(c->handle);
    }
    // v2: an unfinished backup keeps the connection until it is finished
    int rc = sqlite3_close_v2(c->handle);
    // From here on CheckConn and CheckBackup refuse this connection for every object that shares
    // it.
    c->handle = nullptr;
    // Dropping this one reference lets go of all stored functions and udata at once, so single
    // slots need no release of their own.
    if (c->callbacks != LUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, c->callbacks);
    c->callbacks = LUA_NOREF;
    return rc;
}

// ---- argument checks

Db* ToDb(lua_State* L, int idx) { return static_cast<Db*>(luaL_checkudata(L, idx, kDbMeta)); }

// Common entry check of the database methods: raises for a closed database, else notes the calling
// thread. Without that note, callbacks in a call made from a coroutine would run on whichever
// thread used the connection last.
Conn* CheckConn(lua_State* L, int idx) {
    Db* d = ToDb(L, idx);
    if (!d->conn || !d->conn->handle) luaL_argerror(L, idx, "attempt to use closed sqlite database");
    d->conn->L = L;
    return d->conn;
}

Stmt* ToStmt(lua_State* L, int idx) { return static_cast<Stmt*>(luaL_checkudata(L, idx, kStmtMeta)); }

// The statement counterpart of CheckConn. Testing vm is enough before using conn, since the two
// are set and cleared together.
Stmt* CheckStmt(lua_State* L, int idx) {
    Stmt* s = ToStmt(L, idx);
    if (!s->vm) luaL_argerror(L, idx, "attempt to use closed sqlite virtual machine");
    s->conn->L = L;
    return s;
}

// Refuses a finished backup and also one whose source or target was closed meanwhile. The calling
// thread is noted on both connections, as either may have handlers set.
Backup* CheckBackup(lua_State* L, int idx) {
    Backup* b = static_cast<Backup*>(luaL_checkudata(L, idx, kBackupMeta));
    if (!b->bu) luaL_argerror(L, idx, "attempt to use closed sqlite database backup");
    if (!b->target->handle || !b->source->handle) luaL_argerror(L, idx, "attempt to use closed sqlite database");
    b->target->L = L;
    b->source->L = L;
    return b;
}

// RunFunction nulls c when the callback returns, so a context that a script kept in a variable
// raises here instead of reaching a dead sqlite3_context.
Ctx* CheckCtx(lua_State* L, int idx) {
    Ctx* c = static_cast<Ctx*>(luaL_checkudata(L, idx, kCtxMeta));
    if (!c->c) luaL_argerror(L, idx, "invalid sqlite context");
    return c;
}

// ---- values

void PushSqlValue(lua_State* L, sqlite3_value* v) {
    // Lua 5.1 has only doubles, so integers are exact up to 2^53: 9007199254740993 arrives as
    // 9007199254740992.
    switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER: lua_pushnumber(L, static_cast<lua_Number>(sqlite3_value_int64(v))); break;
        case SQLITE_FLOAT: lua_pushnumber(L, sqlite3_value_double(v)); break;
        case SQLITE_TEXT:
            // The byte length is passed along so that text with zero bytes inside arrives whole.
            lua_pushlstring(L, reinterpret_cast<const char*>(sqlite3_value_text(v)),
                            static_cast<size_t>(sqlite3_value_bytes(v)));
            break;
        case SQLITE_BLOB: {
            // SQLite returns a null pointer for a blob of length 0; the script gets an empty
            // string then, not nil, which stands for SQL NULL.
            const void* blob = sqlite3_value_blob(v);
            lua_pushlstring(L, blob ? static_cast<const char*>(blob) : "", static_cast<size_t>(sqlite3_value_bytes(v)));
            break;
        }
        default: lua_pushnil(L); break;
    }
}

// The same mapping as PushSqlValue, for a column of the current row. The type is read before any
// text or blob call, because those may convert the value and leave its type undefined.
void PushColumn(lua_State* L, sqlite3_stmt* vm, int i) {
    switch (sqlite3_column_type(vm, i)) {
        case SQLITE_INTEGER: lua_pushnumber(L, static_cast<lua_Number>(sqlite3_column_int64(vm, i))); break;
        case SQLITE_FLOAT: lua_pushnumber(L, sqlite3_column_double(vm, i)); break;
        case SQLITE_TEXT:
            lua_pushlstring(L, reinterpret_cast<const char*>(sqlite3_column_text(vm, i)),
                            static_cast<size_t>(sqlite3_column_bytes(vm, i)));
            break;
        case SQLITE_BLOB: {
            const void* blob = sqlite3_column_blob(vm, i);
            lua_pushlstring(L, blob ? static_cast<const char*>(blob) : "",
                            static_cast<size_t>(sqlite3_column_bytes(vm, i)));
            break;
        }
        default: lua_pushnil(L); break;
    }
}

// Binds the value at `idx` to parameter n: numbers as REAL (one number type),
// booleans as 0/1, strings as TEXT; raises for other types.
int BindValue(lua_State* L, sqlite3_stmt* vm, int n, int idx) {
    switch (lua_type(L, idx)) {
        case LUA_TNONE:
        case LUA_TNIL: return sqlite3_bind_null(vm, n);
        case LUA_TBOOLEAN: return sqlite3_bind_int(vm, n, lua_toboolean(L, idx) ? 1 : 0);
        case LUA_TNUMBER: return sqlite3_bind_double(vm, n, lua_tonumber(L, idx));
        case LUA_TSTRING: {
            size_t len = 0;
            const char* s = lua_tolstring(L, idx, &len);
            // sqlite3_bind_text takes an int length, so a longer string is reported as too big
            // before the cast could change its value.
            if (len > 0x7fffffff) return SQLITE_TOOBIG;
            // SQLITE_TRANSIENT makes SQLite copy the bytes; the Lua string may be collected long
            // before the statement runs.
            return sqlite3_bind_text(vm, n, s, static_cast<int>(len), SQLITE_TRANSIENT);
        }
        default: return luaL_error(L, "index (%d) - invalid data type for bind (%s)", n, luaL_typename(L, idx));
    }
}

// ---- objects

Stmt* NewStmtObject(lua_State* L) {
    // The struct lives in memory owned by Lua and has no destructor to run, so the handle inside
    // is released by __gc through the metatable or by an explicit finalize.
    Stmt* s = static_cast<Stmt*>(lua_newuserdata(L, sizeof(Stmt)));
    new (s) Stmt();
    luaL_getmetatable(L, kStmtMeta);
    lua_setmetatable(L, -2);
    return s;
}

// Compiles the first statement of the text into a statement object on the
// stack. Returns the sqlite code (nothing pushed on failure) and the tail.
int PrepareStmt(lua_State* L, int dbIdx, Conn* c, const char* sql, size_t len, Stmt** out, const char** tail) {
    if (len > 0x7fffffff) return SQLITE_TOOBIG;
    sqlite3_stmt* vm = nullptr;
    const char* rest = nullptr;
    // While the count is above 0, db_close refuses to run, so a callback made during the compile
    // cannot take the handle away.
    ++c->runningSteps;
    int rc = sqlite3_prepare_v2(c->handle, sql, static_cast<int>(len), &vm, &rest);
    --c->runningSteps;
    if (rc != SQLITE_OK) {
        if (vm) sqlite3_finalize(vm);
        return rc;
    }
    Stmt* s = NewStmtObject(L);
    // Text that is empty or only a comment compiles to a null vm with SQLITE_OK. The object is
    // still pushed, but holds no database reference and joins no list.
    if (vm) {
        s->vm = vm;
        // dbIdx has to be an absolute index, since the new statement object has already been
        // pushed above it.
        lua_pushvalue(L, dbIdx);
        s->dbRef = luaL_ref(L, LUA_REGISTRYINDEX);
        LinkStmt(c, s);
    }
    if (out) *out = s;
    // The tail points into the caller's text and is valid only as long as that Lua string stays on
    // the stack.
    if (tail) *tail = rest ? rest : sql + len;
    return SQLITE_OK;
}

// Every step of a statement object goes through here. running stops a callback from stepping,
// resetting or finalizing this statement, and runningSteps stops it from closing the connection,
// so s and c are both still usable after sqlite3_step.
int StepStmt(Stmt* s) {
    Conn* c = s->conn;
    s->running = true;
    ++c->runningSteps;
    int rc = sqlite3_step(s->vm);
    --c->runningSteps;
    s->running = false;
    // SQLITE_DONE and errors clear the flag, so CheckRow accepts only a statement that is standing
    // on a row.
    s->hasRow = rc == SQLITE_ROW;
    return rc;
}

// Text for tostring. The address is shown only while the object is open.
int Describe(lua_State* L, const char* kind, const void* self, bool open) {
    if (open) lua_pushfstring(L, "sqlite %s (%p)", kind, self);
    else lua_pushfstring(L, "sqlite %s (closed)", kind);
    return 1;
}

// ---- module functions

int PushNewDb(lua_State* L, const char* path, int flags) {
    // Returns one database object, or nil, code and message when the open failed.
    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2(path, &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        lua_pushnil(L);
        lua_pushinteger(L, rc);
        // SQLite usually hands out a handle even when the open fails; it carries the message and
        // still has to be closed. Only when there was no memory for one is it null, and the
        // generic text is used.
        lua_pushstring(L, handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc));
        if (handle) sqlite3_close(handle);
        return 3;
    }
    Db* d = static_cast<Db*>(lua_newuserdata(L, sizeof(Db)));
    new (d) Db();
    luaL_getmetatable(L, kDbMeta);
    lua_setmetatable(L, -2);
    // The metatable is already set with d->conn still null, a state that ReleaseDbObject accepts.
    Conn* c = new Conn();
    c->handle = handle;
    c->L = L;
    c->objects = 1;
    c->registry = RegistryOf(L);
    lua_newtable(L);
    c->callbacks = luaL_ref(L, LUA_REGISTRYINDEX);
    d->conn = c;
    {
        std::lock_guard<std::mutex> guard(LiveLock());
        LiveConns()[handle] = c;
    }
    return 1;
}

int l_open(lua_State* L) {
    size_t len = 0;
    const char* path = luaL_checklstring(L, 1, &len);
    // SQLite reads the path as a C string, so a zero byte inside would silently open a shorter
    // name: "a\0b" would open "a".
    if (std::strlen(path) != len) return luaL_argerror(L, 1, "database path contains a zero byte");
    int flags = static_cast<int>(luaL_optinteger(L, 2, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
    return PushNewDb(L, path, flags);
}

int l_open_memory(lua_State* L) { return PushNewDb(L, ":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE); }

// open_ptr(p): a second object on a connection of this module. Only pointers
// that name one of its live connections are accepted.
int l_open_ptr(lua_State* L) {
    luaL_checktype(L, 1, LUA_TLIGHTUSERDATA);
    // The pointer serves only as a map key until it is found; it is not dereferenced to find out
    // whether it is real.
    auto* handle = static_cast<sqlite3*>(lua_touserdata(L, 1));
    Conn* c = nullptr;
    {
        std::lock_guard<std::mutex> guard(LiveLock());
        auto it = LiveConns().find(handle);
        if (it != LiveConns().end()) c = it->second;
    }
    // a connection of another Lua state keeps its callbacks there: not shareable
    if (!c || !c->handle || c->registry != RegistryOf(L)) return luaL_error(L, "not a valid SQLite3 pointer");
    c->L = L;
    Db* d = static_cast<Db*>(lua_newuserdata(L, sizeof(Db)));
    new (d) Db();
    luaL_getmetatable(L, kDbMeta);
    lua_setmetatable(L, -2);
    d->conn = c;
    // The count decides when the Conn is freed: with two objects, collecting the first leaves the
    // connection open for the second.
    ++c->objects;
    return 1;
}

int l_backup_init(lua_State* L) {
    Conn* target = CheckConn(L, 1);
    const char* targetName = luaL_checkstring(L, 2);
    Conn* source = CheckConn(L, 3);
    const char* sourceName = luaL_checkstring(L, 4);
    // A null result returns nothing to the script; SQLite leaves the error code and message on the
    // target connection, where errcode and errmsg can read them.
    sqlite3_backup* bu = sqlite3_backup_init(target->handle, targetName, source->handle, sourceName);
    if (!bu) return 0;
    Backup* b = static_cast<Backup*>(lua_newuserdata(L, sizeof(Backup)));
    new (b) Backup();
    luaL_getmetatable(L, kBackupMeta);
    lua_setmetatable(L, -2);
    b->bu = bu;
    b->target = target;
    b->source = source;
    lua_pushvalue(L, 1);
    b->targetRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, 3);
    b->sourceRef = luaL_ref(L, LUA_REGISTRYINDEX);
    return 1;
}

int l_version(lua_State* L) {
    lua_pushstring(L, sqlite3_libversion());
    return 1;
}

int l_lversion(lua_State* L) {
    lua_pushstring(L, kBindingVersion);
    return 1;
}

int l_complete(lua_State* L) {
    lua_pushboolean(L, sqlite3_complete(luaL_checkstring(L, 1)));
    return 1;
}

// Returns the directory in force before the call and, given an argument, sets a new one or clears
// it with nil. The setting is a global of SQLite, so it holds for the whole process.
int l_temp_directory(lua_State* L) {
    // Counted before the push below, since with no arguments the pushed value would itself sit at
    // index 1 and be taken for one.
    int n = lua_gettop(L);
    if (sqlite3_temp_directory) lua_pushstring(L, sqlite3_temp_directory);
    else lua_pushnil(L);
    if (n == 0) return 1;
    const char* dir = lua_isnil(L, 1) ? nullptr : luaL_checkstring(L, 1);
    // The old string has already been copied to Lua and the new argument checked, so nothing can
    // raise between the free and the assignment. The replacement comes from sqlite3_mprintf
    // because this variable must hold memory from SQLite's allocator.
    sqlite3_free(sqlite3_temp_directory);
    sqlite3_temp_directory = dir ? sqlite3_mprintf("%s", dir) : nullptr;
    return 1;
}

int l_readonly(lua_State* L) { return luaL_error(L, "attempt to change readonly table"); }

// ---- database methods

int db_isopen(lua_State* L) {
    Db* d = ToDb(L, 1);
    lua_pushboolean(L, d->conn && d->conn->handle);
    return 1;
}

// Closes the connection for all objects that share it and returns SQLite's code. A second close
// raises in CheckConn, as the handle is null by then.
int db_close(lua_State* L) {
    Conn* c = CheckConn(L, 1);
    if (c->runningSteps > 0) return luaL_error(L, "attempt to close sqlite database inside one of its callbacks");
    lua_pushinteger(L, CloseConn(L, c));
    return 1;
}

// Drops one object's share and closes and frees the connection with the last one. Clearing d->conn
// first makes a repeated call do nothing.
void ReleaseDbObject(lua_State* L, Db* d) {
    Conn* c = d->conn;
    if (!c) return;
    d->conn = nullptr;
    if (--c->objects > 0) return;
    // The handle is already null if a script closed the database itself; then only the record is
    // left to delete.
    if (c->handle) {
        c->L = L;
        CloseConn(L, c);
    }
    delete c;
}

int db_gc(lua_State* L) {
    ReleaseDbObject(L, ToDb(L, 1));
    return 0;
}

int db_tostring(lua_State* L) {
    Db* d = ToDb(L, 1);
    return Describe(L, "database", d, d->conn && d->conn->handle);
}

// Finalizes the open statements, or with a true argument only those made by rows, nrows and urows.
// A statement in the middle of its step is passed over, as this may be called from one of its
// callbacks.
int db_close_vm(lua_State* L) {
    Conn* c = CheckConn(L, 1);
    bool tempOnly = lua_toboolean(L, 2);
    Stmt* s = c->statements;
    while (s) {
        // Read before finalizing, because UnlinkStmt clears s->next.
        Stmt* next = s->next;
        if ((!tempOnly || s->temporary) && !s->running) FinalizeStmt(L, s);
        s = next;
    }
    return 0;
}

int db_errcode(lua_State* L) {
    lua_pushinteger(L, sqlite3_errcode(CheckConn(L, 1)->handle));
    return 1;
}

int db_errmsg(lua_State* L) {
    lua_pushstring(L, sqlite3_errmsg(CheckConn(L, 1)->handle));
    return 1;
}

// Returned as a double, so rowids above 2^53 are rounded.
int db_last_insert_rowid(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(sqlite3_last_insert_rowid(CheckConn(L, 1)->handle)));
    return 1;
}

int db_changes(lua_State* L) {
    lua_pushinteger(L, sqlite3_changes(CheckConn(L, 1)->handle));
    return 1;
}

int db_total_changes(lua_State* L) {
    lua_pushinteger(L, sqlite3_total_changes(CheckConn(L, 1)->handle));
    return 1;
}

int db_interrupt(lua_State* L) {
    sqlite3_interrupt(CheckConn(L, 1)->handle);
    return 0;
}

int db_db_filename(lua_State* L) {
    Conn* c = CheckConn(L, 1);
    const char* name = sqlite3_db_filename(c->handle, luaL_checkstring(L, 2));
    if (name) lua_pushstring(L, name);
    else lua_pushnil(L);
    return 1;
}

// The light userdata is the value open_ptr looks up; it is found there only while this connection
// is open and only from the same Lua state.
int db_get_ptr(lua_State* L) {
    lua_pushlightuserdata(L, CheckConn(L, 1)->handle);
    return 1;
}

// exec(sql [, func [, udata]]): runs every statement of the text. The
// callback's rows reuse one values table and one names table; any result but
// the number 0, or an error, aborts the run with ABORT.
struct ExecVm {
    sqlite3_stmt* vm = nullptr;
    // Covers the early returns of db_exec. The normal path finalizes by hand to get the code, then
    // nulls vm so that this does not do it a second time.
    ~ExecVm() {
        if (vm) sqlite3_finalize(vm);
    }
};

int db_exec(lua_State* L) {
    Conn* c = CheckConn(L, 1);
    size_t len = 0;
    const char* sql = luaL_checklstring(L, 2, &len);
    bool hasCallback = !lua_isnoneornil(L, 3);
    if (hasCallback) luaL_checktype(L, 3, LUA_TFUNCTION);
    // Fixes the layout: callback at 3, its udata at 4 (nil if not given), so the two tables below
    // land at 5 and 6 however many arguments came.
    lua_settop(L, 4);
    lua_newtable(L);  // 5: values
    lua_newtable(L);  // 6: names
    const char* end = sql + len;
    const char* tail = sql;
    while (tail < end) {
        ExecVm stmt;
        const char* next = nullptr;
        ++c->runningSteps;
        // Statements are compiled one at a time from the tail, since a later one may need a table
        // that an earlier one creates.
        int rc = sqlite3_prepare_v2(c->handle, tail, static_cast<int>(end - tail), &stmt.vm, &next);
        --c->runningSteps;
        if (rc != SQLITE_OK) {
            lua_pushinteger(L, rc);
            return 1;
        }
        tail = next ? next : end;
        // A stretch of only spaces or comments gives no statement; tail has already moved past it,
        // so the loop goes on.
        if (!stmt.vm) continue;
        int ncols = sqlite3_column_count(stmt.vm);
        bool namesDone = false;
        for (;;) {
            ++c->runningSteps;
            rc = sqlite3_step(stmt.vm);
            --c->runningSteps;
            if (rc != SQLITE_ROW) break;
            // Without a callback the rows are still stepped through, so that the statement runs to
            // its end.
            if (!hasCallback) continue;
            // The names are filled in when the first row arrives, so statements without rows never
            // touch the names table.
            if (!namesDone) {
                for (int i = 0; i < ncols; ++i) {
                    lua_pushstring(L, sqlite3_column_name(stmt.vm, i));
                    lua_rawseti(L, 6, i + 1);
                }
                namesDone = true;
            }
            for (int i = 0; i < ncols; ++i) {
                // Values are passed as text whatever their type; SQL NULL becomes nil. The text is
                // fetched before its byte count, because fetching can convert the value and change
                // the length.
                const unsigned char* text = sqlite3_column_text(stmt.vm, i);
                if (text) {
                    lua_pushlstring(L, reinterpret_cast<const char*>(text),
                                    static_cast<size_t>(sqlite3_column_bytes(stmt.vm, i)));
                } else {
                    lua_pushnil(L);
                }
                // A nil also overwrites the previous row's value in the reused table. It leaves a
                // hole, which is why the callback gets ncols as a separate argument.
                lua_rawseti(L, 5, i + 1);
            }
            lua_pushvalue(L, 3);
            lua_pushvalue(L, 4);
            lua_pushinteger(L, ncols);
            lua_pushvalue(L, 5);
            lua_pushvalue(L, 6);
            bool keepGoing = false;
            // Success and failure both leave one value, the result or the error, so the single pop
            // below fits either. The error text itself is dropped and the script sees only ABORT.
            if (lua_pcall(L, 4, 1, 0) == 0) {
                keepGoing = lua_type(L, -1) == LUA_TNUMBER && lua_tonumber(L, -1) == 0;
            }
            lua_pop(L, 1);
            // The callback runs with the step count lowered again, so it may close the database;
            // the run then ends here. sqlite3_close_v2 keeps the handle alive for this statement
            // until ExecVm finalizes it.
            if (!keepGoing || !c->handle) {
                lua_pushinteger(L, SQLITE_ABORT);
                return 1;
            }
        }
        int frc = sqlite3_finalize(stmt.vm);
        stmt.vm = nullptr;
        if (rc != SQLITE_DONE) {
            lua_pushinteger(L, frc != SQLITE_OK ? frc : rc);
            return 1;
        }
    }
    lua_pushinteger(L, SQLITE_OK);
    return 1;
}

// Returns the statement and the text left after it, so a script can go through several statements
// by preparing the rest again. On failure it returns nil and the code.
int db_prepare(lua_State* L) {
    Conn* c = CheckConn(L, 1);
    size_t len = 0;
    const char* sql = luaL_checklstring(L, 2, &len);
    Stmt* s = nullptr;
    const char* tail = nullptr;
    int rc = PrepareStmt(L, 1, c, sql, len, &s, &tail);
    if (rc != SQLITE_OK) {
        lua_pushnil(L);
        lua_pushinteger(L, rc);
        return 2;
    }
    lua_pushlstring(L, tail, static_cast<size_t>(sql + len - tail));
    return 2;
}

enum class RowKind { Named, Array, Unpacked };

// Pushes the current row in the asked form and returns the number of Lua values pushed: 1 for a
// table, the column count for Unpacked. sqlite3_data_count is 0 when there is no row.
int PushRow(lua_State* L, sqlite3_stmt* vm, RowKind kind) {
    int n = sqlite3_data_count(vm);
    switch (kind) {
        case RowKind::Named:
            lua_createtable(L, 0, n);
            for (int i = 0; i < n; ++i) {
                // Columns with the same name share a key and the last one wins: selecting a.id and
                // b.id with both named "id" keeps b's value. A NULL column leaves its key absent.
                lua_pushstring(L, sqlite3_column_name(vm, i));
                PushColumn(L, vm, i);
                lua_rawset(L, -3);
            }
            return 1;
        case RowKind::Array:
            lua_createtable(L, n, 0);
            for (int i = 0; i < n; ++i) {
                PushColumn(L, vm, i);
                lua_rawseti(L, -2, i + 1);
            }
            return 1;
        case RowKind::Unpacked:
            // Wide rows can exceed the stack room Lua gives a C function, so the space is asked
            // for before pushing.
            luaL_checkstack(L, n, "too many columns");
            for (int i = 0; i < n; ++i) PushColumn(L, vm, i);
            return n;
    }
    return 0;
}

// The iterator of db:rows/nrows/urows (statement finalized at the end) and of
// stmt:rows/nrows/urows (statement reset at the end).
template <RowKind Kind>
int RowIterator(lua_State* L) {
    Stmt* s = static_cast<Stmt*>(luaL_checkudata(L, lua_upvalueindex(1), kStmtMeta));
    // A temporary statement has no vm after its last row, or when its SQL text was empty;
    // returning nothing ends the for loop. A closed statement of the script's own is an error.
    if (!s->vm) {
        if (s->temporary) return 0;
        return luaL_error(L, "attempt to use closed sqlite virtual machine");
    }
    // Kept in a local because FinalizeStmt clears s->conn and the error text below still needs the
    // connection.
    Conn* c = s->conn;
    c->L = L;
    int rc = StepStmt(s);
    if (rc == SQLITE_ROW) return PushRow(L, s->vm, Kind);
    if (rc == SQLITE_DONE) {
        if (!s->temporary) {
            // Resetting leaves a statement of the script's own ready to be run again with the same
            // bindings.
            sqlite3_reset(s->vm);
            return 0;
        }
        if (FinalizeStmt(L, s) == SQLITE_OK) return 0;
    } else if (s->temporary) {
        // The message is copied to Lua before finalizing, which gives up the statement's reference
        // to the database object.
        lua_pushstring(L, sqlite3_errmsg(c->handle));
        FinalizeStmt(L, s);
        return lua_error(L);
    }
    return luaL_error(L, "%s", sqlite3_errmsg(c->handle));
}

int BindNames(lua_State* L, Stmt* s, int tableIdx);

template <RowKind Kind>
int db_rows(lua_State* L) {
    Conn* c = CheckConn(L, 1);
    size_t len = 0;
    const char* sql = luaL_checklstring(L, 2, &len);
    // Counted before PrepareStmt pushes the statement object, which would otherwise be taken for
    // one more parameter.
    int given = lua_gettop(L) - 2;
    Stmt* s = nullptr;
    if (PrepareStmt(L, 1, c, sql, len, &s, nullptr) != SQLITE_OK) return luaL_error(L, "%s", sqlite3_errmsg(c->handle));
    int stmtIdx = lua_gettop(L);
    // Set before the iterator exists: it tells RowIterator to finalize at the end, and close_vm
    // which statements to take in its temporary-only form.
    s->temporary = true;
    if (s->vm && given > 0) {
        int rc = SQLITE_OK;
        int wanted = sqlite3_bind_parameter_count(s->vm);
        // A single table is read by name or index through BindNames, even if the statement has
        // just one parameter.
        if (given == 1 && lua_istable(L, 3)) {
            rc = BindNames(L, s, 3);
        } else if (given == wanted) {
            // Parameters start at argument 3, so parameter 1 comes from index 3 and parameter 2
            // from index 4.
            for (int n = 1; n <= wanted && rc == SQLITE_OK; ++n) rc = BindValue(L, s->vm, n, n + 2);
        } else {
            // Finalized at once rather than left to the collector, so that the failed call does
            // not keep a statement open on the database.
            FinalizeStmt(L, s);
            return luaL_error(L, "Required either %d parameters or a single table, got %d.", wanted, given);
        }
        if (rc != SQLITE_OK) {
            FinalizeStmt(L, s);
            return luaL_error(L, "%s", sqlite3_errstr(rc));
        }
    }
    // The iterator reads the statement from its upvalue, which also keeps it alive during the
    // loop. The second result is what the for statement passes as state; the iterator ignores it.
    lua_pushvalue(L, stmtIdx);
    lua_pushcclosure(L, RowIterator<Kind>, 1);
    lua_pushvalue(L, stmtIdx);
    return 2;
}

// ---- callbacks from SQLite

// Runs body(L, data) under lua_cpcall on the connection's current thread;
// returns false (with the error text in *error if given) when it raised.
bool RunProtected(Conn* c, lua_CFunction body, void* data, std::string* error = nullptr) {
    // CheckConn, CheckStmt or CheckBackup stored this thread when the script made its call. Its
    // stack is put back to the old height below, as the interrupted function still has its own
    // values there.
    lua_State* L = c->L;
    if (!L) return false;
    int top = lua_gettop(L);
    int rc = lua_cpcall(L, body, data);
    if (rc != 0 && error) {
        // The text is copied out before lua_settop drops the message, after which Lua could
        // collect it. An error value that is neither string nor number gives null and gets the
        // stock text.
        const char* msg = lua_tostring(L, -1);
        *error = msg ? msg : "error in a sqlite callback";
    }
    lua_settop(L, top);
    return rc == 0;
}

// Carries one call from SQLite through lua_cpcall, which passes a single pointer. FunctionBody
// fills in ctx, so RunFunction can invalidate the context even when the Lua function raised.
struct FunctionCall {
    FuncData* fd;
    sqlite3_context* context;
    int argc;
    sqlite3_value** argv;
    bool final;
    Ctx* ctx;  // invalidated when the call ends, even by an error
};

// Leaves the new object on the stack. The caller either passes it on as an argument or stores it
// with luaL_ref, so that it is not collected.
Ctx* NewCtx(lua_State* L, FuncData* fd, sqlite3_context* context, bool aggregate) {
    Ctx* x = static_cast<Ctx*>(lua_newuserdata(L, sizeof(Ctx)));
    new (x) Ctx();
    luaL_getmetatable(L, kCtxMeta);
    lua_setmetatable(L, -2);
    x->c = context;
    x->fd = fd;
    x->aggregate = aggregate;
    return x;
}

// Where an aggregate keeps its context object between step and final.
struct AggregateState {
    int ctxRef;
};

int FunctionBody(lua_State* L) {
    auto* call = static_cast<FunctionCall*>(lua_touserdata(L, 1));
    FuncData* fd = call->fd;
    // StoreSlot never returns 0, so a zero finalSlot marks a scalar function or a collation.
    bool aggregate = fd->finalSlot != 0;
    PushSlot(L, fd->conn, call->final ? fd->finalSlot : fd->fnSlot);
    Ctx* x = nullptr;
    AggregateState* state = nullptr;
    if (aggregate) {
        // SQLite gives each group its own zeroed block, the same one on every call for that group.
        // Groups with no rows get one in the final call, so their final function also has a
        // context.
        state = static_cast<AggregateState*>(sqlite3_aggregate_context(call->context, sizeof(AggregateState)));
        if (!state) return luaL_error(L, "not enough memory");
        if (state->ctxRef == 0) {  // zeroed on first use
            NewCtx(L, fd, call->context, true);
            state->ctxRef = luaL_ref(L, LUA_REGISTRYINDEX);
        }
        lua_rawgeti(L, LUA_REGISTRYINDEX, state->ctxRef);
        x = static_cast<Ctx*>(lua_touserdata(L, -1));
        // Set again on every call, because RunFunction nulled it when the previous step ended.
        x->c = call->context;
        if (call->final) {
            // the context's last use: release it whatever the final function does
            luaL_unref(L, LUA_REGISTRYINDEX, state->ctxRef);
            state->ctxRef = LUA_NOREF;
        }
    } else {
        x = NewCtx(L, fd, call->context, false);
    }
    call->ctx = x;
    luaL_checkstack(L, call->argc + 4, "too many arguments");
    for (int i = 0; i < call->argc; ++i) PushSqlValue(L, call->argv[i]);
    // The function gets the context and then the SQL arguments. Its return values are dropped; a
    // result has to be set through the context's methods, and without one SQLite returns NULL.
    lua_call(L, call->argc + 1, 0);
    // Reached only when the final function returned normally; if it raised, ctx_gc gives the data
    // reference back.
    if (aggregate && call->final && x->dataRef != LUA_NOREF) {
        luaL_unref(L, LUA_REGISTRYINDEX, x->dataRef);
        x->dataRef = LUA_NOREF;
    }
    return 0;
}

// Shared by the scalar, step and final callbacks. A Lua error becomes the SQL error of the running
// statement, with the Lua message as its text.
void RunFunction(sqlite3_context* context, int argc, sqlite3_value** argv, bool final) {
    auto* fd = static_cast<FuncData*>(sqlite3_user_data(context));
    FunctionCall call{fd, context, argc, argv, final, nullptr};
    std::string error;
    bool ok = RunProtected(fd->conn, FunctionBody, &call, &error);
    // nothing has run on the Lua side since: the context object is still there
    if (call.ctx) call.ctx->c = nullptr;
    if (!ok) sqlite3_result_error(context, error.c_str(), static_cast<int>(error.size()));
}

void ScalarFunction(sqlite3_context* c, int argc, sqlite3_value** argv) { RunFunction(c, argc, argv, false); }
void AggregateStep(sqlite3_context* c, int argc, sqlite3_value** argv) { RunFunction(c, argc, argv, false); }
void AggregateFinal(sqlite3_context* c) { RunFunction(c, 0, nullptr, true); }
// Frees only the C++ record. The Lua function and udata stay in their slots until the connection's
// callback table goes.
void FreeFuncData(void* p) { delete static_cast<FuncData*>(p); }

int db_create_function(lua_State* L) {
    Conn* c = CheckConn(L, 1);
    const char* name = luaL_checkstring(L, 2);
    int nargs = static_cast<int>(luaL_checkinteger(L, 3));
    luaL_checktype(L, 4, LUA_TFUNCTION);
    auto* fd = new FuncData{c, StoreSlot(L, c, 4), 0, StoreSlot(L, c, 5)};
    // SQLite runs FreeFuncData on fd itself when this call fails, so fd must not be deleted here
    // as well. An nargs of -1 accepts any number of arguments.
    int rc = sqlite3_create_function_v2(c->handle, name, nargs, SQLITE_UTF8, fd, ScalarFunction, nullptr, nullptr,
                                        FreeFuncData);
    lua_pushboolean(L, rc == SQLITE_OK);
    return 1;
}

int db_create_aggregate(lua_State* L) {
    Conn* c = CheckConn(L, 1);
    const char* name = luaL_checkstring(L, 2);
    int nargs = static_cast<int>(luaL_checkinteger(L, 3));
    luaL_checktype(L, 4, LUA_TFUNCTION);
    luaL_checktype(L, 5, LUA_TFUNCTION);
    // The slots are stored left to right as step, final and udata. A non-zero final slot is what
    // makes FunctionBody treat the record as an aggregate.
    auto* fd = new FuncData{c, StoreSlot(L, c, 4), StoreSlot(L, c, 5), StoreSlot(L, c, 6)};
    int rc = sqlite3_create_function_v2(c->handle, name, nargs, SQLITE_UTF8, fd, nullptr, AggregateStep, AggregateFinal,
                                        FreeFuncData);
    lua_pushboolean(L, rc == SQLITE_OK);
    return 1;
}

// result starts at 0, so a script function that returns no number makes the two strings compare as
// equal.
struct CollationCall {
    FuncData* fd;
    int la;
    const void* a;
    int lb;
    const void* b;
    int result;
};

int CollationBody(lua_State* L) {
    auto* call = static_cast<CollationCall*>(lua_touserdata(L, 1));
    PushSlot(L, call->fd->conn, call->fd->fnSlot);
    lua_pushlstring(L, static_cast<const char*>(call->a), static_cast<size_t>(call->la));
    lua_pushlstring(L, static_cast<const char*>(call->b), static_cast<size_t>(call->lb));
    lua_call(L, 2, 1);
    if (lua_type(L, -1) == LUA_TNUMBER) {
        lua_Number v = lua_tonumber(L, -1);
        // Only the sign counts. A plain cast to int would turn -0.5 into 0, "equal"; here it gives
        // -1.
        call->result = v < 0 ? -1 : (v > 0 ? 1 : 0);
    }
    return 0;
}

int Collate(void* p, int la, const void* a, int lb, const void* b) {
    CollationCall call{static_cast<FuncData*>(p), la, a, lb, b, 0};
    // A collation has no way to report failure to SQLite, so a raised error counts as equal.
    if (!RunProtected(call.fd->conn, CollationBody, &call)) return 0;
    return call.result;
}

int db_create_collation(lua_State* L) {
    Conn* c = CheckConn(L, 1);
    const char* name = luaL_checkstring(L, 2);
    if (lua_isnoneornil(L, 3)) {
        // A null compare function removes the collation of that name.
        sqlite3_create_collation_v2(c->handle, name, SQLITE_UTF8, nullptr, nullptr, nullptr);
        return 0;
    }
    if (!lua_isfunction(L, 3)) return luaL_error(L, "create_collation: function or nil expected");
    auto* fd = new FuncData{c, StoreSlot(L, c, 3), 0, 0};
    // Unlike sqlite3_create_function_v2, this call does not run the destructor when it fails, so
    // the record has to be deleted here.
    if (sqlite3_create_collation_v2(c->handle, name, SQLITE_UTF8, fd, Collate, FreeFuncData) != SQLITE_OK) delete fd;
    return 0;
}

// Without a file name it turns extension loading off for the connection; with one it turns loading
// on and loads the file. Returns true, or false and a message.
int db_load_extension(lua_State* L) {
    Conn* c = CheckConn(L, 1);
    if (lua_isnoneornil(L, 2)) {
        int rc = sqlite3_enable_load_extension(c->handle, 0);
        lua_pushboolean(L, rc == SQLITE_OK);
        if (rc == SQLITE_OK) return 1;
        lua_pushstring(L, sqlite3_errmsg(c->handle));
        return 2;
    }
    const char* file = luaL_checkstring(L, 2);
    const char* entry = luaL_optstring(L, 3, nullptr);
    sqlite3_enable_load_extension(c->handle, 1);
    char* err = nullptr;
    int rc = sqlite3_load_extension(c->handle, file, entry, &err);
    lua_pushboolean(L, rc == SQLITE_OK);
    if (rc == SQLITE_OK) return 1;
    lua_pushstring(L, err ? err : sqlite3_errmsg(c->handle));
    // The message was allocated by SQLite and has been copied to Lua above; sqlite3_free accepts
    // null.
    sqlite3_free(err);
    return 2;
}

// ---- hooks and handlers: each keeps its function and udata in two slots

enum Hook { kTrace, kProgress, kBusy, kUpdate, kCommit, kRollback, kHookCount };

// Slot numbers reserved for the hooks: negative, so they never meet StoreSlot's.
int HookSlot(Hook h) { return -1 - 2 * static_cast<int>(h); }

// One record serves the six hooks: the fields a hook has no use for stay zero or null, and
// HookBody picks the arguments by hook.
struct HookCall {
    Conn* conn;
    Hook hook;
    int extraInt;
    const char* text1;
    const char* text2;
    sqlite3_int64 rowid;
    bool truthy;
};

int HookBody(lua_State* L) {
    auto* call = static_cast<HookCall*>(lua_touserdata(L, 1));
    PushSlot(L, call->conn, HookSlot(call->hook));
    // The udata sits one below its function: trace uses -1 and -2, progress -3 and -4, and so on
    // down to -11 and -12 for rollback.
    PushSlot(L, call->conn, HookSlot(call->hook) - 1);
    // n counts the udata, which is the first argument of each hook; the cases add their own after
    // it.
    int n = 1;
    switch (call->hook) {
        case kTrace:
            lua_pushstring(L, call->text1);
            n = 2;
            break;
        case kBusy:
            lua_pushinteger(L, call->extraInt);
            n = 2;
            break;
        case kUpdate:
            // The operation is one of SQLite's action codes, the same values scripts see as
            // INSERT, UPDATE and DELETE in the module table.
            lua_pushinteger(L, call->extraInt);
            lua_pushstring(L, call->text1);
            lua_pushstring(L, call->text2);
            lua_pushnumber(L, static_cast<lua_Number>(call->rowid));
            n = 5;
            break;
        default: break;
    }
    lua_call(L, n, 1);
    // Truth as Lua sees it: only nil and false count as no, so a hook that returns the number 0
    // says yes.
    call->truthy = lua_toboolean(L, -1);
    return 0;
}

void TraceHook(void* p, const char* sql) {
    HookCall call{static_cast<Conn*>(p), kTrace, 0, sql, nullptr, 0, false};
    RunProtected(call.conn, HookBody, &call);
}

int ProgressHook(void* p) {
    HookCall call{static_cast<Conn*>(p), kProgress, 0, nullptr, nullptr, 0, false};
    // A non-zero result makes SQLite interrupt the running operation, so an error in the handler
    // stops the work, as a true result does.
    if (!RunProtected(call.conn, HookBody, &call)) return 1;
    return call.truthy ? 1 : 0;
}

// tries is how often the handler has already been called for the same lock. True asks SQLite to
// try again; false or an error gives up, and the blocked call fails with BUSY.
int BusyHook(void* p, int tries) {
    HookCall call{static_cast<Conn*>(p), kBusy, tries, nullptr, nullptr, 0, false};
    if (!RunProtected(call.conn, HookBody, &call)) return 0;
    return call.truthy ? 1 : 0;
}

void UpdateHook(void* p, int op, const char* dbName, const char* table, sqlite3_int64 rowid) {
    HookCall call{static_cast<Conn*>(p), kUpdate, op, dbName, table, rowid, false};
    RunProtected(call.conn, HookBody, &call);
}

// True turns the commit into a rollback. An error in the hook returns 0 and lets the commit go
// through.
int CommitHook(void* p) {
    HookCall call{static_cast<Conn*>(p), kCommit, 0, nullptr, nullptr, 0, false};
    if (!RunProtected(call.conn, HookBody, &call)) return 0;
    return call.truthy ? 1 : 0;
}

void RollbackHook(void* p) {
    HookCall call{static_cast<Conn*>(p), kRollback, 0, nullptr, nullptr, 0, false};
    RunProtected(call.conn, HookBody, &call);
}

// Stores or clears the hook's function (at fnIdx) and udata; returns whether
// a function is now set.
bool SetHook(lua_State* L, Conn* c, Hook h, int fnIdx) {
    bool set = !lua_isnoneornil(L, fnIdx);
    // Checked before anything is changed, so a wrong argument leaves the earlier hook in force.
    if (set) luaL_checktype(L, fnIdx, LUA_TFUNCTION);
    lua_rawgeti(L, LUA_REGISTRYINDEX, c->callbacks);
    if (set) lua_pushvalue(L, fnIdx);
    else lua_pushnil(L);
    lua_rawseti(L, -2, HookSlot(h));
    if (set) lua_pushvalue(L, fnIdx + 1);
    else lua_pushnil(L);
    lua_rawseti(L, -2, HookSlot(h) - 1);
    lua_pop(L, 1);
    return set;
}

int db_trace(lua_State* L) {
    Conn* c = CheckConn(L, 1);
    bool set = SetHook(L, c, kTrace, 2);
    // The hook gets the Conn, not a FuncData: its slots are fixed, so setting a new function
    // overwrites the old one in place.
    sqlite3_trace(c->handle, set ? TraceHook : nullptr, set ? c : nullptr);
    return 0;
}

int db_progress_handler(lua_State* L) {
    Conn* c = CheckConn(L, 1);
    // Nil turns the handler off. Otherwise argument 2 is the number of virtual machine
    // instructions between calls, and the function moves on to argument 3.
    if (lua_isnoneornil(L, 2)) {
        SetHook(L, c, kProgress, 2);
        sqlite3_progress_handler(c->handle, 0, nullptr, nullptr);
        return 0;
    }
    int n = static_cast<int>(luaL_checkinteger(L, 2));
    SetHook(L, c, kProgress, 3);
    sqlite3_progress_handler(c->handle, n, ProgressHook, c);
    return 0;
}

int db_busy_handler(lua_State* L) {
    Conn* c = CheckConn(L, 1);
    bool set = SetHook(L, c, kBusy, 2);
    sqlite3_busy_handler(c->handle, set ? BusyHook : nullptr, set ? c : nullptr);
    return 0;
}

int db_busy_timeout(lua_State* L) {
    Conn* c = CheckConn(L, 1);
    int ms = static_cast<int>(luaL_checkinteger(L, 2));
    // SQLite has one busy handler per connection and a timeout replaces it. The pushed nil, handed
    // to SetHook as the function, clears the slots so that the old Lua handler is no longer held.
    lua_pushnil(L);
    SetHook(L, c, kBusy, lua_gettop(L));
    sqlite3_busy_timeout(c->handle, ms);
    return 0;
}

int db_update_hook(lua_State* L) {
    Conn* c = CheckConn(L, 1);
    bool set = SetHook(L, c, kUpdate, 2);
    sqlite3_update_hook(c->handle, set ? UpdateHook : nullptr, set ? c : nullptr);
    return 0;
}

int db_commit_hook(lua_State* L) {
    Conn* c = CheckConn(L, 1);
    bool set = SetHook(L, c, kCommit, 2);
    sqlite3_commit_hook(c->handle, set ? CommitHook : nullptr, set ? c : nullptr);
    return 0;
}

int db_rollback_hook(lua_State* L) {
    Conn* c = CheckConn(L, 1);
    bool set = SetHook(L, c, kRollback, 2);
    sqlite3_rollback_hook(c->handle, set ? RollbackHook : nullptr, set ? c : nullptr);
    return 0;
}

// ---- statement methods

int stmt_isopen(lua_State* L) {
    lua_pushboolean(L, ToStmt(L, 1)->vm != nullptr);
    return 1;
}

// Returns the raw code, such as ROW, DONE or an error; errors are not raised. The running check
// matters when a user function called by this statement tries to step it again.
int stmt_step(lua_State* L) {
    Stmt* s = CheckStmt(L, 1);
    if (s->running) return luaL_error(L, "attempt to step a sqlite virtual machine inside its own step");
    lua_pushinteger(L, StepStmt(s));
    return 1;
}

int stmt_reset(lua_State* L) {
    Stmt* s = CheckStmt(L, 1);
    if (s->running) return luaL_error(L, "attempt to reset a sqlite virtual machine inside its own step");
    sqlite3_reset(s->vm);
    // The row is gone after a reset, so reading values is refused until the next step gives one.
    s->hasRow = false;
    lua_pushinteger(L, sqlite3_errcode(sqlite3_db_handle(s->vm)));
    return 1;
}

int stmt_finalize(lua_State* L) {
    Stmt* s = CheckStmt(L, 1);
    if (s->running) return luaL_error(L, "attempt to finalize a sqlite virtual machine inside its own step");
    lua_pushinteger(L, FinalizeStmt(L, s));
    return 1;
}

// After finalize, close_vm or a database close vm is null and conn may point nowhere, so the test
// comes before conn is used.
int stmt_gc(lua_State* L) {
    Stmt* s = ToStmt(L, 1);
    if (!s->vm || s->running) return 0;
    s->conn->L = L;  // finalizing may end an aggregate, which calls back
    FinalizeStmt(L, s);
    return 0;
}

int stmt_tostring(lua_State* L) {
    Stmt* s = ToStmt(L, 1);
    return Describe(L, "virtual machine", s, s->vm != nullptr);
}

int stmt_columns(lua_State* L) {
    lua_pushinteger(L, sqlite3_column_count(CheckStmt(L, 1)->vm));
    return 1;
}

// SQLite numbers parameters from 1: with three of them, 1 to 3 pass and 0 or 4 raise. luaL_error
// does not return, so the caller gets only valid numbers.
int CheckParam(lua_State* L, Stmt* s, int idx) {
    int n = static_cast<int>(luaL_checkinteger(L, idx));
    int count = sqlite3_bind_parameter_count(s->vm);
    if (n < 1 || n > count) luaL_error(L, "bind index out of range [1..%d]", count);
    return n;
}

int stmt_bind(lua_State* L) {
    Stmt* s = CheckStmt(L, 1);
    int n = CheckParam(L, s, 2);
    // SQLite refuses to bind while a statement is in the middle of its rows and returns MISUSE;
    // reset it first.
    lua_pushinteger(L, BindValue(L, s->vm, n, 3));
    return 1;
}

// Same bytes as a bound string but stored as BLOB, which SQLite never treats as equal to TEXT. A
// parameter number out of range comes back as a code here and is not raised.
int stmt_bind_blob(lua_State* L) {
    Stmt* s = CheckStmt(L, 1);
    int n = static_cast<int>(luaL_checkinteger(L, 2));
    size_t len = 0;
    const char* blob = luaL_checklstring(L, 3, &len);
    if (len > 0x7fffffff) {
        lua_pushinteger(L, SQLITE_TOOBIG);
        return 1;
    }
    lua_pushinteger(L, sqlite3_bind_blob(s->vm, n, blob, static_cast<int>(len), SQLITE_TRANSIENT));
    return 1;
}

int stmt_bind_values(lua_State* L) {
    Stmt* s = CheckStmt(L, 1);
    // Trailing nils that were passed count as given, so a NULL for the last parameter has to be
    // written out.
    int given = lua_gettop(L) - 1;
    int wanted = sqlite3_bind_parameter_count(s->vm);
    if (given != wanted) {
        return luaL_error(L, "incorrect number of parameters to bind (%d given, %d to bind)", given, wanted);
    }
    int first = SQLITE_OK;
    for (int n = 1; n <= wanted; ++n) {
        // Parameter n sits at index n + 1, after the statement. Binding goes on after a failed
        // code and the first such code is returned; a value of an unsupported type raises at once.
        int rc = BindValue(L, s->vm, n, n + 1);
        if (rc != SQLITE_OK && first == SQLITE_OK) first = rc;
    }
    lua_pushinteger(L, first);
    return 1;
}

// Parameters named ":x" or "$x" take t.x; "?", "?NNN" and "@x" take t[index].
int BindNames(lua_State* L, Stmt* s, int tableIdx) {
    int count = sqlite3_bind_parameter_count(s->vm);
    int first = SQLITE_OK;
    for (int n = 1; n <= count; ++n) {
        const char* name = sqlite3_bind_parameter_name(s->vm, n);
        // For "a = :x and b = ?" parameter 1 takes t.x and parameter 2 takes t[2]: the index is
        // the parameter's place among all, not among the unnamed ones.
        if (name && (name[0] == ':' || name[0] == '$')) lua_pushstring(L, name + 1);
        else lua_pushinteger(L, n);
        // A missing key gives nil and so binds NULL. This is an ordinary lookup, so a metatable's
        // __index on the table is honoured.
        lua_gettable(L, tableIdx);
        int rc = BindValue(L, s->vm, n, -1);
        lua_pop(L, 1);
        if (rc != SQLITE_OK && first == SQLITE_OK) first = rc;
    }
    return first;
}

int stmt_bind_names(lua_State* L) {
    Stmt* s = CheckStmt(L, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    lua_pushinteger(L, BindNames(L, s, 2));
    return 1;
}

int stmt_bind_parameter_count(lua_State* L) {
    lua_pushinteger(L, sqlite3_bind_parameter_count(CheckStmt(L, 1)->vm));
    return 1;
}

int stmt_bind_parameter_name(lua_State* L) {
    Stmt* s = CheckStmt(L, 1);
    // Unnamed "?" parameters have no name and give nil.
    const char* name = sqlite3_bind_parameter_name(s->vm, CheckParam(L, s, 2));
    if (name) lua_pushstring(L, name);
    else lua_pushnil(L);
    return 1;
}

// Column index of the current row (0-based).
int CheckRowColumn(lua_State* L, Stmt* s, int idx) {
    int n = static_cast<int>(luaL_checkinteger(L, idx));
    // A row of three columns accepts 0 to 2. Without a current row the count is 0, so any index is
    // refused.
    int count = sqlite3_data_count(s->vm);
    if (n < 0 || n >= count) luaL_error(L, "index out of range [0..%d]", count - 1);
    return n;
}

// For the getters that read values: they need the last step to have given a row, and raise
// otherwise.
Stmt* CheckRow(lua_State* L) {
    Stmt* s = CheckStmt(L, 1);
    if (!s->hasRow) luaL_error(L, "misuse of function");
    return s;
}

int stmt_get_value(lua_State* L) {
    Stmt* s = CheckRow(L);
    PushColumn(L, s->vm, CheckRowColumn(L, s, 2));
    return 1;
}

// The index is checked against the current row, so this needs a row, as get_value does; get_names
// works before the first step.
int stmt_get_name(lua_State* L) {
    Stmt* s = CheckStmt(L, 1);
    lua_pushstring(L, sqlite3_column_name(s->vm, CheckRowColumn(L, s, 2)));
    return 1;
}

int stmt_get_type(lua_State* L) {
    Stmt* s = CheckStmt(L, 1);
    // The type as written in CREATE TABLE. Expressions such as count(*) have none and give nil.
    const char* t = sqlite3_column_decltype(s->vm, CheckRowColumn(L, s, 2));
    if (t) lua_pushstring(L, t);
    else lua_pushnil(L);
    return 1;
}

int stmt_get_values(lua_State* L) { return PushRow(L, CheckRow(L)->vm, RowKind::Array); }
int stmt_get_uvalues(lua_State* L) { return PushRow(L, CheckRow(L)->vm, RowKind::Unpacked); }
int stmt_get_named_values(lua_State* L) { return PushRow(L, CheckRow(L)->vm, RowKind::Named); }

enum class ColumnInfo { Names, Types };

// Pushes exactly one value, nil where SQLite has no text, so that positions in arrays and value
// lists stay in step with the columns.
void PushColumnInfo(lua_State* L, sqlite3_stmt* vm, int i, ColumnInfo what) {
    const char* text = what == ColumnInfo::Names ? sqlite3_column_name(vm, i) : sqlite3_column_decltype(vm, i);
    if (text) lua_pushstring(L, text);
    else lua_pushnil(L);
}

template <ColumnInfo What>
int stmt_column_array(lua_State* L) {
    sqlite3_stmt* vm = CheckStmt(L, 1)->vm;
    // The column count is fixed when the statement is compiled, so names and types can be read
    // before a step.
    int n = sqlite3_column_count(vm);
    lua_createtable(L, n, 0);
    for (int i = 0; i < n; ++i) {
        PushColumnInfo(L, vm, i, What);
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

// Returns the names or types as separate Lua values; the array form puts the same values in a
// table.
template <ColumnInfo What>
int stmt_column_values(lua_State* L) {
    sqlite3_stmt* vm = CheckStmt(L, 1)->vm;
    int n = sqlite3_column_count(vm);
    luaL_checkstack(L, n, "too many columns");
    for (int i = 0; i < n; ++i) PushColumnInfo(L, vm, i, What);
    return n;
}

// Maps column name to declared type. Expression columns have no type and so leave no key, and
// among equal names the last column decides.
int stmt_get_named_types(lua_State* L) {
    sqlite3_stmt* vm = CheckStmt(L, 1)->vm;
    int n = sqlite3_column_count(vm);
    lua_createtable(L, 0, n);
    for (int i = 0; i < n; ++i) {
        lua_pushstring(L, sqlite3_column_name(vm, i));
        PushColumnInfo(L, vm, i, ColumnInfo::Types);
        lua_rawset(L, -3);
    }
    return 1;
}

template <RowKind Kind>
int stmt_rows(lua_State* L) {
    // The statement is not reset, so the loop goes on from where earlier steps left it.
    CheckStmt(L, 1);
    lua_pushvalue(L, 1);
    lua_pushcclosure(L, RowIterator<Kind>, 1);
    lua_pushvalue(L, 1);
    return 2;
}

int stmt_last_insert_rowid(lua_State* L) {
    Stmt* s = CheckStmt(L, 1);
    lua_pushnumber(L, static_cast<lua_Number>(sqlite3_last_insert_rowid(sqlite3_db_handle(s->vm))));
    return 1;
}

// ---- backup methods

int bu_step(lua_State* L) {
    Backup* b = CheckBackup(L, 1);
    // The number of pages to copy; a negative number copies all that remain. DONE means finished,
    // OK that there is more to do.
    int n = static_cast<int>(luaL_checkinteger(L, 2));
    // Keeps a callback that runs during the copy from closing the target database.
    ++b->target->runningSteps;
    int rc = sqlite3_backup_step(b->bu, n);
    --b->target->runningSteps;
    lua_pushinteger(L, rc);
    return 1;
}

int bu_remaining(lua_State* L) {
    // As SQLite defines it, this and the page count are brought up to date only by a step, so they
    // are of use after the first one.
    lua_pushinteger(L, sqlite3_backup_remaining(CheckBackup(L, 1)->bu));
    return 1;
}

int bu_pagecount(lua_State* L) {
    lua_pushinteger(L, sqlite3_backup_pagecount(CheckBackup(L, 1)->bu));
    return 1;
}

int bu_finish(lua_State* L) {
    lua_pushinteger(L, FinishBackup(L, CheckBackup(L, 1)));
    return 1;
}

// Tests only bu, not the databases as CheckBackup does, because the backup must also be finished
// when one of them has been closed.
int bu_gc(lua_State* L) {
    Backup* b = static_cast<Backup*>(luaL_checkudata(L, 1, kBackupMeta));
    if (b->bu) FinishBackup(L, b);
    return 0;
}

// ---- context methods

int ctx_user_data(lua_State* L) {
    Ctx* x = CheckCtx(L, 1);
    PushSlot(L, x->fd->conn, x->fd->udataSlot);
    return 1;
}

// Guards the methods that make sense only between the steps of a group; a scalar call's context
// does not outlive the call.
Ctx* CheckAggregateCtx(lua_State* L) {
    Ctx* x = CheckCtx(L, 1);
    if (!x->aggregate) luaL_error(L, "attempt to call aggregate method from scalar function");
    return x;
}

int ctx_get_aggregate_data(lua_State* L) {
    Ctx* x = CheckAggregateCtx(L);
    // LUA_NOREF means nothing was set yet, so the first step of a group sees nil and can start its
    // data there.
    if (x->dataRef == LUA_NOREF) lua_pushnil(L);
    else lua_rawgeti(L, LUA_REGISTRYINDEX, x->dataRef);
    return 1;
}

int ctx_set_aggregate_data(lua_State* L) {
    Ctx* x = CheckAggregateCtx(L);
    // Brings the value to the top for luaL_ref and turns a missing argument into nil. A nil is
    // kept as LUA_REFNIL, which reads back as nil and needs no release.
    lua_settop(L, 2);
    if (x->dataRef != LUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, x->dataRef);
    x->dataRef = luaL_ref(L, LUA_REGISTRYINDEX);
    return 0;
}

int ctx_aggregate_count(lua_State* L) {
    lua_pushinteger(L, sqlite3_aggregate_count(CheckAggregateCtx(L)->c));
    return 1;
}

// Picks the SQL type from the Lua type: numbers become REAL, strings TEXT, nil NULL. Booleans and
// tables raise, which fails the statement through RunFunction.
int ctx_result(lua_State* L) {
    Ctx* x = CheckCtx(L, 1);
    switch (lua_type(L, 2)) {
        case LUA_TNONE:
        case LUA_TNIL: sqlite3_result_null(x->c); break;
        case LUA_TNUMBER: sqlite3_result_double(x->c, lua_tonumber(L, 2)); break;
        case LUA_TSTRING: {
            size_t len = 0;
            const char* s = lua_tolstring(L, 2, &len);
            // Copied by SQLite because of SQLITE_TRANSIENT; the Lua string may be gone once the
            // function returns.
            sqlite3_result_text64(x->c, s, len, SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        default: return luaL_error(L, "invalid result type %s", luaL_typename(L, 2));
    }
    return 0;
}

int ctx_result_null(lua_State* L) {
    sqlite3_result_null(CheckCtx(L, 1)->c);
    return 0;
}

int ctx_result_number(lua_State* L) {
    Ctx* x = CheckCtx(L, 1);
    sqlite3_result_double(x->c, luaL_checknumber(L, 2));
    return 0;
}

int ctx_result_int(lua_State* L) {
    Ctx* x = CheckCtx(L, 1);
    // Gives SQL an INTEGER, where result and result_number give a REAL.
    sqlite3_result_int(x->c, static_cast<int>(luaL_checkinteger(L, 2)));
    return 0;
}

int ctx_result_text(lua_State* L) {
    Ctx* x = CheckCtx(L, 1);
    size_t len = 0;
    const char* s = luaL_checklstring(L, 2, &len);
    sqlite3_result_text64(x->c, s, len, SQLITE_TRANSIENT, SQLITE_UTF8);
    return 0;
}

int ctx_result_blob(lua_State* L) {
    Ctx* x = CheckCtx(L, 1);
    size_t len = 0;
    const char* s = luaL_checklstring(L, 2, &len);
    sqlite3_result_blob64(x->c, s, len, SQLITE_TRANSIENT);
    return 0;
}

int ctx_result_error(lua_State* L) {
    Ctx* x = CheckCtx(L, 1);
    size_t len = 0;
    const char* s = luaL_checklstring(L, 2, &len);
    // Marks the call as failed without raising in Lua, so the script function runs on after it.
    // The length parameter is an int, so a longer message is cut to fit.
    sqlite3_result_error(x->c, s, static_cast<int>(len > 0x7fffffff ? 0x7fffffff : len));
    return 0;
}

int ctx_tostring(lua_State* L) {
    Ctx* x = static_cast<Ctx*>(luaL_checkudata(L, 1, kCtxMeta));
    return Describe(L, "function context", x, x->c != nullptr);
}

// Gives back data that the final call did not release, as happens when the final function raised.
// For contexts without data there is nothing to do.
int ctx_gc(lua_State* L) {
    Ctx* x = static_cast<Ctx*>(luaL_checkudata(L, 1, kCtxMeta));
    if (x->dataRef != LUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, x->dataRef);
    x->dataRef = LUA_NOREF;
    return 0;
}

// ---- registration

const luaL_Reg kDbMethods[] = {
    {"isopen", db_isopen},
    {"close", db_close},
    {"close_vm", db_close_vm},
    {"exec", engine::luamod::Guarded<db_exec>},
    {"execute", engine::luamod::Guarded<db_exec>},
    {"prepare", db_prepare},
    {"rows", db_rows<RowKind::Array>},
    {"nrows", db_rows<RowKind::Named>},
    {"urows", db_rows<RowKind::Unpacked>},
    {"last_insert_rowid", db_last_insert_rowid},
    {"changes", db_changes},
    {"total_changes", db_total_changes},
    {"errcode", db_errcode},
    {"error_code", db_errcode},
    {"errmsg", db_errmsg},
    {"error_message", db_errmsg},
    {"interrupt", db_interrupt},
    {"db_filename", db_db_filename},
    {"get_ptr", db_get_ptr},
    {"create_function", db_create_function},
    {"create_aggregate", db_create_aggregate},
    {"create_collation", db_create_collation},
    {"load_extension", db_load_extension},
    {"trace", db_trace},
    {"progress_handler", db_progress_handler},
    {"busy_handler", db_busy_handler},
    {"busy_timeout", db_busy_timeout},
    {"update_hook", db_update_hook},
    {"commit_hook", db_commit_hook},
    {"rollback_hook", db_rollback_hook},
    {"__gc", db_gc},
    {"__tostring", db_tostring},
    {nullptr, nullptr},
};

// Some names are second entries for the same function: idata is get_values, data is
// get_named_values, and inames, itypes and type repeat get_names, get_types and get_named_types.
const luaL_Reg kStmtMethods[] = {
    {"isopen", stmt_isopen},
    {"step", stmt_step},
    {"reset", stmt_reset},
    {"finalize", stmt_finalize},
    {"columns", stmt_columns},
    {"bind", stmt_bind},
    {"bind_blob", stmt_bind_blob},
    {"bind_values", stmt_bind_values},
    {"bind_names", stmt_bind_names},
    {"bind_parameter_count", stmt_bind_parameter_count},
    {"bind_parameter_name", stmt_bind_parameter_name},
    {"get_value", stmt_get_value},
    {"get_values", stmt_get_values},
    {"get_uvalues", stmt_get_uvalues},
    {"get_named_values", stmt_get_named_values},
    {"get_name", stmt_get_name},
    {"get_type", stmt_get_type},
    {"get_names", stmt_column_array<ColumnInfo::Names>},
    {"get_unames", stmt_column_values<ColumnInfo::Names>},
    {"get_types", stmt_column_array<ColumnInfo::Types>},
    {"get_utypes", stmt_column_values<ColumnInfo::Types>},
    {"get_named_types", stmt_get_named_types},
    {"rows", stmt_rows<RowKind::Array>},
    {"nrows", stmt_rows<RowKind::Named>},
    {"urows", stmt_rows<RowKind::Unpacked>},
    {"last_insert_rowid", stmt_last_insert_rowid},
    {"idata", stmt_get_values},
    {"inames", stmt_column_array<ColumnInfo::Names>},
    {"itypes", stmt_column_array<ColumnInfo::Types>},
    {"data", stmt_get_named_values},
    {"type", stmt_get_named_types},
    {"__gc", stmt_gc},
    {"__tostring", stmt_tostring},
    {nullptr, nullptr},
};

const luaL_Reg kBackupMethods[] = {
    {"step", bu_step}, {"remaining", bu_remaining}, {"pagecount", bu_pagecount}, {"finish", bu_finish},
    {"__gc", bu_gc},   {nullptr, nullptr},
};

// result_double and result_number share one function, as Lua numbers are doubles.
const luaL_Reg kCtxMethods[] = {
    {"user_data", ctx_user_data},
    {"get_aggregate_data", ctx_get_aggregate_data},
    {"set_aggregate_data", ctx_set_aggregate_data},
    {"aggregate_count", ctx_aggregate_count},
    {"result", ctx_result},
    {"result_null", ctx_result_null},
    {"result_number", ctx_result_number},
    {"result_double", ctx_result_number},
    {"result_int", ctx_result_int},
    {"result_text", ctx_result_text},
    {"result_blob", ctx_result_blob},
    {"result_error", ctx_result_error},
    {"__tostring", ctx_tostring},
    {"__gc", ctx_gc},
    {nullptr, nullptr},
};

// Each metatable is its own __index, so methods are plain fields of it.
void NewMeta(lua_State* L, const char* name, const luaL_Reg* methods) {
    // If the metatable exists already, luaL_newmetatable pushes that one, and registering again
    // only writes the same fields.
    luaL_newmetatable(L, name);
    luaL_register(L, nullptr, methods);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
}

struct Constant {
    const char* name;
    int value;
};

// Copied into the module table by luaopen_lsqlite3, so scripts can compare returned codes and
// combine open flags by name.
const Constant kConstants[] = {
    // result codes
    {"OK", SQLITE_OK},
    {"ERROR", SQLITE_ERROR},
    {"INTERNAL", SQLITE_INTERNAL},
    {"PERM", SQLITE_PERM},
    {"ABORT", SQLITE_ABORT},
    {"BUSY", SQLITE_BUSY},
    {"LOCKED", SQLITE_LOCKED},
    {"NOMEM", SQLITE_NOMEM},
    {"READONLY", SQLITE_READONLY},
    {"INTERRUPT", SQLITE_INTERRUPT},
    {"IOERR", SQLITE_IOERR},
    {"CORRUPT", SQLITE_CORRUPT},
    {"NOTFOUND", SQLITE_NOTFOUND},
    {"FULL", SQLITE_FULL},
    {"CANTOPEN", SQLITE_CANTOPEN},
    {"PROTOCOL", SQLITE_PROTOCOL},
    {"EMPTY", SQLITE_EMPTY},
    {"SCHEMA", SQLITE_SCHEMA},
    {"TOOBIG", SQLITE_TOOBIG},
    {"CONSTRAINT", SQLITE_CONSTRAINT},
    {"MISMATCH", SQLITE_MISMATCH},
    {"MISUSE", SQLITE_MISUSE},
    {"NOLFS", SQLITE_NOLFS},
    {"FORMAT", SQLITE_FORMAT},
    {"RANGE", SQLITE_RANGE},
    {"NOTADB", SQLITE_NOTADB},
    {"ROW", SQLITE_ROW},
    {"DONE", SQLITE_DONE},
    // column types
    {"INTEGER", SQLITE_INTEGER},
    {"FLOAT", SQLITE_FLOAT},
    {"TEXT", SQLITE_TEXT},
    {"BLOB", SQLITE_BLOB},
    {"NULL", SQLITE_NULL},
    // authorizer actions (the update hook reports INSERT, UPDATE, DELETE)
    {"CREATE_INDEX", SQLITE_CREATE_INDEX},
    {"CREATE_TABLE", SQLITE_CREATE_TABLE},
    {"CREATE_TEMP_INDEX", SQLITE_CREATE_TEMP_INDEX},
    {"CREATE_TEMP_TABLE", SQLITE_CREATE_TEMP_TABLE},
    {"CREATE_TEMP_TRIGGER", SQLITE_CREATE_TEMP_TRIGGER},
    {"CREATE_TEMP_VIEW", SQLITE_CREATE_TEMP_VIEW},
    {"CREATE_TRIGGER", SQLITE_CREATE_TRIGGER},
    {"CREATE_VIEW", SQLITE_CREATE_VIEW},
    {"DELETE", SQLITE_DELETE},
    {"DROP_INDEX", SQLITE_DROP_INDEX},
    {"DROP_TABLE", SQLITE_DROP_TABLE},
    {"DROP_TEMP_INDEX", SQLITE_DROP_TEMP_INDEX},
    {"DROP_TEMP_TABLE", SQLITE_DROP_TEMP_TABLE},
    {"DROP_TEMP_TRIGGER", SQLITE_DROP_TEMP_TRIGGER},
    {"DROP_TEMP_VIEW", SQLITE_DROP_TEMP_VIEW},
    {"DROP_TRIGGER", SQLITE_DROP_TRIGGER},
    {"DROP_VIEW", SQLITE_DROP_VIEW},
    {"INSERT", SQLITE_INSERT},
    {"PRAGMA", SQLITE_PRAGMA},
    {"READ", SQLITE_READ},
    {"SELECT", SQLITE_SELECT},
    {"TRANSACTION", SQLITE_TRANSACTION},
    {"UPDATE", SQLITE_UPDATE},
    {"ATTACH", SQLITE_ATTACH},
    {"DETACH", SQLITE_DETACH},
    {"ALTER_TABLE", SQLITE_ALTER_TABLE},
    {"REINDEX", SQLITE_REINDEX},
    {"ANALYZE", SQLITE_ANALYZE},
    {"CREATE_VTABLE", SQLITE_CREATE_VTABLE},
    {"DROP_VTABLE", SQLITE_DROP_VTABLE},
    {"FUNCTION", SQLITE_FUNCTION},
    {"SAVEPOINT", SQLITE_SAVEPOINT},
    // open flags
    {"OPEN_READONLY", SQLITE_OPEN_READONLY},
    {"OPEN_READWRITE", SQLITE_OPEN_READWRITE},
    {"OPEN_CREATE", SQLITE_OPEN_CREATE},
    {"OPEN_URI", SQLITE_OPEN_URI},
    {"OPEN_MEMORY", SQLITE_OPEN_MEMORY},
    {"OPEN_NOMUTEX", SQLITE_OPEN_NOMUTEX},
    {"OPEN_FULLMUTEX", SQLITE_OPEN_FULLMUTEX},
    {"OPEN_SHAREDCACHE", SQLITE_OPEN_SHAREDCACHE},
    {"OPEN_PRIVATECACHE", SQLITE_OPEN_PRIVATECACHE},
};

// __newindex is listed with the functions because the module table becomes its own metatable; Lua
// looks for the handler in there.
const luaL_Reg kModule[] = {
    {"open", l_open},           {"open_memory", l_open_memory},
    {"open_ptr", l_open_ptr},   {"backup_init", l_backup_init},
    {"version", l_version},     {"lversion", l_lversion},
    {"complete", l_complete},   {"temp_directory", l_temp_directory},
    {"__newindex", l_readonly}, {nullptr, nullptr},
};

}  // namespace

extern "C" int luaopen_lsqlite3(lua_State* L) {
    // The metatables come before the module table, so no script can create an object whose
    // metatable is still missing.
    NewMeta(L, kDbMeta, kDbMethods);
    NewMeta(L, kStmtMeta, kStmtMethods);
    NewMeta(L, kBackupMeta, kBackupMethods);
    NewMeta(L, kCtxMeta, kCtxMethods);
    // With a name, luaL_register makes the table both the global "sqlite3" and the loaded module
    // of that name, and leaves it on the stack.
    luaL_register(L, "sqlite3", kModule);
    // Has to happen before the metatable is set: lua_setfield honours __newindex, so adding a
    // constant afterwards would raise.
    for (const Constant& c : kConstants) {
        lua_pushinteger(L, c.value);
        lua_setfield(L, -2, c.name);
    }
    // read-only: the table is its own metatable, whose __newindex refuses new keys
    lua_pushvalue(L, -1);
    lua_setmetatable(L, -2);
    // the host has no C module path: "lsqlite3" is found through the loaded table too
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    // The stack holds the module and then _LOADED, so -2 is the module table; after the pop it is
    // on top again as the return value.
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "lsqlite3");
    lua_pop(L, 1);
    return 1;
}
