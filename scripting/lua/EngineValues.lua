-- The engine's value types on the script side: each value is a plain table
-- whose metatable is its class table, so that creating, reading and passing
-- one costs no more than a table. The host converts them at the boundary.
-- Arithmetic and the cheap operations run here; the ones whose results must
-- match the host's math exactly (rotations, angles, projections) call the
-- natives handed in by the host.
--
-- Values are copied whenever they cross the boundary or are read from a
-- static (Vector3.zero is a new table on every read); the in-place methods
-- (Set, Normalize) change the table they are called on and return it.

local N = ...
local NV3, NQ, NB, NP = N.Vector3, N.Quaternion, N.Bounds, N.Plane
local setmetatable, getmetatable, rawget, type = setmetatable, getmetatable, rawget, type
local sqrt, min, max, format = math.sqrt, math.min, math.max, string.format

-- A class table that is also the metatable of its values: fields live in the
-- value, methods in the class, read-only properties in `get`, and statics in
-- `statics` (each read makes a new value). Calling the class makes a value.
local function class(new, get, statics)
    local C = { New = new }
    C.__index = function(t, k)
        local v = rawget(C, k)
        if v == nil then
            local g = get[k]
            if g ~= nil then return g(t) end
        end
        return v
    end
    setmetatable(C, {
        __call = function(_, ...) return new(...) end,
        __index = function(_, k)
            local s = statics[k]
            if s ~= nil then return s() end
        end,
    })
    return C
end

local function clamp01(t)
    if t < 0 then return 0 elseif t > 1 then return 1 end
    return t
end

-- Squared distance below which two vectors are equal, as the engine compares them.
local kEqualSqr = 9.99999944e-11

------------------------------------------------------------------ Vector2

local V2get, V2static = {}, {}
local Vector2
local function V2(x, y) return setmetatable({ x = x or 0, y = y or 0 }, Vector2) end
Vector2 = class(V2, V2get, V2static)

V2static.zero = function() return V2(0, 0) end
V2static.one = function() return V2(1, 1) end
V2static.up = function() return V2(0, 1) end
V2static.down = function() return V2(0, -1) end
V2static.left = function() return V2(-1, 0) end
V2static.right = function() return V2(1, 0) end

function Vector2:Set(x, y)
    self.x, self.y = x or 0, y or 0
    return self
end
function Vector2:Clone() return V2(self.x, self.y) end
function Vector2.Dot(a, b) return a.x * b.x + a.y * b.y end
function Vector2.SqrMagnitude(v) return v.x * v.x + v.y * v.y end
function Vector2.Magnitude(v) return sqrt(v.x * v.x + v.y * v.y) end
function Vector2.Distance(a, b)
    local dx, dy = a.x - b.x, a.y - b.y
    return sqrt(dx * dx + dy * dy)
end
function Vector2.Lerp(a, b, t)
    t = clamp01(t)
    return V2(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t)
end
function Vector2.Normalize(v)
    local m = sqrt(v.x * v.x + v.y * v.y)
    if m > 1e-5 then v.x, v.y = v.x / m, v.y / m else v.x, v.y = 0, 0 end
    return v
end
V2get.sqrMagnitude = Vector2.SqrMagnitude
V2get.magnitude = Vector2.Magnitude
V2get.normalized = function(v) return Vector2.Normalize(V2(v.x, v.y)) end

Vector2.__add = function(a, b) return setmetatable({ x = a.x + b.x, y = a.y + b.y }, Vector2) end
Vector2.__sub = function(a, b) return setmetatable({ x = a.x - b.x, y = a.y - b.y }, Vector2) end
Vector2.__unm = function(a) return setmetatable({ x = -a.x, y = -a.y }, Vector2) end
Vector2.__mul = function(a, b)
    if type(b) == "number" then return setmetatable({ x = a.x * b, y = a.y * b }, Vector2) end
    return setmetatable({ x = b.x * a, y = b.y * a }, Vector2)
end
Vector2.__div = function(a, s) return setmetatable({ x = a.x / s, y = a.y / s }, Vector2) end
Vector2.__eq = function(a, b)
    local dx, dy = a.x - b.x, a.y - b.y
    return dx * dx + dy * dy < kEqualSqr
end
Vector2.__tostring = function(v) return format("(%.1f, %.1f)", v.x, v.y) end

