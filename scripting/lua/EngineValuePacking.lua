-- How the host makes and reads the engine's value types: for each type a
-- factory that, given the type's layout table in a state ([1] holds the
-- type's metatable once the types are bound), returns a packer (numbers ->
-- a new value) and an unpacker (a value -> its numbers). A call into these
-- costs the host less than building or reading the table field by field
-- through the C interface. Reading uses rawget only, so that no script code
-- runs inside a conversion; a missing field reads as nil (0 on the host).

local setmetatable, rawget, type = setmetatable, rawget, type
local none = {}

local function xy(layout)
    return function(x, y) return setmetatable({ x = x, y = y }, layout[1]) end,
        function(v) return rawget(v, "x"), rawget(v, "y") end
end

local function xyz(layout)
    return function(x, y, z) return setmetatable({ x = x, y = y, z = z }, layout[1]) end,
        function(v) return rawget(v, "x"), rawget(v, "y"), rawget(v, "z") end
end

local function xyzw(layout)
    return function(x, y, z, w) return setmetatable({ x = x, y = y, z = z, w = w }, layout[1]) end,
        function(v) return rawget(v, "x"), rawget(v, "y"), rawget(v, "z"), rawget(v, "w") end
end

local function vector(t)
    if type(t) ~= "table" then return none end
    return t
end

-- Two Vector3 fields (Bounds, Ray); `v3` is the Vector3 layout.
local function twoVectors(a, b)
    return function(layout, v3)
        return function(ax, ay, az, bx, by, bz)
            local m = v3[1]
            return setmetatable({ [a] = setmetatable({ x = ax, y = ay, z = az }, m),
                                  [b] = setmetatable({ x = bx, y = by, z = bz }, m) }, layout[1])
        end, function(v)
            local p, q = vector(rawget(v, a)), vector(rawget(v, b))
            return rawget(p, "x"), rawget(p, "y"), rawget(p, "z"), rawget(q, "x"), rawget(q, "y"), rawget(q, "z")
        end
    end
end

return {
    Vector2 = xy,
    Vector3 = xyz,
    Vector4 = xyzw,
    Quaternion = xyzw,
    Color = function(layout)
        return function(r, g, b, a) return setmetatable({ r = r, g = g, b = b, a = a }, layout[1]) end,
            function(c) return rawget(c, "r"), rawget(c, "g"), rawget(c, "b"), rawget(c, "a") end
    end,
    Rect = function(layout)
        return function(x, y, w, h) return setmetatable({ x = x, y = y, width = w, height = h }, layout[1]) end,
            function(r) return rawget(r, "x"), rawget(r, "y"), rawget(r, "width"), rawget(r, "height") end
    end,
    Bounds = twoVectors("center", "extents"),
    Ray = twoVectors("origin", "direction"),
    Plane = function(layout, v3)
        return function(x, y, z, d)
            return setmetatable({ normal = setmetatable({ x = x, y = y, z = z }, v3[1]), distance = d }, layout[1])
        end, function(p)
            local n = vector(rawget(p, "normal"))
            return rawget(n, "x"), rawget(n, "y"), rawget(n, "z"), rawget(p, "distance")
        end
    end,
}
