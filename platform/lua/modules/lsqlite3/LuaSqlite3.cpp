// "lsqlite3": SQLite databases and prepared statements for scripts.
// Values only ever reach SQL through bound parameters.

#include "platform/lua/modules/Modules.h"
#include "platform/lua/modules/ModuleSupport.h"

#include <sqlite3.h>

#include <cstring>

namespace {

using engine::luamod::Guarded;
using engine::luamod::NumberToInt64;

constexpr const char* kDbMeta = "lsqlite3.db";
constexpr const char* kStmtMeta = "lsqlite3.stmt";

struct Stmt;

struct Db {
    sqlite3* handle = nullptr;
    Stmt* statements = nullptr;  // live statements, finalized when the database closes
};

struct Stmt {
    sqlite3_stmt* vm = nullptr;
    Db* db = nullptr;
    int dbRef = LUA_NOREF;  // keeps the database object alive while the statement is
    bool ownedByIterator = false;  // finalized when its db:nrows/rows/urows loop ends
    bool finished = false;         // that loop ended normally
    Stmt* prev = nullptr;
    Stmt* next = nullptr;
};

void Unlink(Stmt* s) {
    if (!s->db) return;
    if (s->prev) s->prev->next = s->next;
    else s->db->statements = s->next;
    if (s->next) s->next->prev = s->prev;
    s->prev = s->next = nullptr;
    s->db = nullptr;
}

// Finalizes the statement; returns the finalize code.
int FinalizeStmt(lua_State* L, Stmt* s) {
    int rc = SQLITE_OK;
    if (s->vm) {
        rc = sqlite3_finalize(s->vm);
        s->vm = nullptr;
    }
    Unlink(s);
    if (s->dbRef != LUA_NOREF && L) {
        luaL_unref(L, LUA_REGISTRYINDEX, s->dbRef);
    }
    s->dbRef = LUA_NOREF;
    return rc;
}

// Statements keep their reference to the database object until they are
// collected; here they only lose their compiled form.
void CloseDb(Db* d) {
    while (d->statements) {
        Stmt* s = d->statements;
        if (s->vm) sqlite3_finalize(s->vm);
        s->vm = nullptr;
        Unlink(s);
    }
    // v2: a statement still stepping inside exec() keeps the connection until it is finalized
    if (d->handle) sqlite3_close_v2(d->handle);
    d->handle = nullptr;
}

Db* ToDb(lua_State* L, int idx) { return static_cast<Db*>(luaL_checkudata(L, idx, kDbMeta)); }

Db* CheckDb(lua_State* L, int idx) {
    Db* d = ToDb(L, idx);
    if (!d->handle) luaL_error(L, "attempt to use closed sqlite database");
    return d;
}

Stmt* ToStmt(lua_State* L, int idx) { return static_cast<Stmt*>(luaL_checkudata(L, idx, kStmtMeta)); }

Stmt* CheckStmt(lua_State* L, int idx) {
    Stmt* s = ToStmt(L, idx);
    if (!s->vm) luaL_error(L, "attempt to use finalized sqlite statement");
    return s;
}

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

// Binds the value at stack index idx to parameter n; returns the sqlite code.
int BindValue(lua_State* L, sqlite3_stmt* vm, int n, int idx) {
    switch (lua_type(L, idx)) {
    case LUA_TNONE:
    case LUA_TNIL: return sqlite3_bind_null(vm, n);
    case LUA_TBOOLEAN: return sqlite3_bind_int(vm, n, lua_toboolean(L, idx) ? 1 : 0);
    case LUA_TNUMBER: {
        lua_Number v = lua_tonumber(L, idx);
        long long i = 0;
        if (NumberToInt64(v, i)) return sqlite3_bind_int64(vm, n, i);
        return sqlite3_bind_double(vm, n, v);
    }
    case LUA_TSTRING: {
        size_t len = 0;
        const char* s = lua_tolstring(L, idx, &len);
        if (len > 0x7fffffff) return SQLITE_TOOBIG;
        return sqlite3_bind_text(vm, n, s, static_cast<int>(len), SQLITE_TRANSIENT);
    }
    default:
        return luaL_error(L, "cannot bind a %s value to parameter %d", luaL_typename(L, idx), n);
    }
}

// Creates a statement object on the stack for the database at index dbIdx.
// Returns the sqlite code; on failure nothing is pushed.
int NewStmt(lua_State* L, int dbIdx, Db* d, const char* sql, size_t len, Stmt** out) {
    if (len > 0x7fffffff) return SQLITE_TOOBIG;
    sqlite3_stmt* vm = nullptr;
    int rc = sqlite3_prepare_v2(d->handle, sql, static_cast<int>(len), &vm, nullptr);
    if (rc != SQLITE_OK) {
        if (vm) sqlite3_finalize(vm);
        return rc;
    }
    if (!vm) return SQLITE_MISUSE;  // no statement in the text
    Stmt* s = static_cast<Stmt*>(lua_newuserdata(L, sizeof(Stmt)));
    new (s) Stmt();
    s->vm = vm;
    luaL_getmetatable(L, kStmtMeta);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, dbIdx);
    s->dbRef = luaL_ref(L, LUA_REGISTRYINDEX);
    s->db = d;
    s->next = d->statements;
    if (d->statements) d->statements->prev = s;
    d->statements = s;
    *out = s;
    return SQLITE_OK;
}