------------------------------------------------------------------ Vector3

local V3get, V3static = {}, {}
local Vector3
local function V3(x, y, z) return setmetatable({ x = x or 0, y = y or 0, z = z or 0 }, Vector3) end
Vector3 = class(V3, V3get, V3static)

V3static.zero = function() return V3(0, 0, 0) end
V3static.one = function() return V3(1, 1, 1) end
V3static.up = function() return V3(0, 1, 0) end
V3static.down = function() return V3(0, -1, 0) end
V3static.right = function() return V3(1, 0, 0) end
V3static.left = function() return V3(-1, 0, 0) end
V3static.forward = function() return V3(0, 0, 1) end
V3static.back = function() return V3(0, 0, -1) end

function Vector3:Set(x, y, z)
    self.x, self.y, self.z = x or 0, y or 0, z or 0
    return self
end
function Vector3:Clone() return V3(self.x, self.y, self.z) end
function Vector3.Dot(a, b) return a.x * b.x + a.y * b.y + a.z * b.z end
function Vector3.Cross(a, b)
    return V3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x)
end
function Vector3.Scale(a, b) return V3(a.x * b.x, a.y * b.y, a.z * b.z) end
function Vector3.SqrMagnitude(v) return v.x * v.x + v.y * v.y + v.z * v.z end
function Vector3.Magnitude(v) return sqrt(v.x * v.x + v.y * v.y + v.z * v.z) end
function Vector3.Distance(a, b)
    local dx, dy, dz = a.x - b.x, a.y - b.y, a.z - b.z
    return sqrt(dx * dx + dy * dy + dz * dz)
end
function Vector3.LerpUnclamped(a, b, t)
    return V3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t)
end
function Vector3.Lerp(a, b, t) return Vector3.LerpUnclamped(a, b, clamp01(t)) end
function Vector3.Min(a, b) return V3(min(a.x, b.x), min(a.y, b.y), min(a.z, b.z)) end
function Vector3.Max(a, b) return V3(max(a.x, b.x), max(a.y, b.y), max(a.z, b.z)) end
function Vector3.Normalize(v)
    local x, y, z = v.x, v.y, v.z
    local m = sqrt(x * x + y * y + z * z)
    if m > 1e-5 then v.x, v.y, v.z = x / m, y / m, z / m else v.x, v.y, v.z = 0, 0, 0 end
    return v
end
Vector3.Angle = NV3.Angle
Vector3.Project = NV3.Project
Vector3.ProjectOnPlane = NV3.ProjectOnPlane
Vector3.MoveTowards = NV3.MoveTowards
V3get.sqrMagnitude = Vector3.SqrMagnitude
V3get.magnitude = Vector3.Magnitude
V3get.normalized = function(v) return Vector3.Normalize(V3(v.x, v.y, v.z)) end

Vector3.__add = function(a, b) return setmetatable({ x = a.x + b.x, y = a.y + b.y, z = a.z + b.z }, Vector3) end
Vector3.__sub = function(a, b) return setmetatable({ x = a.x - b.x, y = a.y - b.y, z = a.z - b.z }, Vector3) end
Vector3.__unm = function(a) return setmetatable({ x = -a.x, y = -a.y, z = -a.z }, Vector3) end
Vector3.__mul = function(a, b)
    if type(b) == "number" then return setmetatable({ x = a.x * b, y = a.y * b, z = a.z * b }, Vector3) end
    return setmetatable({ x = b.x * a, y = b.y * a, z = b.z * a }, Vector3)
end
Vector3.__div = function(a, s) return setmetatable({ x = a.x / s, y = a.y / s, z = a.z / s }, Vector3) end
Vector3.__eq = function(a, b)
    local dx, dy, dz = a.x - b.x, a.y - b.y, a.z - b.z
    return dx * dx + dy * dy + dz * dz < kEqualSqr
end
Vector3.__tostring = function(v) return format("(%.1f, %.1f, %.1f)", v.x, v.y, v.z) end

------------------------------------------------------------------ Vector4

local V4get, V4static = {}, {}
local Vector4
local function V4(x, y, z, w) return setmetatable({ x = x or 0, y = y or 0, z = z or 0, w = w or 0 }, Vector4) end
Vector4 = class(V4, V4get, V4static)

