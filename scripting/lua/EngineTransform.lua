-- The transform's vector and rotation properties on the script side: the
-- host hands plain numbers across and the value table is made here, which
-- costs far less than building or reading it through the C interface. `P`
-- holds the host's accessors: P.position(t) -> x, y, z and
-- P.position(t, x, y, z), and likewise for the others.

local P = ...
local setmetatable, type = setmetatable, type
local Vector3, Quaternion = Vector3, Quaternion
local get, set = {}, {}

local function vector(name, writable)
    local native = P[name]
    get[name] = function(t)
        local x, y, z = native(t)
        return setmetatable({ x = x, y = y, z = z }, Vector3)
    end
    if not writable then return end
    set[name] = function(t, v)
        if type(v) == "table" then return native(t, v.x or 0, v.y or 0, v.z or 0) end
        return native(t, false, false, false) -- not a vector: the host reports the arguments
    end
end

local function rotation(name)
    local native = P[name]
    get[name] = function(t)
        local x, y, z, w = native(t)
        return setmetatable({ x = x, y = y, z = z, w = w }, Quaternion)
    end
    set[name] = function(t, q)
        if type(q) == "table" then return native(t, q.x or 0, q.y or 0, q.z or 0, q.w or 0) end
        return native(t, false, false, false, false)
    end
end

for _, name in ipairs({ "position", "localPosition", "eulerAngles", "localEulerAngles", "localScale" }) do
    vector(name, true)
end
for _, name in ipairs({ "lossyScale", "right", "up", "forward" }) do vector(name, false) end
rotation("rotation")
rotation("localRotation")

return get, set