sqlite3* HandleOf(const Db* d) { return d->handle; }
sqlite3_stmt* HandleOf(const Stmt* s) { return s->vm; }

// The open database or live statement a method is called on; raises when closed.
template <typename Handle>
Handle* SelfHandle(lua_State* L);
template <>
sqlite3* SelfHandle<sqlite3>(lua_State* L) { return CheckDb(L, 1)->handle; }
template <>
sqlite3_stmt* SelfHandle<sqlite3_stmt>(lua_State* L) { return CheckStmt(L, 1)->vm; }

// isopen(): whether the database or statement still has its handle.
template <typename Object, Object* (*To)(lua_State*, int)>
int IsOpenMethod(lua_State* L) {
    lua_pushboolean(L, HandleOf(To(L, 1)) != nullptr);
    return 1;
}

// tostring: "sqlite <kind> (<address>)", or the closed word in its place.
int Describe(lua_State* L, const char* kind, const void* self, bool open, const char* closedWord) {
    if (open) lua_pushfstring(L, "sqlite %s (%p)", kind, self);
    else lua_pushfstring(L, "sqlite %s (%s)", kind, closedWord);
    return 1;
}

// A method that returns what one call on its handle gives.
template <typename Handle, int (*Fn)(Handle*)>
int IntegerMethod(lua_State* L) {
    lua_pushinteger(L, Fn(SelfHandle<Handle>(L)));
    return 1;
}

// ---- module functions

int PushDb(lua_State* L, const char* path, int flags) {
    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2(path, &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        lua_pushnil(L);
        lua_pushinteger(L, rc);
        lua_pushstring(L, handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc));
        if (handle) sqlite3_close(handle);
        return 3;
    }
    sqlite3_extended_result_codes(handle, 0);
    Db* d = static_cast<Db*>(lua_newuserdata(L, sizeof(Db)));
    new (d) Db();
    d->handle = handle;
    luaL_getmetatable(L, kDbMeta);
    lua_setmetatable(L, -2);
    return 1;
}

int l_open(lua_State* L) {
    size_t len = 0;
    const char* path = luaL_checklstring(L, 1, &len);
    if (std::strlen(path) != len) return luaL_error(L, "database path contains a zero byte");
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (!lua_isnoneornil(L, 2)) flags = static_cast<int>(luaL_checkinteger(L, 2));
    return PushDb(L, path, flags);
}

int l_open_memory(lua_State* L) {
    return PushDb(L, ":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY);
}

int l_version(lua_State* L) {
    lua_pushstring(L, sqlite3_libversion());
    return 1;
}

int l_complete(lua_State* L) {
    lua_pushboolean(L, sqlite3_complete(luaL_checkstring(L, 1)));
    return 1;
}

// ---- database methods

int db_close(lua_State* L) {
    Db* d = ToDb(L, 1);
    CloseDb(d);
    lua_pushinteger(L, SQLITE_OK);
    return 1;
}

int db_gc(lua_State* L) {
    CloseDb(ToDb(L, 1));
    return 0;
}

int db_tostring(lua_State* L) {
    Db* d = ToDb(L, 1);
    return Describe(L, "database", d, d->handle != nullptr, "closed");
}

int db_errmsg(lua_State* L) {
    lua_pushstring(L, sqlite3_errmsg(CheckDb(L, 1)->handle));
    return 1;
}

int db_last_insert_rowid(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(sqlite3_last_insert_rowid(CheckDb(L, 1)->handle)));
    return 1;
}