V4static.zero = function() return V4(0, 0, 0, 0) end
V4static.one = function() return V4(1, 1, 1, 1) end

function Vector4:Set(x, y, z, w)
    self.x, self.y, self.z, self.w = x or 0, y or 0, z or 0, w or 0
    return self
end
function Vector4:Clone() return V4(self.x, self.y, self.z, self.w) end
function Vector4.Dot(a, b) return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w end
function Vector4.SqrMagnitude(v) return Vector4.Dot(v, v) end
function Vector4.Magnitude(v) return sqrt(Vector4.Dot(v, v)) end
function Vector4.Lerp(a, b, t)
    t = clamp01(t)
    return V4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t)
end
V4get.sqrMagnitude = Vector4.SqrMagnitude
V4get.magnitude = Vector4.Magnitude

Vector4.__add = function(a, b) return V4(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w) end
Vector4.__sub = function(a, b) return V4(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w) end
Vector4.__mul = function(a, b)
    if type(b) == "number" then return V4(a.x * b, a.y * b, a.z * b, a.w * b) end
    return V4(b.x * a, b.y * a, b.z * a, b.w * a)
end
Vector4.__eq = function(a, b)
    local dx, dy, dz, dw = a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w
    return dx * dx + dy * dy + dz * dz + dw * dw < kEqualSqr
end
Vector4.__tostring = function(v) return format("(%.1f, %.1f, %.1f, %.1f)", v.x, v.y, v.z, v.w) end

------------------------------------------------------------------ Quaternion

local Qget, Qstatic = {}, {}
local Quaternion
local function Q(x, y, z, w) return setmetatable({ x = x or 0, y = y or 0, z = z or 0, w = w or 1 }, Quaternion) end
Quaternion = class(Q, Qget, Qstatic)

Qstatic.identity = function() return Q(0, 0, 0, 1) end

function Quaternion:Set(x, y, z, w)
    self.x, self.y, self.z, self.w = x or 0, y or 0, z or 0, w or 1
    return self
end
function Quaternion:Clone() return Q(self.x, self.y, self.z, self.w) end
function Quaternion.Dot(a, b) return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w end
function Quaternion.Inverse(q) return Q(-q.x, -q.y, -q.z, q.w) end
Quaternion.Euler = NQ.Euler
Quaternion.AngleAxis = NQ.AngleAxis
Quaternion.LookRotation = NQ.LookRotation
Quaternion.FromToRotation = NQ.FromToRotation
Quaternion.Angle = NQ.Angle
Quaternion.Slerp = NQ.Slerp
Quaternion.SlerpUnclamped = NQ.SlerpUnclamped
Quaternion.Lerp = NQ.Lerp
Quaternion.RotateTowards = NQ.RotateTowards
local normalizedQ = NQ.normalized
function Quaternion.Normalize(q)
    local n = normalizedQ(q)
    q.x, q.y, q.z, q.w = n.x, n.y, n.z, n.w
    return q
end
Qget.normalized = normalizedQ
Qget.eulerAngles = NQ.eulerAngles

-- q * q is the combined rotation; q * v rotates the vector.
Quaternion.__mul = function(a, b)
    if getmetatable(b) == Quaternion then
        local ax, ay, az, aw, bx, by, bz, bw = a.x, a.y, a.z, a.w, b.x, b.y, b.z, b.w
        return setmetatable({ x = aw * bx + ax * bw + ay * bz - az * by, y = aw * by + ay * bw + az * bx - ax * bz,
                              z = aw * bz + az * bw + ax * by - ay * bx, w = aw * bw - ax * bx - ay * by - az * bz },
                            Quaternion)
    end
    local x2, y2, z2 = a.x * 2, a.y * 2, a.z * 2
    local xx, yy, zz, xy, xz, yz = a.x * x2, a.y * y2, a.z * z2, a.x * y2, a.x * z2, a.y * z2
    local wx, wy, wz = a.w * x2, a.w * y2, a.w * z2
    local vx, vy, vz = b.x, b.y, b.z
    return setmetatable({ x = (1 - (yy + zz)) * vx + (xy - wz) * vy + (xz + wy) * vz,
                          y = (xy + wz) * vx + (1 - (xx + zz)) * vy + (yz - wx) * vz,
                          z = (xz - wy) * vx + (yz + wx) * vy + (1 - (xx + yy)) * vz }, Vector3)
