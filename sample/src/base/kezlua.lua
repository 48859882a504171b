-- Base script of the Lua binding layer: event tables, the three beat tables
-- the host's looper fires, and the coroutine wait helpers whose waits run on a
-- host component. Run once per state, before the game's own scripts.

local KEZLua = KEZLua
local setmetatable, rawequal, tostring, xpcall = setmetatable, rawequal, tostring, xpcall
local traceback = debug.traceback

-- Keeps the traceback of a failing handler; the report is made after xpcall
-- returned, outside the error handler.
local function catch(msg)
    local tb = traceback("", 2)
    if tb:sub(1, 1) == "\n" then tb = tb:sub(2) end
    return { msg = msg, tb = tb }
end

local function report(err)
    if type(err) == "table" and err.tb then
        KEZLua.Report(tostring(err.msg), err.tb)
    else
        KEZLua.Report(tostring(err), "")
    end
end

-- An event: handlers added with Add(fn [, self]) run in the order they were
-- added, with the arguments the event is fired with (self first when given).
-- A handler added while the event fires runs from the next firing on; one
-- removed while it fires is not called any more. An error in one handler is
-- reported and the others still run.
local Event = {}
Event.__index = Event

function Event.New(name)
    return setmetatable({ name = name, list = {}, firing = 0, dirty = false }, Event)
end

function Event:Add(fn, obj)
    if fn == nil then return end
    local list = self.list
    list[#list + 1] = { fn = fn, obj = obj }
end

function Event:Remove(fn, obj)
    local list = self.list
    for i = 1, #list do
        local h = list[i]
        if not h.removed and rawequal(h.fn, fn) and rawequal(h.obj, obj) then
            h.removed = true
            if self.firing > 0 then
                self.dirty = true
            else
                table.remove(list, i)
            end
            return true
        end
    end
    return false
end

function Event:Count()
    local n = 0
    for _, h in ipairs(self.list) do
        if not h.removed then n = n + 1 end
    end
    return n
end

function Event:Clear()
    for _, h in ipairs(self.list) do h.removed = true end
    if self.firing > 0 then self.dirty = true else self.list = {} end
end

local function compact(self)
    local kept = {}
    for _, h in ipairs(self.list) do
        if not h.removed then kept[#kept + 1] = h end
    end
    self.list = kept
    self.dirty = false
end

function Event:__call(...)
    local list = self.list
    local n = #list
    self.firing = self.firing + 1
    for i = 1, n do
        local h = list[i]
        if not h.removed then
            local ok, err
            if h.obj ~= nil then
                ok, err = xpcall(h.fn, catch, h.obj, ...)
            else
                ok, err = xpcall(h.fn, catch, ...)
            end
            if not ok then report(err) end
        end
    end
    self.firing = self.firing - 1
    if self.firing == 0 and self.dirty then compact(self) end
end

KEZLua.Event = Event

-- Fired by the host: UpdateBeat(deltaTime, unscaledDeltaTime) every frame,
-- LateUpdateBeat() late in the frame, FixedUpdateBeat(fixedDeltaTime) at
-- every fixed step.
UpdateBeat = Event.New("Update")
LateUpdateBeat = Event.New("LateUpdate")
FixedUpdateBeat = Event.New("FixedUpdate")

-- Coroutine waits. They run on the host's component; a wait whose state was
-- disposed never resumes.
local Wait, StopWait = KEZLua.Wait, KEZLua.StopWait
local create, resume, yield = coroutine.create, coroutine.resume, coroutine.yield

-- Starts f as a coroutine and runs its first part at once.
function coroutine.start(f, ...)
    local co = create(f)
    local ok, err = resume(co, ...)
    if not ok then KEZLua.Report(tostring(err), traceback(co)) end
    return co
end

-- Seconds of scaled game time.
function coroutine.wait(seconds)
    if Wait(0, seconds) then return yield() end
end

-- Seconds of real time.
function coroutine.waitrealtime(seconds)
    if Wait(4, seconds) then return yield() end
end

-- A number of frames (1 when not given).
function coroutine.step(frames)
    if Wait(1, frames or 1) then return yield() end
end

function coroutine.waitforendofframe()
    if Wait(2) then return yield() end
end

function coroutine.waitforfixedupdate()
    if Wait(3) then return yield() end
end

-- Cancels the pending wait of a coroutine; it will not be resumed by it.
function coroutine.stop(co)
    StopWait(co)
end

return true