int db_busy_timeout(lua_State* L) {
    Db* d = CheckDb(L, 1);
    lua_pushinteger(L, sqlite3_busy_timeout(d->handle, static_cast<int>(luaL_checkinteger(L, 2))));
    return 1;
}

int db_interrupt(lua_State* L) {
    sqlite3_interrupt(CheckDb(L, 1)->handle);
    return 0;
}

// Pushes an array of the statement's column names.
void PushColumnNames(lua_State* L, sqlite3_stmt* vm) {
    int n = sqlite3_column_count(vm);
    lua_createtable(L, n, 0);
    for (int i = 0; i < n; ++i) {
        lua_pushstring(L, sqlite3_column_name(vm, i));
        lua_rawseti(L, -2, i + 1);
    }
}

// exec(sql [, callback [, udata]]): runs every statement of the text. The
// callback gets (udata, ncols, values, names) per row, the values as text, and
// aborts the run by returning a nonzero number.
int db_exec(lua_State* L) {
    Db* d = CheckDb(L, 1);
    size_t len = 0;
    const char* sql = luaL_checklstring(L, 2, &len);
    bool hasCallback = !lua_isnoneornil(L, 3);
    if (hasCallback) luaL_checktype(L, 3, LUA_TFUNCTION);
    lua_settop(L, 4);
    const char* end = sql + len;
    const char* tail = sql;
    while (tail < end && *tail) {
        sqlite3_stmt* vm = nullptr;
        const char* next = nullptr;
        int rc = sqlite3_prepare_v2(d->handle, tail, static_cast<int>(end - tail), &vm, &next);
        if (rc != SQLITE_OK) {
            if (vm) sqlite3_finalize(vm);
            lua_pushinteger(L, rc);
            return 1;
        }
        tail = next ? next : end;
        if (!vm) continue;
        int ncols = sqlite3_column_count(vm);
        while ((rc = sqlite3_step(vm)) == SQLITE_ROW) {
            if (!hasCallback) continue;
            lua_pushvalue(L, 3);
            lua_pushvalue(L, 4);
            lua_pushinteger(L, ncols);
            lua_createtable(L, ncols, 0);
            for (int i = 0; i < ncols; ++i) {
                const unsigned char* text = sqlite3_column_text(vm, i);
                if (text) lua_pushlstring(L, reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(vm, i)));
                else lua_pushnil(L);
                lua_rawseti(L, -2, i + 1);
            }
            PushColumnNames(L, vm);
            if (lua_pcall(L, 4, 1, 0) != 0) {
                sqlite3_finalize(vm);
                return lua_error(L);
            }
            bool abort = lua_isnumber(L, -1) && lua_tonumber(L, -1) != 0;
            lua_pop(L, 1);
            if (!d->handle) {
                sqlite3_finalize(vm);
                return luaL_error(L, "sqlite database closed inside its exec callback");
            }
            if (abort) {
                sqlite3_finalize(vm);
                lua_pushinteger(L, SQLITE_ABORT);
                return 1;
            }
        }
        int frc = sqlite3_finalize(vm);
        if (rc != SQLITE_DONE) {
            lua_pushinteger(L, frc != SQLITE_OK ? frc : rc);
            return 1;
        }
    }
    lua_pushinteger(L, SQLITE_OK);
    return 1;
}

// Why NewStmt failed; it gives SQLITE_MISUSE for a text with no statement.
const char* PrepareError(Db* d, int rc) {
    return rc == SQLITE_MISUSE ? "no SQL statement in the text" : sqlite3_errmsg(d->handle);
}

// Compiles the SQL text argument 2 for the database argument 1 into a statement
// object on the stack; returns the sqlite code (nothing pushed on failure).
int PrepareSqlArg(lua_State* L, Db* d, Stmt** out) {
    size_t len = 0;
    const char* sql = luaL_checklstring(L, 2, &len);
    return NewStmt(L, 1, d, sql, len, out);
}

int db_prepare(lua_State* L) {
    Db* d = CheckDb(L, 1);
    Stmt* s = nullptr;
    int rc = PrepareSqlArg(L, d, &s);
    if (rc != SQLITE_OK) {
        lua_pushnil(L);
        lua_pushinteger(L, rc);
        lua_pushstring(L, PrepareError(d, rc));
        return 3;
    }
    return 1;
}

enum class RowKind { Named, Array, Unpacked };