end
-- Equal when they describe the same rotation (within float error).
Quaternion.__eq = function(a, b) return Quaternion.Dot(a, b) > 0.999999 end
Quaternion.__tostring = function(q) return format("(%.5f, %.5f, %.5f, %.5f)", q.x, q.y, q.z, q.w) end

------------------------------------------------------------------ Color

local Cget, Cstatic = {}, {}
local Color
local function C(r, g, b, a) return setmetatable({ r = r or 0, g = g or 0, b = b or 0, a = a or 1 }, Color) end
Color = class(C, Cget, Cstatic)

Cstatic.white = function() return C(1, 1, 1, 1) end
Cstatic.black = function() return C(0, 0, 0, 1) end
Cstatic.red = function() return C(1, 0, 0, 1) end
Cstatic.green = function() return C(0, 1, 0, 1) end
Cstatic.blue = function() return C(0, 0, 1, 1) end
Cstatic.clear = function() return C(0, 0, 0, 0) end
Cstatic.gray = function() return C(0.5, 0.5, 0.5, 1) end
Cstatic.yellow = function() return C(1, 0.921568632, 0.0156862754, 1) end

function Color:Clone() return C(self.r, self.g, self.b, self.a) end
function Color.Lerp(x, y, t)
    t = clamp01(t)
    return C(x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t)
end
Color.__add = function(x, y) return C(x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a) end
Color.__mul = function(x, y)
    if type(y) == "number" then return C(x.r * y, x.g * y, x.b * y, x.a * y) end
    if type(x) == "number" then return C(y.r * x, y.g * x, y.b * x, y.a * x) end
    return C(x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a)
end
Color.__eq = function(x, y)
    local dr, dg, db, da = x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a
    return dr * dr + dg * dg + db * db + da * da < kEqualSqr
end
Color.__tostring = function(c) return format("RGBA(%.3f, %.3f, %.3f, %.3f)", c.r, c.g, c.b, c.a) end

------------------------------------------------------------------ Rect

local Rget, Rstatic = {}, {}
local Rect
local function R(x, y, w, h) return setmetatable({ x = x or 0, y = y or 0, width = w or 0, height = h or 0 }, Rect) end
Rect = class(R, Rget, Rstatic)

Rstatic.zero = function() return R(0, 0, 0, 0) end

function Rect.MinMaxRect(xmin, ymin, xmax, ymax) return R(xmin, ymin, xmax - xmin, ymax - ymin) end
function Rect:Clone() return R(self.x, self.y, self.width, self.height) end
Rget.xMin = function(r) return r.x end
Rget.yMin = function(r) return r.y end
Rget.xMax = function(r) return r.x + r.width end
Rget.yMax = function(r) return r.y + r.height end
Rget.position = function(r) return V2(r.x, r.y) end
Rget.size = function(r) return V2(r.width, r.height) end
Rget.center = function(r) return V2(r.x + r.width * 0.5, r.y + r.height * 0.5) end
-- Takes a Vector2 or a Vector3 (its z is ignored).
function Rect:Contains(p)
    return p.x >= self.x and p.x < self.x + self.width and p.y >= self.y and p.y < self.y + self.height
end
function Rect:Overlaps(o)
    return o.x + o.width > self.x and o.x < self.x + self.width and o.y + o.height > self.y
        and o.y < self.y + self.height
end
Rect.__eq = function(a, b) return a.x == b.x and a.y == b.y and a.width == b.width and a.height == b.height end
Rect.__tostring = function(r)
    return format("(x:%.2f, y:%.2f, width:%.2f, height:%.2f)", r.x, r.y, r.width, r.height)
end

------------------------------------------------------------------ Bounds

local Bget, Bstatic = {}, {}
local Bounds
-- Bounds(center, size): the extents are half the size.
local function B(center, size)
    center, size = center or V3(), size or V3()
    return setmetatable({ center = V3(center.x, center.y, center.z),
                          extents = V3(size.x * 0.5, size.y * 0.5, size.z * 0.5) }, Bounds)
end
Bounds = class(B, Bget, Bstatic)

