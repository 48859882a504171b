#include "tests/platform/lua/modules/ScriptState.h"

#include <filesystem>
#include <random>

namespace kez::test {
namespace {

TEST(LuaSqlite3, BoundValuesStayDataAndRoundTrip) {
    ScriptState s;
    EXPECT_EQ(s.Run(R"lua(
        assert(sqlite3.OK == 0 and sqlite3.ROW == 100 and sqlite3.DONE == 101 and sqlite3.MISUSE == 21)
        assert(type(sqlite3.version()) == "string")
        local db = assert(sqlite3.open_memory())
        assert(db:exec("CREATE TABLE players(id INTEGER PRIMARY KEY, name TEXT, score REAL, blob BLOB)") == sqlite3.OK)
        local evil = "Robert'); DROP TABLE players; --\"quoted\""
        local ins = assert(db:prepare("INSERT INTO players(name, score, blob) VALUES (?, ?, ?)"))
        assert(ins:bind_values(evil, 12.5, "\0\1\255") == sqlite3.OK)
        assert(ins:step() == sqlite3.DONE)
        assert(db:last_insert_rowid() == 1 and db:changes() == 1)
        assert(ins:reset() == sqlite3.OK)
        assert(ins:bind(1, "bob") == sqlite3.OK and ins:bind(2, 7) == sqlite3.OK and ins:bind(3) == sqlite3.OK)
        assert(ins:bind(4, 1) == sqlite3.RANGE)
        assert(ins:step() == sqlite3.DONE)
        ins:finalize()

        local named = assert(db:prepare("INSERT INTO players(name, score) VALUES (:name, $score)"))
        assert(named:bind_names({name = "x'; DELETE FROM players; --", score = 3}) == sqlite3.OK)
        assert(named:step() == sqlite3.DONE)
        assert(named:finalize() == sqlite3.OK)

        local rows = {}
        for row in db:nrows("SELECT id, name, score, blob FROM players ORDER BY id") do rows[#rows + 1] = row end
        same(rows, {
          {id = 1, name = evil, score = 12.5, blob = "\0\1\255"},
          {id = 2, name = "bob", score = 7},
          {id = 3, name = "x'; DELETE FROM players; --", score = 3},
        })
        local n = 0
        for id, name in db:urows("SELECT id, name FROM players ORDER BY id") do n = n + 1; assert(type(name) == "string") end
        assert(n == 3)
        for r in db:rows("SELECT count(*) FROM players") do assert(r[1] == 3) end

        local q = assert(db:prepare("SELECT name FROM players WHERE name = ?"))
        q:bind_values(evil)
        assert(q:step() == sqlite3.ROW)
        same(q:get_values(), {evil})
        same(q:get_named_values(), {name = evil})
        assert(q:get_value(0) == evil and q:get_name(0) == "name")
        assert(q:step() == sqlite3.DONE)
        -- a statement's own iterator resets at the end, so it runs again
        q:reset()
        local seen = 0
        for v in q:urows() do seen = seen + 1 end
        for v in q:urows() do seen = seen + 1 end
        assert(seen == 2)
        q:finalize()
        assert(db:close() == sqlite3.OK)
    )lua"), "");
}

TEST(LuaSqlite3, ExecCallbackAbortsAndErrorsReport) {
    ScriptState s;
    EXPECT_EQ(s.Run(R"lua(
        local db = sqlite3.open_memory()
        assert(db:exec("CREATE TABLE t(a, b); INSERT INTO t VALUES (1, 'x'); INSERT INTO t VALUES (2, NULL);") == sqlite3.OK)
        local calls = {}
        local rc = db:exec("SELECT a, b FROM t ORDER BY a", function(ud, ncols, values, names)
          assert(ud == "ud" and ncols == 2)
          same(names, {"a", "b"})
          calls[#calls + 1] = values
          return 0
        end, "ud")
        assert(rc == sqlite3.OK)
        same(calls, {{"1", "x"}, {"2"}})
        local count = 0
        rc = db:exec("SELECT a FROM t", function() count = count + 1; return 1 end)
        assert(rc == sqlite3.ABORT and count == 1)
        -- a script error in the callback reaches the caller; the database stays usable
        fails("boom", db.exec, db, "SELECT a FROM t", function() error("boom") end)
        assert(db:exec("SELECT * FROM missing") == sqlite3.ERROR)
        assert(db:errmsg():find("no such table", 1, true))
        assert(db:errcode() == sqlite3.ERROR)
        local stmt, code, msg = db:prepare("SELEKT nonsense")
        assert(stmt == nil and code == sqlite3.ERROR and msg:find("syntax error", 1, true))
        fails("no such table", function() for r in db:nrows("SELECT * FROM nowhere") do end end)
        fails("cannot bind a table", function() local st = db:prepare("SELECT ?"); st:bind(1, {}) end)
        fails("incorrect number of parameters", function() db:prepare("SELECT ?, ?"):bind_values(1) end)
        fails("out of range", function() local st = db:prepare("SELECT 1"); st:step(); st:get_value(5) end)
        assert(db:exec("SELECT count(*) FROM t") == sqlite3.OK)
        -- closing the database from its own exec callback stops the run cleanly
        fails("closed inside its exec callback", db.exec, db, "SELECT a FROM t", function() db:close(); return 0 end)
        assert(not db:isopen())
    )lua"), "");
}

TEST(LuaSqlite3, ClosedDatabaseAndFinalizedStatementRaise) {
    ScriptState s;
    EXPECT_EQ(s.Run(R"lua(
        local db = sqlite3.open_memory()
        db:exec("CREATE TABLE t(a)")
        local st = db:prepare("INSERT INTO t VALUES (?)")
        local loop = db:nrows("SELECT a FROM t")
        assert(st:finalize() == sqlite3.OK and not st:isopen())
        fails("finalized sqlite statement", st.step, st)
        fails("finalized sqlite statement", st.bind, st, 1, 2)
        local live = db:prepare("SELECT 1")
        assert(db:close() == sqlite3.OK and not db:isopen())
        assert(db:close() == sqlite3.OK)
        -- closing finalizes what the database still had open
        assert(not live:isopen())
        fails("finalized sqlite statement", live.step, live)
        fails("finalized sqlite statement", loop)
        fails("closed sqlite database", db.exec, db, "SELECT 1")
        fails("closed sqlite database", db.prepare, db, "SELECT 1")
        fails("closed sqlite database", db.errmsg, db)
        fails("closed sqlite database", db.last_insert_rowid, db)
        fails("closed sqlite database", function() for r in db:nrows("SELECT 1") do end end)
        fails("bad argument", db.exec, 42, "SELECT 1")
        assert(tostring(db):find("closed"))
    )lua"), "");
}

TEST(LuaSqlite3, FileDatabasePersistsAndCollectionReleasesHandles) {
    std::mt19937_64 rng(std::random_device{}());
    auto dir = std::filesystem::temp_directory_path() / ("kez-lsqlite3-" + std::to_string(rng()));
    std::filesystem::create_directories(dir);
    std::string path = (dir / "save.db").string();
    {
        ScriptState s;
        s.SetString("path", path);
        EXPECT_EQ(s.Run(R"lua(
            local db = assert(sqlite3.open(path))
            assert(db:exec("CREATE TABLE kv(k TEXT PRIMARY KEY, v)") == sqlite3.OK)
            local st = db:prepare("INSERT INTO kv VALUES (?, ?)")
            st:bind_values("big", 4503599627370496)
            assert(st:step() == sqlite3.DONE)
            -- statements and databases left to the collector are finalized and closed
            st = nil
            for i = 1, 5 do local x = db:prepare("SELECT * FROM kv") end
            for r in db:nrows("SELECT * FROM kv") do break end
            collectgarbage("collect")
            assert(db:close() == sqlite3.OK)
            local again = sqlite3.open(path)
            local leftover = again:prepare("SELECT v FROM kv")
            again = nil
            collectgarbage("collect")
            -- a database left open with a live statement, released at state close
            keep_db = sqlite3.open(path)
            keep_stmt = keep_db:prepare("SELECT v FROM kv")
        )lua"), "");
        (void)s;
    }
    {
        ScriptState s;
        s.SetString("path", path);
        EXPECT_EQ(s.Run(R"lua(
            local db = sqlite3.open(path)
            for v in db:urows("SELECT v FROM kv WHERE k = 'big'") do assert(v == 4503599627370496) end
            local bad, code = sqlite3.open(path .. "/no/such/dir/x.db")
            assert(bad == nil and code == sqlite3.CANTOPEN)
            fails("zero byte", sqlite3.open, "a\0b")
            db:close()
        )lua"), "");
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kez::test