// Pushes the current row; returns the number of values pushed.
int PushRow(lua_State* L, sqlite3_stmt* vm, RowKind kind) {
    int n = sqlite3_column_count(vm);
    switch (kind) {
    case RowKind::Named:
        lua_createtable(L, 0, n);
        for (int i = 0; i < n; ++i) {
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
        luaL_checkstack(L, n, "too many columns");
        for (int i = 0; i < n; ++i) PushColumn(L, vm, i);
        return n;
    }
    return 0;
}

// A loop's statement of its own is finalized at the end; a script's is reset
// for the next run.
void EndIteration(lua_State* L, Stmt* s) {
    if (s->ownedByIterator) {
        s->finished = true;
        FinalizeStmt(L, s);
    } else {
        sqlite3_reset(s->vm);
    }
}

template <RowKind Kind>
int RowIterator(lua_State* L) {
    Stmt* s = static_cast<Stmt*>(luaL_checkudata(L, lua_upvalueindex(1), kStmtMeta));
    if (!s->vm) {
        if (s->finished) return 0;
        return luaL_error(L, "attempt to use finalized sqlite statement");
    }
    int rc = sqlite3_step(s->vm);
    if (rc == SQLITE_ROW) return PushRow(L, s->vm, Kind);
    if (rc == SQLITE_DONE) {
        EndIteration(L, s);
        return 0;
    }
    const char* msg = s->db && s->db->handle ? sqlite3_errmsg(s->db->handle) : sqlite3_errstr(rc);
    lua_pushstring(L, msg);
    EndIteration(L, s);
    return lua_error(L);
}

template <RowKind Kind>
int db_rows(lua_State* L) {
    Db* d = CheckDb(L, 1);
    Stmt* s = nullptr;
    int rc = PrepareSqlArg(L, d, &s);
    if (rc != SQLITE_OK) {
        return luaL_error(L, "%s", PrepareError(d, rc));
    }
    s->ownedByIterator = true;
    lua_pushcclosure(L, RowIterator<Kind>, 1);
    return 1;
}

// ---- statement methods

int stmt_finalize(lua_State* L) {
    Stmt* s = ToStmt(L, 1);
    lua_pushinteger(L, FinalizeStmt(L, s));
    return 1;
}

int stmt_gc(lua_State* L) {
    FinalizeStmt(L, ToStmt(L, 1));
    return 0;
}

int stmt_tostring(lua_State* L) {
    Stmt* s = ToStmt(L, 1);
    return Describe(L, "statement", s, s->vm != nullptr, "finalized");
}

int stmt_bind(lua_State* L) {
    Stmt* s = CheckStmt(L, 1);
    int n = static_cast<int>(luaL_checkinteger(L, 2));
    if (n < 1 || n > sqlite3_bind_parameter_count(s->vm)) {
        lua_pushinteger(L, SQLITE_RANGE);
        return 1;
    }
    lua_pushinteger(L, BindValue(L, s->vm, n, 3));
    return 1;
}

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

// Binds parameters 1..count, each to the value pushValue(n) pushes; returns
// the code of the first that fails, or SQLITE_OK.
template <typename PushValue>
int BindEach(lua_State* L, sqlite3_stmt* vm, int count, PushValue pushValue) {
    for (int n = 1; n <= count; ++n) {
        pushValue(n);
        int rc = BindValue(L, vm, n, -1);
        lua_pop(L, 1);
        if (rc != SQLITE_OK) {
            lua_pushinteger(L, rc);
            return 1;
        }
    }
    lua_pushinteger(L, SQLITE_OK);
    return 1;
}

int stmt_bind_values(lua_State* L) {
    Stmt* s = CheckStmt(L, 1);
    int given = lua_gettop(L) - 1;
    int wanted = sqlite3_bind_parameter_count(s->vm);
    if (given != wanted) {
        return luaL_error(L, "incorrect number of parameters to bind (%d given, %d to bind)", given, wanted);
    }
    return BindEach(L, s->vm, wanted, [L](int n) { lua_pushvalue(L, n + 1); });
}

// bind_names(t): named parameters (:name, $name, @name) take t.name, plain
// ones (?) t[index].
int stmt_bind_names(lua_State* L) {
    Stmt* s = CheckStmt(L, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    return BindEach(L, s->vm, sqlite3_bind_parameter_count(s->vm), [L, s](int n) {
        const char* name = sqlite3_bind_parameter_name(s->vm, n);
        if (name && (name[0] == ':' || name[0] == '$' || name[0] == '@')) {
            lua_pushstring(L, name + 1);
        } else {
            lua_pushinteger(L, n);
        }
        lua_gettable(L, 2);
    });
}

int stmt_bind_parameter_name(lua_State* L) {
    Stmt* s = CheckStmt(L, 1);
    const char* name = sqlite3_bind_parameter_name(s->vm, static_cast<int>(luaL_checkinteger(L, 2)));
    if (name) lua_pushstring(L, name);
    else lua_pushnil(L);
    return 1;
}

// Column index (0-based, as in the C interface), checked against the count.
int CheckColumn(lua_State* L, Stmt* s, int idx) {
    int n = static_cast<int>(luaL_checkinteger(L, idx));
    if (n < 0 || n >= sqlite3_column_count(s->vm)) return luaL_error(L, "column index %d out of range", n);
    return n;
}

int stmt_get_value(lua_State* L) {
    Stmt* s = CheckStmt(L, 1);
    PushColumn(L, s->vm, CheckColumn(L, s, 2));
    return 1;
}

int stmt_get_name(lua_State* L) {
    Stmt* s = CheckStmt(L, 1);
    lua_pushstring(L, sqlite3_column_name(s->vm, CheckColumn(L, s, 2)));
    return 1;
}

int stmt_get_type(lua_State* L) {
    Stmt* s = CheckStmt(L, 1);
    const char* t = sqlite3_column_decltype(s->vm, CheckColumn(L, s, 2));
    if (t) lua_pushstring(L, t);
    else lua_pushnil(L);
    return 1;
}

int stmt_get_values(lua_State* L) { return PushRow(L, CheckStmt(L, 1)->vm, RowKind::Array); }
int stmt_get_uvalues(lua_State* L) { return PushRow(L, CheckStmt(L, 1)->vm, RowKind::Unpacked); }
int stmt_get_named_values(lua_State* L) { return PushRow(L, CheckStmt(L, 1)->vm, RowKind::Named); }

int stmt_get_names(lua_State* L) {
    PushColumnNames(L, CheckStmt(L, 1)->vm);
    return 1;
}

int stmt_get_unames(lua_State* L) {
    sqlite3_stmt* vm = CheckStmt(L, 1)->vm;
    int n = sqlite3_column_count(vm);
    luaL_checkstack(L, n, "too many columns");
    for (int i = 0; i < n; ++i) lua_pushstring(L, sqlite3_column_name(vm, i));
    return n;
}

int stmt_get_types(lua_State* L) {
    sqlite3_stmt* vm = CheckStmt(L, 1)->vm;
    int n = sqlite3_column_count(vm);
    lua_createtable(L, n, 0);
    for (int i = 0; i < n; ++i) {
        const char* t = sqlite3_column_decltype(vm, i);
        lua_pushstring(L, t ? t : "");
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

template <RowKind Kind>
int stmt_rows(lua_State* L) {
    CheckStmt(L, 1);
    lua_pushvalue(L, 1);
    lua_pushcclosure(L, RowIterator<Kind>, 1);
    return 1;
}

const luaL_Reg kDbMethods[] = {
    {"isopen", IsOpenMethod<Db, ToDb>},
    {"close", db_close},
    {"errcode", IntegerMethod<sqlite3, sqlite3_errcode>},
    {"error_code", IntegerMethod<sqlite3, sqlite3_errcode>},
    {"errmsg", db_errmsg},
    {"error_message", db_errmsg},
    {"last_insert_rowid", db_last_insert_rowid},
    {"changes", IntegerMethod<sqlite3, sqlite3_changes>},
    {"total_changes", IntegerMethod<sqlite3, sqlite3_total_changes>},
    {"busy_timeout", db_busy_timeout},
    {"interrupt", db_interrupt},
    {"exec", Guarded<db_exec>},
    {"execute", Guarded<db_exec>},
    {"prepare", db_prepare},
    {"nrows", db_rows<RowKind::Named>},
    {"rows", db_rows<RowKind::Array>},
    {"urows", db_rows<RowKind::Unpacked>},
    {nullptr, nullptr},
};

const luaL_Reg kStmtMethods[] = {
    {"isopen", IsOpenMethod<Stmt, ToStmt>},
    {"finalize", stmt_finalize},
    {"step", IntegerMethod<sqlite3_stmt, sqlite3_step>},
    {"reset", IntegerMethod<sqlite3_stmt, sqlite3_reset>},
    {"clear_bindings", IntegerMethod<sqlite3_stmt, sqlite3_clear_bindings>},
    {"bind", stmt_bind},
    {"bind_blob", stmt_bind_blob},
    {"bind_values", stmt_bind_values},
    {"bind_names", stmt_bind_names},
    {"bind_parameter_count", IntegerMethod<sqlite3_stmt, sqlite3_bind_parameter_count>},
    {"bind_parameter_name", stmt_bind_parameter_name},
    {"columns", IntegerMethod<sqlite3_stmt, sqlite3_column_count>},
    {"get_value", stmt_get_value},
    {"get_name", stmt_get_name},
    {"get_type", stmt_get_type},
    {"get_values", stmt_get_values},
    {"get_uvalues", stmt_get_uvalues},
    {"get_named_values", stmt_get_named_values},
    {"get_names", stmt_get_names},
    {"get_unames", stmt_get_unames},
    {"get_types", stmt_get_types},
    {"nrows", stmt_rows<RowKind::Named>},
    {"rows", stmt_rows<RowKind::Array>},
    {"urows", stmt_rows<RowKind::Unpacked>},
    {nullptr, nullptr},
};

void NewMeta(lua_State* L, const char* name, const luaL_Reg* methods, lua_CFunction gc, lua_CFunction tostring) {
    luaL_newmetatable(L, name);
    lua_newtable(L);
    luaL_register(L, nullptr, methods);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, gc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, tostring);
    lua_setfield(L, -2, "__tostring");
    lua_pushliteral(L, "locked");
    lua_setfield(L, -2, "__metatable");
    lua_pop(L, 1);
}

struct Constant {
    const char* name;
    int value;
};

const Constant kConstants[] = {
    {"OK", SQLITE_OK}, {"ERROR", SQLITE_ERROR}, {"INTERNAL", SQLITE_INTERNAL}, {"PERM", SQLITE_PERM},
    {"ABORT", SQLITE_ABORT}, {"BUSY", SQLITE_BUSY}, {"LOCKED", SQLITE_LOCKED}, {"NOMEM", SQLITE_NOMEM},
    {"READONLY", SQLITE_READONLY}, {"INTERRUPT", SQLITE_INTERRUPT}, {"IOERR", SQLITE_IOERR},
    {"CORRUPT", SQLITE_CORRUPT}, {"NOTFOUND", SQLITE_NOTFOUND}, {"FULL", SQLITE_FULL},
    {"CANTOPEN", SQLITE_CANTOPEN}, {"PROTOCOL", SQLITE_PROTOCOL}, {"EMPTY", SQLITE_EMPTY},
    {"SCHEMA", SQLITE_SCHEMA}, {"TOOBIG", SQLITE_TOOBIG}, {"CONSTRAINT", SQLITE_CONSTRAINT},
    {"MISMATCH", SQLITE_MISMATCH}, {"MISUSE", SQLITE_MISUSE}, {"NOLFS", SQLITE_NOLFS},
    {"AUTH", SQLITE_AUTH}, {"FORMAT", SQLITE_FORMAT}, {"RANGE", SQLITE_RANGE}, {"NOTADB", SQLITE_NOTADB},
    {"ROW", SQLITE_ROW}, {"DONE", SQLITE_DONE},
    {"OPEN_READONLY", SQLITE_OPEN_READONLY}, {"OPEN_READWRITE", SQLITE_OPEN_READWRITE},
    {"OPEN_CREATE", SQLITE_OPEN_CREATE}, {"OPEN_URI", SQLITE_OPEN_URI}, {"OPEN_MEMORY", SQLITE_OPEN_MEMORY},
    {"OPEN_NOMUTEX", SQLITE_OPEN_NOMUTEX}, {"OPEN_FULLMUTEX", SQLITE_OPEN_FULLMUTEX},
    {"OPEN_SHAREDCACHE", SQLITE_OPEN_SHAREDCACHE}, {"OPEN_PRIVATECACHE", SQLITE_OPEN_PRIVATECACHE},
};

const luaL_Reg kModule[] = {
    {"open", l_open},
    {"open_memory", l_open_memory},
    {"version", l_version},
    {"complete", l_complete},
    {nullptr, nullptr},
};

}  // namespace

extern "C" int luaopen_lsqlite3(lua_State* L) {
    NewMeta(L, kDbMeta, kDbMethods, db_gc, db_tostring);
    NewMeta(L, kStmtMeta, kStmtMethods, stmt_gc, stmt_tostring);
    luaL_register(L, "lsqlite3", kModule);
    for (const Constant& c : kConstants) {
        lua_pushinteger(L, c.value);
        lua_setfield(L, -2, c.name);
    }
    return 1;
}