function Bounds:Clone() return B(self.center, self.extents * 2) end
Bget.size = function(b) return b.extents * 2 end
Bget.min = function(b) return b.center - b.extents end
Bget.max = function(b) return b.center + b.extents end
function Bounds:SetMinMax(lo, hi)
    local e = (hi - lo) * 0.5
    self.extents = e
    self.center = lo + e
end
-- Grows to hold a point or another box.
function Bounds:Encapsulate(p)
    if getmetatable(p) == Bounds then
        self:Encapsulate(p.center - p.extents)
        self:Encapsulate(p.center + p.extents)
        return
    end
    self:SetMinMax(Vector3.Min(self.center - self.extents, p), Vector3.Max(self.center + self.extents, p))
end
function Bounds:Expand(amount)
    local h = amount * 0.5
    local e = self.extents
    self.extents = V3(e.x + h, e.y + h, e.z + h)
end
function Bounds:Contains(p)
    local c, e = self.center, self.extents
    return p.x >= c.x - e.x and p.x <= c.x + e.x and p.y >= c.y - e.y and p.y <= c.y + e.y
        and p.z >= c.z - e.z and p.z <= c.z + e.z
end
function Bounds:Intersects(o)
    local a0, a1, b0, b1 = self.center - self.extents, self.center + self.extents, o.center - o.extents,
        o.center + o.extents
    return a0.x <= b1.x and a1.x >= b0.x and a0.y <= b1.y and a1.y >= b0.y and a0.z <= b1.z and a1.z >= b0.z
end
function Bounds:ClosestPoint(p)
    return Vector3.Max(self.center - self.extents, Vector3.Min(self.center + self.extents, p))
end
function Bounds:SqrDistance(p) return (self:ClosestPoint(p) - p).sqrMagnitude end
-- Returns whether the ray hits the box, and the distance along it.
Bounds.IntersectRay = NB.IntersectRay
Bounds.__eq = function(a, b) return a.center == b.center and a.extents == b.extents end
Bounds.__tostring = function(b)
    return format("Center: %s, Extents: %s", tostring(b.center), tostring(b.extents))
end

------------------------------------------------------------------ Ray

local Rayget, Raystatic = {}, {}
local Ray
-- Ray(origin, direction): the direction is normalised.
local function Rn(origin, direction)
    origin, direction = origin or V3(), direction or V3(0, 0, 1)
    return setmetatable({ origin = V3(origin.x, origin.y, origin.z),
                          direction = Vector3.Normalize(V3(direction.x, direction.y, direction.z)) }, Ray)
end
Ray = class(Rn, Rayget, Raystatic)

function Ray:GetPoint(distance) return self.origin + self.direction * distance end
Ray.__tostring = function(r)
    return format("Origin: %s, Dir: %s", tostring(r.origin), tostring(r.direction))
end

------------------------------------------------------------------ Plane

local Pget, Pstatic = {}, {}
local Plane
-- Plane(normal, distance), Plane(normal, point) or Plane(a, b, c) through
-- three points (clockwise seen from the front).
local function P(a, b, c)
    local normal, distance
    if c ~= nil then
        normal = Vector3.Normalize(Vector3.Cross(b - a, c - a))
        distance = -Vector3.Dot(normal, a)
    else
        a = a or V3(0, 1, 0)
        normal = Vector3.Normalize(V3(a.x, a.y, a.z))
        if type(b) == "table" then distance = -Vector3.Dot(normal, b) else distance = b or 0 end
    end
    return setmetatable({ normal = normal, distance = distance }, Plane)
end
Plane = class(P, Pget, Pstatic)

function Plane:GetDistanceToPoint(p) return Vector3.Dot(self.normal, p) + self.distance end
function Plane:GetSide(p) return self:GetDistanceToPoint(p) > 0 end
function Plane:ClosestPointOnPlane(p) return p - self.normal * self:GetDistanceToPoint(p) end
-- Returns whether the ray hits the plane in front of its origin, and the
-- distance along the ray (negative behind the origin, 0 when parallel).
Plane.Raycast = NP.Raycast
Plane.__tostring = function(p)
    return format("(normal:%s, distance:%.2f)", tostring(p.normal), p.distance)
end

return {
    Vector2 = Vector2, Vector3 = Vector3, Vector4 = Vector4, Quaternion = Quaternion, Color = Color,
    Rect = Rect, Bounds = Bounds, Ray = Ray, Plane = Plane,
}
