/*
 * Drives the sqlite3 Lua module through scripts that assert on its results from inside Lua. Each
 * test creates a fresh ScriptState, sets any globals the script needs, such as a database path,
 * and then runs one script in which plain asserts check results, same compares tables and fails
 * expects a call to raise a given message. Most databases live in memory. Tests that need several
 * connections to one file, or a file that outlasts a connection, take a path from TempDir, which
 * is declared before the state so that the state closes its files first.
 */
#include "tests/platform/lua/modules/ScriptState.h"

#include <filesystem>
#include <random>

namespace kez::test {
namespace {

// A fresh directory for database files, removed at the end.
class TempDir {
public:
    // The random 64-bit suffix keeps runs that share the system's temporary directory from meeting
    // each other's files.
    TempDir() {
        std::mt19937_64 rng(std::random_device{}());
        path_ = std::filesystem::temp_directory_path() / ("kez-lsqlite3-" + std::to_string(rng()));
        std::filesystem::create_directories(path_);
    }
    // Open database files can block removal on some platforms, so tests declare the TempDir ahead
    // of the ScriptState: locals are destroyed in reverse order, and the state goes first.
    ~TempDir() { std::filesystem::remove_all(path_); }
    // Forms a path and creates nothing; the file appears when SQLite opens it.
    std::string File(const char* name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// The module table is its own metatable, and its __newindex raises. Lua consults __newindex for
// absent keys alone, which is why newkey fails while assigning the existing version passes, and
// why rawset gets round the check. The extra key is taken out again so the shared table is left as
// it was.
TEST(LuaSqlite3, RegistersAReadOnlyGlobalTableWithMethodsAsFields) {
    ScriptState s;
    // The count of 74 covers every numeric field of the table, so adding or removing a constant
    // means changing it here too. Methods are called with a dot in the fails lines because fails
    // receives the function and its arguments separately. A closed object still answers tostring,
    // but its methods raise, and a statement passed where a database is expected is rejected by
    // type.
    EXPECT_SCRIPT(s, R"lua(
        local lib = require "lsqlite3"
        assert(lib == sqlite3 and package.loaded.sqlite3 == sqlite3)
        assert(getmetatable(sqlite3) == sqlite3 and type(sqlite3.__newindex) == "function")
        fails("attempt to change readonly table", function() sqlite3.newkey = 1 end)
        local saved = sqlite3.version
        sqlite3.version = saved  -- overwriting an existing key is allowed
        rawset(sqlite3, "extra", true); rawset(sqlite3, "extra", nil)
        local constants = 0
        for k, v in pairs(sqlite3) do if type(v) == "number" then constants = constants + 1 end end
        assert(constants == 74, constants)
        assert(sqlite3.AUTH == nil and sqlite3.INSERT == 18 and sqlite3.UPDATE == 23 and sqlite3.DELETE == 9)
        assert(sqlite3.INTEGER == 1 and sqlite3.NULL == 5 and sqlite3.OPEN_PRIVATECACHE == 0x40000)
        assert(sqlite3.lversion() == "0.9.5" and sqlite3.version():match("^3%.%d+"))
        assert(sqlite3.complete("SELECT 1;") == true and sqlite3.complete("SELECT 1") == false)

        local db = sqlite3.open_memory()
        local mt = getmetatable(db)
        assert(mt.__index == mt and type(db.close) == "function" and type(db.__gc) == "function")
        assert(tostring(db):match("^sqlite database %(0x%x+%)$") or tostring(db):match("^sqlite database %(.+%)$"))
        local st = db:prepare("SELECT 1")
        for _, m in ipairs{"isopen", "step", "reset", "finalize", "columns", "bind", "bind_blob", "bind_values",
                           "bind_names", "bind_parameter_count", "bind_parameter_name", "get_value", "get_values",
                           "get_uvalues", "get_named_values", "get_name", "get_type", "get_names", "get_unames",
                           "get_types", "get_utypes", "get_named_types", "rows", "nrows", "urows",
                           "last_insert_rowid", "idata", "inames", "itypes", "data", "type"} do
          assert(type(st[m]) == "function", m)
        end
        assert(tostring(st):find("^sqlite virtual machine"))
        st:finalize()
        assert(tostring(st) == "sqlite virtual machine (closed)")
        db:close()
        assert(tostring(db) == "sqlite database (closed)")
        fails("attempt to use closed sqlite database", db.close, db)
        fails("attempt to use closed sqlite virtual machine", st.step, st)
        fails("expected", db.exec, st, "SELECT 1")
    )lua");
}

// Follows two rows through binding and reading. In the first, 5 is bound as a REAL: column i
// stores the integer 5, while x stays real and x || '' gives "5.0". The boolean true becomes the
// integer 1, and "a\0b" keeps all three bytes. In the second, nil and a missing argument both bind
// NULL, false becomes 0, and bind_blob stores its bytes as a blob. Each step is followed by a
// reset, because SQLite refuses new bindings on a statement that has been run and not reset.
TEST(LuaSqlite3, ValuesConvertAsOnOneNumberType) {
    ScriptState s;
    // Parameters count from 1 and columns from 0. An index out of range raises in bind but comes
    // back as the RANGE code from bind_blob. Before the first step there is no row, so get_value
    // raises and get_name reports the empty range [0..-1], whereas get_names already works. For
    // bind_names, :a and $b are looked up without their prefix, while ?, @c and ?5 go by position:
    // @c therefore takes "by index" from key 4, and the entry named c has no effect.
    EXPECT_SCRIPT(s, R"lua(
        local db = sqlite3.open_memory()
        assert(db:exec("CREATE TABLE t(i INTEGER, x, s TEXT, b BLOB)") == sqlite3.OK)
        local ins = db:prepare("INSERT INTO t VALUES (?, ?, ?, ?)")
        -- numbers bind as REAL: an INTEGER column converts back, a typeless one keeps 5.0
        assert(ins:bind_values(5, 5, "a\0b", true) == sqlite3.OK and ins:step() == sqlite3.DONE)
        ins:reset()
        assert(ins:bind(1, nil) == sqlite3.OK and ins:bind(2, false) == sqlite3.OK)
        assert(ins:bind(3) == sqlite3.OK and ins:bind_blob(4, "\0\1\255") == sqlite3.OK)
        assert(ins:step() == sqlite3.DONE)
        ins:reset()
        fails("bind index out of range [1..4]", ins.bind, ins, 5, 1)
        assert(ins:bind_blob(9, "x") == sqlite3.RANGE)
        fails("index (1) - invalid data type for bind (table)", ins.bind, ins, 1, {})
        fails("incorrect number of parameters to bind (1 given, 4 to bind)", ins.bind_values, ins, 1)
        ins:finalize()
        local q = db:prepare("SELECT i, typeof(x), x || '', s, b, typeof(b) FROM t ORDER BY rowid")
        assert(q:columns() == 6)
        fails("misuse of function", q.get_value, q, 0)
        fails("index out of range [0..-1]", q.get_name, q, 0)
        assert(q:step() == sqlite3.ROW)
        same(q:get_values(), {5, "real", "5.0", "a\0b", 1, "integer"})
        assert(#q:get_value(3) == 3)
        fails("index out of range [0..5]", q.get_value, q, 6)
        assert(q:step() == sqlite3.ROW)
        local a, b, c, d, e, f = q:get_uvalues()
        assert(a == nil and b == "integer" and c == "0" and d == nil and e == "\0\1\255" and f == "blob")
        assert(q:step() == sqlite3.DONE)
        q:finalize()

        local meta = db:prepare("SELECT i AS n, x, 1 + 1 AS expr FROM t")
        same(meta:get_names(), {"n", "x", "expr"})
        assert(select("#", meta:get_utypes()) == 3)
        local types = meta:get_types()
        assert(types[1] == "INTEGER" and types[2] == "" or types[2] == nil)
        assert(types[3] == nil)
        assert(meta:get_named_types().n == "INTEGER")
        assert(meta:step() == sqlite3.ROW and meta:get_name(2) == "expr" and meta:get_type(0) == "INTEGER")
        same(meta:get_named_values(), meta:data())
        meta:finalize()

        local p = db:prepare("SELECT :a, $b, ?, @c, ?5")
        assert(p:bind_parameter_count() == 5)
        assert(p:bind_parameter_name(1) == ":a" and p:bind_parameter_name(2) == "$b")
        assert(p:bind_parameter_name(3) == nil and p:bind_parameter_name(4) == "@c")
        fails("bind index out of range [1..5]", p.bind_parameter_name, p, 6)
        assert(p:bind_names({a = "A", b = 2, [3] = "third", c = "by name", [4] = "by index", [5] = true}) == sqlite3.OK)
        assert(p:step() == sqlite3.ROW)
        same(p:get_values(), {"A", 2, "third", "by index", 1})
        p:finalize()
        local stmt, tail = db:prepare("SELECT 1; SELECT 2")
        assert(stmt:isopen() and tail == " SELECT 2")
        local none = db:prepare("-- only a comment")
        assert(none and not none:isopen())
        local bad, code = db:prepare("SELEKT")
        assert(bad == nil and code == sqlite3.ERROR and db:errmsg():find("syntax error"))
        db:close()
    )lua");
}

// Covers the three row shapes: rows gives an array, nrows a table keyed by column name, and urows
// separate values. Extra arguments are bound as parameters, so the name containing DROP TABLE is
// stored as plain text. The INSERT loops have empty bodies because an INSERT yields no rows;
// asking the iterator for the first one is what runs the statement. With hp values of 10, 20, 30
// and 40, hp > 15 leaves out ann, and the range 10 to 20 keeps ann and bob.
TEST(LuaSqlite3, IteratorsBindTheirArguments) {
    ScriptState s;
    // Errors surface at two moments. A wrong parameter count or a missing table raises in the call
    // that creates the iterator, but a constraint failure raises later, when the loop steps, so
    // that case wraps the whole loop in a function. close_vm(true) finalizes statements made by
    // the database's iterators and spares those from prepare; close_vm() finalizes both kinds. The
    // prepared query runs twice with one bind_values call, which works because finishing a loop
    // resets the statement without clearing its bindings.
    EXPECT_SCRIPT(s, R"lua(
        local db = sqlite3.open_memory()
        db:exec("CREATE TABLE p(id INTEGER PRIMARY KEY, name TEXT, hp INTEGER)")
        for i, name in ipairs{"ann", "bob", "cid", "x'); DROP TABLE p; --"} do
          for _ in db:rows("INSERT INTO p(name, hp) VALUES (?, ?)", name, i * 10) do end
        end
        local names = {}
        for id, name in db:urows("SELECT id, name FROM p WHERE hp > ? ORDER BY id", 15) do names[#names + 1] = name end
        same(names, {"bob", "cid", "x'); DROP TABLE p; --"})
        local rows = {}
        for r in db:nrows("SELECT name, hp FROM p WHERE hp BETWEEN :lo AND :hi", {lo = 10, hi = 20}) do rows[#rows + 1] = r end
        same(rows, {{name = "ann", hp = 10}, {name = "bob", hp = 20}})
        for r in db:rows("SELECT count(*), NULL, 7 FROM p WHERE name = ?", "ann") do same(r, {1, nil, 7}) end
        fails("Required either 2 parameters or a single table, got 1.", db.rows, db, "SELECT ?, ?", 1)
        fails("no such table", db.nrows, db, "SELECT * FROM nowhere")
        local iter, stmt = db:rows("SELECT 1")
        assert(type(iter) == "function" and getmetatable(stmt) == getmetatable(db:prepare("SELECT 1")))
        -- a constraint failure raised when the loop steps
        db:exec("CREATE TABLE u(v UNIQUE); INSERT INTO u VALUES (1)")
        fails("UNIQUE constraint failed", function() for _ in db:rows("INSERT INTO u VALUES (?)", 1) do end end)
        -- leaving a loop early keeps its statement until close_vm(true)
        local st
        for r in db:rows("SELECT id FROM p") do st = select(2, db:rows("SELECT 1")); break end
        local mine = db:prepare("SELECT 1")
        db:close_vm(true)
        assert(not st:isopen() and mine:isopen())
        db:close_vm()
        assert(not mine:isopen())
        -- a statement's own iterators reset it at the end and keep its bindings
        local q = db:prepare("SELECT name FROM p WHERE id = ?")
        q:bind_values(2)
        for i = 1, 2 do
          local seen = {}
          for name in q:urows() do seen[#seen + 1] = name end
          same(seen, {"bob"})
        end
        for r in q:nrows() do assert(r.name == "bob") end
        assert(q:finalize() == sqlite3.OK)
        db:close()
    )lua");
}

// The callback receives values as text, so 2.5 arrives as "2.5", and a NULL is simply absent. The
// same values table is passed for each row, even across the two SELECTs, so a script that wants to
// keep a row must copy its fields, as calls does here. The entry for 'again' has nil as its second
// value because that result has one column.
TEST(LuaSqlite3, ExecCallbackReturnsZeroToContinue) {
    ScriptState s;
    // An error raised in the callback ends the run with ABORT and does not reach the caller of
    // exec. The row count is still 2 afterwards, which proves that the INSERT following each
    // aborted SELECT was never run. Closing the database inside the callback is allowed, but exec
    // then answers ABORT even though the callback returned 0.
    EXPECT_SCRIPT(s, R"lua(
        local db = sqlite3.open_memory()
        assert(db:execute("CREATE TABLE t(a, b); INSERT INTO t VALUES (1, 'x'); INSERT INTO t VALUES (2.5, NULL);") == sqlite3.OK)
        local calls, tables = {}, {}
        local rc = db:exec("SELECT a, b FROM t ORDER BY a; SELECT 'again'", function(ud, ncols, values, names)
          assert(ud == "ud")
          calls[#calls + 1] = {ncols, values[1], values[2], names[1]}
          tables[values] = true
          return 0
        end, "ud")
        assert(rc == sqlite3.OK)
        same(calls, {{2, "1", "x", "a"}, {2, "2.5", nil, "a"}, {1, "again", nil, "'again'"}})
        local n = 0
        for _ in pairs(tables) do n = n + 1 end
        assert(n == 1, "the values table is reused")
        -- anything but the number 0 aborts, and the rest of the text is skipped
        for _, result in ipairs{1, "0", false, nil} do
          local count = 0
          assert(db:exec("SELECT a FROM t; INSERT INTO t VALUES (9, 9)", function() count = count + 1; return result end) == sqlite3.ABORT)
          assert(count == 1)
        end
        assert(db:exec("SELECT a FROM t", function() error("boom") end) == sqlite3.ABORT)
        for c in db:urows("SELECT count(*) FROM t") do assert(c == 2) end
        assert(db:exec("SELECT * FROM missing") == sqlite3.ERROR and db:errmsg():find("no such table"))
        fails("bad argument #3", db.exec, db, "SELECT 1", 5)
        -- closing the database from the callback ends the run
        assert(db:exec("SELECT a FROM t", function() db:close(); return 0 end) == sqlite3.ABORT)
        assert(not db:isopen())
    )lua");
}

// A function context is valid only while its callback runs: kept is stored during a call, and
// using it later raises. A number passed to ctx:result is returned as REAL, so twice(2) has type
// real, whereas result_int gives a true integer. Calling kinds() without arguments sets no result,
// and SQLite then yields NULL. A script error raises out of an iterator, but exec and step report
// it as ERROR; it is thrown at level 0 so that errmsg matches exactly, with no source position in
// front.
TEST(LuaSqlite3, UserFunctionsAggregatesAndCollations) {
    ScriptState s;
    // For total, the rows 1, 2 and NULL add up as 1 + 2 + 100 = 103, and the three steps
    // contribute 3 / 10, giving 103.3. With no matching rows the step function never runs, so the
    // final function sees no data and a count of 0 and returns -1. The reverse collation answers 1
    // when a < b, which sorts c, b, a. Under the collation named same all three strings are equal,
    // so DISTINCT counts 1. Unlike an exec callback, a user function may not close its database:
    // close raises and the database stays open.
    EXPECT_SCRIPT(s, R"lua(
        local db = sqlite3.open_memory()
        db:exec("CREATE TABLE n(v); INSERT INTO n VALUES (1); INSERT INTO n VALUES (2); INSERT INTO n VALUES (NULL)")
        local kept
        assert(db:create_function("twice", 1, function(ctx, v)
          assert(ctx:user_data() == "ud")
          kept = ctx
          if v == nil then ctx:result_null() else ctx:result(v * 2) end
        end, "ud") == true)
        for a, b in db:urows("SELECT twice(v), typeof(twice(v)) FROM n WHERE v = 2") do assert(a == 4 and b == "real") end
        for r in db:rows("SELECT twice(NULL)") do assert(r[1] == nil) end
        fails("invalid sqlite context", kept.result, kept, 1)
        assert(tostring(kept) == "sqlite function context (closed)")
        db:create_function("kinds", -1, function(ctx, kind)
          if kind == "int" then ctx:result_int(7)
          elseif kind == "text" then ctx:result_text("t\0t")
          elseif kind == "blob" then ctx:result_blob("\0\1")
          elseif kind == "double" then ctx:result_double(0.5)
          elseif kind == "fail" then ctx:result_error("refused by script")
          elseif kind == "raise" then error("raised in script", 0)
          elseif kind == "agg" then ctx:aggregate_count()
          elseif kind == "bad" then ctx:result({}) end
        end)
        for v, t in db:urows("SELECT kinds('int'), typeof(kinds('int'))") do assert(v == 7 and t == "integer") end
        for v in db:urows("SELECT kinds('text')") do assert(v == "t\0t") end
        for v, t in db:urows("SELECT kinds('blob'), typeof(kinds('blob'))") do assert(v == "\0\1" and t == "blob") end
        for v in db:urows("SELECT kinds('double'), kinds()") do assert(v == 0.5) end
        fails("refused by script", function() for _ in db:urows("SELECT kinds('fail')") do end end)
        fails("raised in script", function() for _ in db:urows("SELECT kinds('raise')") do end end)
        fails("attempt to call aggregate method from scalar function", function() for _ in db:urows("SELECT kinds('agg')") do end end)
        fails("invalid result type", function() for _ in db:urows("SELECT kinds('bad')") do end end)
        assert(db:exec("SELECT kinds('raise')") == sqlite3.ERROR and db:errmsg() == "raised in script")
        local st = db:prepare("SELECT kinds('raise')")
        assert(st:step() == sqlite3.ERROR and st:reset() == sqlite3.ERROR)
        st:finalize()
        fails("bad argument #4", db.create_function, db, "f", 1, "nope")

        -- one context object per aggregate evaluation, carrying the state
        local contexts = {}
        assert(db:create_aggregate("total", 1, function(ctx, v)
          contexts[ctx] = true
          ctx:set_aggregate_data((ctx:get_aggregate_data() or 0) + (v or 100))
        end, function(ctx)
          contexts[ctx] = true
          ctx:result_number((ctx:get_aggregate_data() or -1) + ctx:aggregate_count() / 10)
        end, "agg-ud") == true)
        for v in db:urows("SELECT total(v) FROM n") do assert(v == 103.3, v) end
        local n = 0
        for _ in pairs(contexts) do n = n + 1 end
        assert(n == 1)
        for v in db:urows("SELECT total(v) FROM n WHERE v > 10") do assert(v == -1) end
        db:create_aggregate("bad", 0, function() error("step failed", 0) end, function() end)
        fails("step failed", function() for _ in db:urows("SELECT bad() FROM n") do end end)
        fails("bad argument #5", db.create_aggregate, db, "x", 1, function() end, 3)

        -- collations compare by the script's answer; anything but a number means equal
        assert(db:create_collation("reverse", function(a, b) return a < b and 1 or (a > b and -1 or 0) end) == nil)
        db:exec("CREATE TABLE w(s); INSERT INTO w VALUES ('a'); INSERT INTO w VALUES ('c'); INSERT INTO w VALUES ('b')")
        local order = {}
        for s in db:urows("SELECT s FROM w ORDER BY s COLLATE reverse") do order[#order + 1] = s end
        same(order, {"c", "b", "a"})
        db:create_collation("same", function() return "not a number" end)
        for c in db:urows("SELECT count(DISTINCT s COLLATE same) FROM w") do assert(c == 1) end
        db:create_collation("same", function() error("x") end)
        for c in db:urows("SELECT count(DISTINCT s COLLATE same) FROM w") do assert(c == 1) end
        db:create_collation("reverse", nil)
        fails("no such collation", function() for _ in db:urows("SELECT s FROM w ORDER BY s COLLATE reverse") do end end)
        fails("create_collation: function or nil expected", db.create_collation, db, "c", 5)
        -- closing the database from inside one of its own functions is refused
        db:create_function("closer", 0, function(ctx) db:close() end)
        fails("inside one of its callbacks", function() for _ in db:urows("SELECT closer()") do end end)
        assert(db:isopen())
        db:close()
    )lua");
}

// The hooks are installed after CREATE TABLE, so the counters start from 0. Three autocommit
// statements give 3 commits, and the insert of row 2 makes 4. Row 3 repeats 'x' and gives the
// first rollback. Rolling back to a savepoint does not count as a rollback, and the enclosing
// COMMIT makes 5. The explicit ROLLBACK brings rollbacks to 2, and the refused commit to 3.
TEST(LuaSqlite3, HooksCountEveryChangeCommitAndRollback) {
    ScriptState s;
    // A commit hook that returns nothing or raises lets the commit proceed; a truthy result is
    // needed to stop it. Hooks are removed with nil or with no argument. Later inserts also add to
    // updates, so its length is read again before the final check. The progress handler returns
    // its user data, 0, which Lua treats as true, and the recursive query is long enough for the
    // handler to be called before it ends.
    EXPECT_SCRIPT(s, R"lua(
        local db = sqlite3.open_memory()
        db:exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v UNIQUE)")
        local updates, commits, rollbacks = {}, 0, 0
        assert(db:update_hook(function(ud, op, dbname, tname, rowid)
          updates[#updates + 1] = {ud, op, dbname, tname, rowid}
        end, "U") == nil)
        assert(db:commit_hook(function(ud) commits = commits + 1 end) == nil)
        assert(db:rollback_hook(function(ud) rollbacks = rollbacks + 1 end) == nil)
        db:exec("INSERT INTO t VALUES (1, 'a')")
        db:exec("UPDATE t SET v = 'b' WHERE id = 1")
        db:exec("DELETE FROM t WHERE id = 1")
        same(updates, {{"U", sqlite3.INSERT, "main", "t", 1}, {"U", sqlite3.UPDATE, "main", "t", 1},
                       {"U", sqlite3.DELETE, "main", "t", 1}})
        assert(commits == 3 and rollbacks == 0)
        -- a failing statement in autocommit mode rolls back
        db:exec("INSERT INTO t VALUES (2, 'x')")
        assert(db:exec("INSERT INTO t VALUES (3, 'x')") == sqlite3.CONSTRAINT)
        assert(commits == 4 and rollbacks == 1, commits .. " " .. rollbacks)
        -- savepoints released inside a transaction commit once
        db:exec("BEGIN; SAVEPOINT s1; INSERT INTO t VALUES (4, 'y'); ROLLBACK TO s1; RELEASE s1; COMMIT")
        assert(commits == 5 and rollbacks == 1)
        db:exec("BEGIN; INSERT INTO t VALUES (5, 'z'); ROLLBACK")
        assert(rollbacks == 2)
        -- a truthy commit hook turns the commit into a rollback
        db:commit_hook(function() return true end)
        assert(db:exec("INSERT INTO t VALUES (6, 'w')") == sqlite3.CONSTRAINT)
        assert(rollbacks == 3)
        for c in db:urows("SELECT count(*) FROM t WHERE id = 6") do assert(c == 0) end
        db:commit_hook(function() error("ignored") end)
        assert(db:exec("INSERT INTO t VALUES (6, 'w')") == sqlite3.OK)
        db:commit_hook(nil); db:update_hook(); db:rollback_hook(nil)
        local before = #updates
        db:exec("DELETE FROM t")
        assert(#updates == before)
        fails("bad argument #2", db.update_hook, db, 5)

        -- the progress handler interrupts on a truthy answer (0 is truthy too)
        local calls = 0
        assert(db:progress_handler(1, function(ud) calls = calls + 1; return ud end, 0) == nil)
        assert(db:exec("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000) SELECT count(*) FROM c") == sqlite3.INTERRUPT)
        assert(calls >= 1)
        db:progress_handler(10, function() return false end)
        assert(db:exec("SELECT 1") == sqlite3.OK)
        db:progress_handler(nil)
        -- trace sees the statements as they start
        local traced = {}
        db:trace(function(ud, sql) traced[#traced + 1] = ud .. sql end, "T:")
        db:exec("SELECT 42")
        assert(traced[1] == "T:SELECT 42", traced[1])
        db:trace(nil)
        db:exec("SELECT 43")
        assert(#traced == 1)
        db:close()
    )lua");
}

// Connection a opens first because b asks for READWRITE without the create flag and so needs an
// existing file. The exclusive transaction in a then blocks each write from b until COMMIT.
TEST(LuaSqlite3, BusyHandlerAndTimeoutAcrossConnections) {
    TempDir dir;
    ScriptState s;
    s.SetString("path", dir.File("busy.db"));
    // The busy handler gets the number of earlier calls for the same lock. It returns true for 0
    // and 1 and false for 2, so tries holds {0, 1, 2} and the insert ends in BUSY. A handler that
    // raises also gives up. SQLite keeps one busy handler per connection, so busy_timeout replaces
    // the script's, and tries does not grow. Failing to open returns nil and a code, but a path
    // with a zero byte raises, since it could not be passed whole as a C string.
    EXPECT_SCRIPT(s, R"lua(
        local a = assert(sqlite3.open(path))
        local b = assert(sqlite3.open(path, sqlite3.OPEN_READWRITE))
        a:exec("CREATE TABLE t(v); BEGIN EXCLUSIVE; INSERT INTO t VALUES (1)")
        local tries = {}
        b:busy_handler(function(ud, n) tries[#tries + 1] = n; return n < 2 end, "ud")
        assert(b:exec("INSERT INTO t VALUES (2)") == sqlite3.BUSY)
        same(tries, {0, 1, 2})
        b:busy_handler(function() error("give up") end)
        assert(b:exec("INSERT INTO t VALUES (2)") == sqlite3.BUSY)
        assert(b:busy_timeout(1) == nil)
        assert(b:exec("INSERT INTO t VALUES (2)") == sqlite3.BUSY and #tries == 3)
        a:exec("COMMIT")
        assert(b:exec("INSERT INTO t VALUES (2)") == sqlite3.OK)
        local bad, code = sqlite3.open(path .. "/no/such/dir/x.db")
        assert(bad == nil and code == sqlite3.CANTOPEN)
        fails("zero byte", sqlite3.open, "a\0b")
        local ro = sqlite3.open(path, sqlite3.OPEN_READONLY)
        assert(ro:exec("INSERT INTO t VALUES (3)") == sqlite3.READONLY)
        assert(ro:db_filename("main") == path and ro:db_filename("nope") == nil)
        assert(sqlite3.open_memory():db_filename("main") == "")
        a:close(); b:close(); ro:close()
    )lua");
}

// The 2000 rows of more than 100 bytes each fill many pages, so step(1) leaves the backup
// unfinished with pagecount - 1 pages to go, and step(-1) copies the rest.
TEST(LuaSqlite3, BackupsAndSharedConnections) {
    TempDir dir;
    ScriptState s;
    s.SetString("path", dir.File("copy.db"));
    // Static storage gives a real, stable address that belongs to no connection, which open_ptr
    // must reject.
    static int notAConnection = 0;
    lua_pushlightuserdata(s.L, &notAConnection);
    lua_setglobal(s.L, "bogus_ptr");
    // A refused backup_init returns no values at all, hence the check with select("#"), and leaves
    // its error code on the target connection. The do block drops the last reference to b2, so the
    // collector can finish it and release the target for use. Objects made by open_ptr share one
    // connection: closing twin closes src as well, and the old pointer is refused from then on.
    EXPECT_SCRIPT(s, R"lua(
        local src = sqlite3.open_memory()
        src:exec("CREATE TABLE t(v); BEGIN")
        local ins = src:prepare("INSERT INTO t VALUES (?)")
        for i = 1, 2000 do ins:bind_values(string.rep("x", 100) .. i); ins:step(); ins:reset() end
        ins:finalize()
        src:exec("COMMIT")
        local dst = sqlite3.open(path)
        local bu = assert(sqlite3.backup_init(dst, "main", src, "main"))
        assert(bu:step(1) == sqlite3.OK and bu:pagecount() > 1 and bu:remaining() == bu:pagecount() - 1)
        assert(bu:step(-1) == sqlite3.DONE and bu:remaining() == 0)
        assert(bu:finish() == sqlite3.OK)
        fails("attempt to use closed sqlite database backup", bu.step, bu, 1)
        for c in dst:urows("SELECT count(*) FROM t") do assert(c == 2000) end
        -- the same connection on both sides is refused, with the reason on the target
        assert(select("#", sqlite3.backup_init(src, "main", src, "main")) == 0)
        assert(src:errcode() == sqlite3.ERROR)
        -- an unfinished backup is finished by the collector
        local other = sqlite3.open_memory()
        do local b2 = sqlite3.backup_init(other, "main", src, "main"); b2:step(1) end
        collectgarbage(); collectgarbage()
        assert(other:exec("SELECT 1") == sqlite3.OK)

        -- a second object on the same connection; closing either closes both
        local ptr = src:get_ptr()
        assert(type(ptr) == "userdata")
        local twin = sqlite3.open_ptr(ptr)
        for c in twin:urows("SELECT count(*) FROM t") do assert(c == 2000) end
        fails("bad argument #1", sqlite3.open_ptr, "x")
        fails("not a valid SQLite3 pointer", sqlite3.open_ptr, bogus_ptr)
        twin:close()
        assert(not src:isopen())
        fails("not a valid SQLite3 pointer", sqlite3.open_ptr, ptr)
        dst:close(); other:close()
    )lua");
}

// The first block drops its only reference to db, yet st can still step, so a statement must keep
// its database alive. Clearing st lets both be collected before the file is opened again. The new
// row gets rowid 2 because 'kept' is already stored as row 1.
TEST(LuaSqlite3, StatementsKeepTheirDatabaseAliveAndLargeValuesRoundTrip) {
    TempDir dir;
    ScriptState s;
    s.SetString("path", dir.File("life.db"));
    // The repeated string is 15 bytes long and is used 851968 times, making a blob of 12779520
    // bytes with embedded zeros. Closing the database also finalizes open statements, whether from
    // prepare or from rows. SQLite holds the temporary directory in one process-wide variable, so
    // the script sets it back to nil for whatever runs next. The keep_ names are globals on
    // purpose: they stay reachable until the state closes, which then has to clean up a database,
    // a live statement and a registered function together.
    EXPECT_SCRIPT(s, R"lua(
        local st
        do
          local db = sqlite3.open(path)
          db:exec("CREATE TABLE t(b BLOB); INSERT INTO t VALUES ('kept')")
          st = db:prepare("SELECT b FROM t")
        end
        collectgarbage(); collectgarbage()
        assert(st:step() == sqlite3.ROW and st:get_value(0) == "kept")
        st = nil
        collectgarbage(); collectgarbage()
        local db = sqlite3.open(path)
        local big = string.rep("\0\1\2\3abcdefghijk", 13 * 1024 * 1024 / 16)
        local ins = db:prepare("INSERT INTO t VALUES (?)")
        assert(ins:bind_blob(1, big) == sqlite3.OK and ins:step() == sqlite3.DONE)
        assert(ins:last_insert_rowid() == 2 and db:last_insert_rowid() == 2 and db:changes() == 1)
        ins:finalize()
        for b in db:urows("SELECT b FROM t WHERE rowid = 2") do assert(b == big) end
        -- closing finalizes what the database still has open
        local live = db:prepare("SELECT 1")
        local _, loop = db:rows("SELECT 1")
        assert(db:close() == sqlite3.OK)
        assert(not live:isopen() and not loop:isopen())
        fails("attempt to use closed sqlite virtual machine", live.step, live)
        fails("attempt to use closed sqlite database", db.prepare, db, "SELECT 1")
        -- the temporary directory setting answers the previous value
        local prev = sqlite3.temp_directory()
        assert(sqlite3.temp_directory(path .. ".tmp") == prev)
        assert(sqlite3.temp_directory(nil) == path .. ".tmp")
        assert(sqlite3.temp_directory() == nil)
        -- left open for the state's close
        keep_db = sqlite3.open(path)
        keep_stmt = keep_db:prepare("SELECT b FROM t")
        keep_fn = keep_db:create_function("f", 0, function() end)
    )lua");
}

}  // namespace
}  // namespace kez::test
