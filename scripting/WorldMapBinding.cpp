/*
 * Exposes the world map's camera, level-of-detail classes, object tags, line mesh builders and
 * path search to Lua. RegisterWorldMap runs one helper for each group, and the group that binds
 * LodBase comes first because later classes name it as their base. Most bindings tie a script name
 * directly to a C++ member. The line builders go through lambdas that turn nil into empty arrays
 * or an error and return changed arrays as extra results. The path search works on the Lua stack
 * by hand: it reads the grid, runs the search and copies the path into a table kept with the
 * search object.
 */
#include "scripting/WorldMapBinding.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/lua/Lua.h"
#include "platform/render/Camera.h"
#include "scripting/EngineValues.h"
#include "scripting/SpringManagerBinding.h"
#include "worldmap/Astar.h"
#include "worldmap/CSWorldCamera.h"
#include "worldmap/LinePolygon.h"
#include "worldmap/LodManager.h"
#include "worldmap/LodMarchLine.h"
#include "worldmap/LodScaleManager.h"
#include "worldmap/MapObjectTags.h"
#include "worldmap/VornGameAimLine.h"
#include "worldmap/WorldCameraImpl.h"

namespace kez {

namespace {

using engine::LuaClass;

// LodBase is registered here before the classes that inherit from it, LodScaleManager below and
// LodMarchLine in BindRibbons.
void BindLevelOfDetail(engine::LuaState& state) {
    using W = WorldCameraImpl;
    LuaClass<W>(state, "WorldCameraImpl")
        .Constructors<W()>()
        .Static("GetInstance", [] { return W::GetInstance(); })
        .Method("init", &W::init)
        .Static("GetPreviousLodDistance", &W::GetPreviousLodDistance)
        .Static("GetCameraDist", &W::GetCameraDist)
        .Static("GetLodDistance", &W::GetLodDistance)
        .Static("GetCameraFov", &W::GetCameraFov)
        .Static("SetCameraViewDist", &W::SetCameraViewDist)
        .Method("GetCSWorldCamera", &W::GetCSWorldCamera)
        .Method("GetCamera", &W::GetCamera)
        .Method("getCurrentCameraDist", &W::getCurrentCameraDist)
        .Method("getCurrentCameraDxf", &W::getCurrentCameraDxf)
        .Method("getCurrentCameraFov", &W::getCurrentCameraFov)
        .StaticField("previous_lod_Distance", &W::previous_lod_Distance);

    // Passed around by the scripts only.
    LuaClass<EventDispatcher>(state, "EventDispatcher");
    using M = LodManager;
    LuaClass<M>(state, "LodManager")
        .Constructors<M()>()
        .Static("GetInstance", [] { return M::GetInstance(); })
        .Method("UpdateLod", &M::UpdateLod)
        .Method("Clear", &M::Clear)
        .Field("eventDispatcher", &M::eventDispatcher);

    using B = LodBase;
    // The updateDelegate getter unwraps the stored holder with get(), and the setter moves the new
    // delegate into it, so the scripts deal with the delegate and not with its holder.
    LuaClass<B>(state, "LodBase")
        .Inherits<engine::Behaviour>()
        .Method("IsLodChanged", &B::IsLodChanged)
        .Method("GetCurrentLodLevel", &B::GetCurrentLodLevel)
        .Method("GetPreviousLodLevel", &B::GetPreviousLodLevel)
        .Method("DoRegister", &B::DoRegister)
        .Method("releaseRegister", &B::releaseRegister)
        .Method("UpdateLod", &B::UpdateLod)
        .Field("lod_array", &B::lod_array)
        .Property(
            "updateDelegate", [](const B& b) { return b.updateDelegate.get(); },
            [](B& b, B::UpdateDelegate hook) { b.updateDelegate = std::move(hook); });
    LuaClass<LodScaleManager>(state, "LodScaleManager").Inherits<B>();
}

void BindWorldCamera(engine::LuaState& state) {
    using C = CSWorldCamera;
    // Instance can be read and assigned by the scripts, while camera has only a getter. ShowLayer
    // and HideLayer are properties, so an assignment runs their setters instead of writing a
    // field.
    LuaClass<C>(state, "CSWorldCamera")
        .Inherits<engine::Behaviour>()
        .Method("GetViewCenter", &C::GetViewCenter)
        .Static("setRotationCoefficient", &C::setRotationCoefficient)
        .Static("UpdateLastRect", &C::UpdateLastRect)
        .Method("ShowCameraViewRect", &C::ShowCameraViewRect)
        .Static("CalcRayEnterPos", &C::CalcRayEnterPos)
        .Method("setWorldBounds", &C::setWorldBounds)
        .Static("SetSrpBatcher", &C::SetSrpBatcher)
        .StaticProperty("Instance", &C::Instance, &C::SetInstance)
        .StaticProperty("camera", &C::camera)
        .Field("dist", &C::dist)
        .Field("lookDir", &C::lookDir)
        .Field("updateDelegate", &C::updateDelegate)
        .Field("ZoomCurve", &C::ZoomCurve)
        .Field("topGridNum", &C::topGridNum)
        .Field("centerGridNum", &C::centerGridNum)
        .Field("bottomGridNum", &C::bottomGridNum)
        .Field("rect_points", &C::rect_points)
        .Property("ShowLayer", &C::ShowLayer, &C::SetShowLayer)
        .Property("HideLayer", &C::HideLayer, &C::SetHideLayer);
}

void BindMapObjectTags(engine::LuaState& state) {
    RegisterMapObjectTags();
    using H = MapClickHelper;
    LuaClass<H>(state, "MapClickHelper")
        .Inherits<engine::Behaviour>()
        .Field("type", &H::type)
        .Field("playerId", &H::playerId)
        .Field("backendId", &H::backendId)
        .Field("tableId", &H::tableId);
    LuaClass<AmbMapNearEnvTypeHelper>(state, "AmbMapNearEnvTypeHelper")
        .Inherits<engine::Behaviour>()
        .Field("envType", &AmbMapNearEnvTypeHelper::envType);
}

using engine::Color;
using engine::Mesh;
using engine::Vector2;
using engine::Vector3;
// Keeps nil apart from an empty table. Points relies on that to refuse only nil, while In treats
// both alike.
template <class T>
using Array = std::optional<std::vector<T>>;

// An array argument: absent (nil) is an empty array.
template <class T>
std::vector<T> In(Array<T>&& a) {
    // Moves the elements out, so the argument it was given must not be read again afterwards.
    return a ? std::move(*a) : std::vector<T>{};
}
// An array result: an empty array comes back as nil.
template <class T>
Array<T> Out(std::vector<T>&& a) {
    // A script therefore has to test for nil before it takes the length of such a result.
    if (a.empty()) return std::nullopt;
    return std::move(a);
}
// Returns a reference into the argument, so it is valid only while that argument lives. An empty
// array passes and only nil throws, with a message such as "LinePolygon.CreateMesh: the points are
// absent".
template <class T>
const std::vector<T>& Points(const Array<T>& points, const char* who) {
    if (!points) throw std::invalid_argument(std::string("LinePolygon.") + who + ": the points are absent");
    return *points;
}
// Turns a null mesh into an error that names the script function, before the pointer is
// dereferenced for the builder.
Mesh& MeshArg(Mesh* mesh, const char* who) {
    if (mesh == nullptr) throw std::invalid_argument(std::string("LinePolygon.") + who + ": the mesh is absent");
    return *mesh;
}

// The ribbon builders; ref arguments come back as extra results in argument
// order, out arguments are results only.
void BindRibbons(engine::LuaState& state) {
    using L = LinePolygon;
    // The lambdas share one pattern: take the array arguments over into local vectors, let the
    // builder change those, then return them. The script's own tables are not written to here, so
    // a caller must use the returned arrays.
    LuaClass<L>(state, "LinePolygon")
        .Constructors<L()>()
        .Static("CreateLineVerticies",
                [](Array<Vector2> points, float width, float uvStep, Array<Vector2> uvs, Array<Vector3> array) {
                    std::vector<Vector2> u = In(std::move(uvs));
                    std::vector<Vector3> a = In(std::move(array));
                    const bool made =
                        L::CreateLineVerticies(Points(points, "CreateLineVerticies"), width, uvStep, u, a);
                    // Copies the vertices instead of moving them, because the same vector is
                    // returned again as the third result. This has to happen before the move in
                    // the next statement. When the builder reports false the first result is nil,
                    // but the other two still carry whatever it left in them.
                    Array<Vector3> result = made ? Array<Vector3>(a) : std::nullopt;
                    return std::make_tuple(std::move(result), Out(std::move(u)), Out(std::move(a)));
                })
        .Static("CreateLineVertices",
                [](Array<Vector3> points, float width, float uvStep, Array<Vector2> uvs, Array<Vector3> outPoints) {
                    std::vector<Vector2> u = In(std::move(uvs));
                    std::vector<Vector3> a = In(std::move(outPoints));
                    const bool made = L::CreateLineVertices(Points(points, "CreateLineVertices"), width, uvStep, u, a);
                    // Same rule as above: the copy is taken before the vector is moved. If the
                    // builder succeeds with no vertices, the first result is an empty array while
                    // the third is nil.
                    Array<Vector3> result = made ? Array<Vector3>(a) : std::nullopt;
                    return std::make_tuple(std::move(result), Out(std::move(u)), Out(std::move(a)));
                })
        .Static("CreateLineVerticiesV3",
                [](Array<Vector3> points, float width, float step, Array<Vector2> uvs) {
                    std::vector<Vector2> u = In(std::move(uvs));
                    // This builder returns its vertices directly and has no success flag, so an
                    // empty vertex list reaches the script as nil.
                    std::vector<Vector3> v =
                        L::CreateLineVerticiesV3(Points(points, "CreateLineVerticiesV3"), width, step, u);
                    return std::make_tuple(Out(std::move(v)), Out(std::move(u)));
                })
        .Static("CreateTriangles", &L::CreateTriangles)
        .Static("CreateTrianglesNonAlloc",
                [](int count, Array<int> array) {
                    std::vector<int> a = In(std::move(array));
                    L::CreateTrianglesNonAlloc(count, a);
                    // The filled array is returned twice, once as the function's result and once
                    // as the changed argument. Neither copy passes through Out, so an empty array
                    // stays an array here and does not become nil.
                    return std::make_tuple(a, a);
                })
        .Static(
            "CreateMesh",
            [](Array<Vector2> points, float width, float uvStep) {
                // Two signatures share this script name. The one starting with the points returns
                // what the builder makes; the one starting with a mesh fills that mesh, takes a
                // colour as well and returns nothing.
                return L::CreateMesh(Points(points, "CreateMesh"), width, uvStep);
            },
            [](Mesh* mesh, Array<Vector2> points, float width, Color c, float uvStep) {
                L::CreateMesh(MeshArg(mesh, "CreateMesh"), Points(points, "CreateMesh"), width, c, uvStep);
            })
        .Static("CreateMeshPromote",
                [](Mesh* mesh, Array<Vector2> points, float width, Array<Vector3> verts, Array<Vector2> uvs,
                   Array<int> trans, float uvStep) {
                    std::vector<Vector3> v = In(std::move(verts));
                    std::vector<Vector2> u = In(std::move(uvs));
                    std::vector<int> t = In(std::move(trans));
                    // Both the mesh and the points are required here, whereas nil for the three
                    // working arrays just means that they start empty.
                    L::CreateMeshPromote(MeshArg(mesh, "CreateMeshPromote"), Points(points, "CreateMeshPromote"), width,
                                         v, u, t, uvStep);
                    return std::make_tuple(Out(std::move(v)), Out(std::move(u)), Out(std::move(t)));
                })
        .Static("CreateMarchLine",
                [](Mesh* mesh, Array<Vector3> points, float width, float step, Array<Vector3> verts, Array<Vector2> uvs,
                   Array<int> triangles) {
                    std::vector<Vector3> v = In(std::move(verts));
                    std::vector<Vector2> u = In(std::move(uvs));
                    std::vector<int> t = In(std::move(triangles));
                    // The points go through In and not Points, so nil reaches the builder as an
                    // empty line instead of raising an error.
                    L::CreateMarchLine(MeshArg(mesh, "CreateMarchLine"), In(std::move(points)), width, step, v, u, t);
                    return std::make_tuple(Out(std::move(v)), Out(std::move(u)), Out(std::move(t)));
                })
        .Static("CreateVornGameAimLine",
                [](Mesh* mesh, Array<Vector3> points, float width, Array<Vector3> verts, Array<Vector2> uvs,
                   Array<int> triangles) {
                    std::vector<Vector3> v = In(std::move(verts));
                    std::vector<Vector2> u = In(std::move(uvs));
                    std::vector<int> t = In(std::move(triangles));
                    // Nil points are accepted as an empty line here too, but a missing mesh still
                    // raises an error.
                    L::CreateVornGameAimLine(MeshArg(mesh, "CreateVornGameAimLine"), In(std::move(points)), width, v, u,
                                             t);
                    return std::make_tuple(Out(std::move(v)), Out(std::move(u)), Out(std::move(t)));
                })
        .Static("SmoothLine",
                [](Array<Vector2> path, float distance, int iterate, int iterated_times) {
                    return L::SmoothLine(Points(path, "SmoothLine"), distance, iterate, iterated_times);
                })
        .Static(
            "ConvertVector2ToVector3",
            [](Array<Vector2> points) { return L::ConvertVector2ToVector3(Points(points, "ConvertVector2ToVector3")); })
        .Static("CalculateUpDownPoints",
                [](Vector2 p, float s, float c, float width) {
                    // Out arguments start as local values and come back as two results, so the
                    // script passes only the inputs.
                    Vector3 p1, p2;
                    L::CalculateUpDownPoints(p, s, c, width, p1, p2);
                    return std::make_tuple(p1, p2);
                })
        .Static("CalculateUpDownPointsV3",
                [](Vector3 p, float s, float c, float width) {
                    Vector3 p1, p2;
                    L::CalculateUpDownPointsV3(p, s, c, width, p1, p2);
                    return std::make_tuple(p1, p2);
                })
        .Static("CalculateMediumPoint",
                [](Vector3 a0, Vector3 a1, Vector3 b0, Vector3 b1, float s1, float c1, float s2, float c2) {
                    Vector3 p1, p2;
                    L::CalculateMediumPoint(a0, a1, b0, b1, s1, c1, s2, c2, p1, p2);
                    return std::make_tuple(p1, p2);
                });

    using M = LodMarchLine;
    // Assigning nil to positions calls SetPositions with an empty list. LodBase must already be
    // bound, which the order in RegisterWorldMap ensures.
    LuaClass<M>(state, "LodMarchLine")
        .Inherits<LodBase>()
        .Property(
            "positions", [](const M& m) { return m.positions(); },
            [](M& m, Array<Vector3> points) { m.SetPositions(In(std::move(points))); })
        .Field("m_width_curve", &M::m_width_curve)
        .Method("setColor", &M::setColor)
        .Method("setScaleAndOffset", &M::setScaleAndOffset)
        .Method("setSpeedAndColorScale", &M::setSpeedAndColorScale)
        .Method("setDirty", &M::setDirty)
        .Method("UpdateLod", &M::UpdateLod);

    using A = VornGameAimLine;
    LuaClass<A>(state, "VornGameAimLine")
        .Inherits<engine::Behaviour>()
        .Method("SetPositions", &A::SetPositions)
        .Property("width", &A::width, &A::SetWidth);
}

// The scripts' path search: the same `result` table is cleared and refilled
// by every search (a 1-based array of Vector2).
struct ScriptAstar : Astar {
    // Stays empty until ResultTable first needs it. A script can also assign its own table through
    // the result property, and later searches then write into that one.
    engine::LuaTable resultTable;
};

// Creates the table on first use and returns the same one afterwards, so reading result before any
// search gives an empty table.
engine::LuaTable ResultTable(lua_State* L, ScriptAstar& a) {
    if (!a.resultTable) {
        lua_newtable(L);
        a.resultTable = engine::LuaTable(engine::LuaRef::MakeCell(L, -1));
        // Balances lua_newtable, leaving the stack as it was on entry.
        lua_pop(L, 1);
    }
    return a.resultTable;
}

// A {x, y} argument at `idx`, or false.
bool CellArg(lua_State* L, int idx, std::array<int, 2>& out) {
    if (lua_type(L, idx) != LUA_TTABLE) return false;
    // Lua positions 1 and 2 become out[0] and out[1], so {3, 5} is read as x 3 and y 5.
    for (int k = 0; k < 2; ++k) {
        lua_rawgeti(L, idx, k + 1);
        // Tests the actual type, so a numeric text such as "3" is refused and not converted.
        const bool number = lua_type(L, -1) == LUA_TNUMBER;
        if (number) out[std::size_t(k)] = engine::lua_detail::ClampToInteger<int>(lua_tonumber(L, -1));
        // Popped before the failure return, so both outcomes leave the stack balanced.
        lua_pop(L, 1);
        if (!number) return false;
    }
    return true;
}

// Converts the table of rows at `idx` into the search's grid; false when refused.
bool ConvertGrid(lua_State* L, int idx, Astar& astar) {
    if (lua_type(L, idx) != LUA_TTABLE) {
        astar.RefuseGrid("the grid is not a table of rows");
        return false;
    }
    const int rows = int(lua_objlen(L, idx));
    // The first row alone sets the width: {{0, 1, 0}, {1, 0, 0}} gives 2 rows and 3 columns. If
    // the first row is not a table the width stays 0, and the row loop can still report it.
    int cols = 0;
    if (rows > 0) {
        lua_rawgeti(L, idx, 1);
        if (lua_type(L, -1) == LUA_TTABLE) cols = int(lua_objlen(L, -1));
        lua_pop(L, 1);
    }
    if (!astar.BeginGrid(rows, cols)) return false;
    for (int y = 0; y < rows; ++y) {
        lua_rawgeti(L, idx, y + 1);
        // An absolute index keeps pointing at the row while its cells are pushed above it.
        const int row = lua_gettop(L);
        std::string problem;
        // Only a shorter row is a problem. Cells beyond the width of the first row are never read.
        if (lua_type(L, row) != LUA_TTABLE) problem = "row " + std::to_string(y + 1) + " is not a table";
        else if (int(lua_objlen(L, row)) < cols)
            problem = "row " + std::to_string(y + 1) + " is shorter than the first row";
        // Stops at the first problem, so the message names the earliest bad cell of the row.
        for (int x = 0; problem.empty() && x < cols; ++x) {
            lua_rawgeti(L, row, x + 1);
            // The grid is stored from zero with x first, so the script's grid[2][3] goes to
            // SetCell(2, 1, ...).
            if (lua_type(L, -1) == LUA_TNUMBER) astar.SetCell(x, y, lua_tonumber(L, -1));
            else problem = "cell " + std::to_string(x + 1) + " of row " + std::to_string(y + 1) + " is not a number";
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        // Checked only after the cell and the row are popped, so a refusal leaves nothing behind
        // on the stack.
        if (!problem.empty()) {
            astar.RefuseGrid(problem);
            return false;
        }
    }
    return true;
}

// astar:getPath(gridTable, s, e, f) -> result
int GetPath(lua_State* L) {
    // The type is checked before the value is fetched. A call with a dot instead of a colon puts
    // the grid table in this place and ends in the message below.
    ScriptAstar* astar =
        engine::LuaStack<ScriptAstar*>::Check(L, 1) ? engine::LuaStack<ScriptAstar*>::Get(L, 1) : nullptr;
    if (astar == nullptr) throw engine::LuaError("Astar.getPath: call it on an Astar object (astar:getPath(...))");
    std::array<int, 2> s{}, e{};
    // A bad start or goal raises an error before the grid is read, whereas a bad grid is refused
    // through RefuseGrid and gives an empty path.
    if (!CellArg(L, 3, s) || !CellArg(L, 4, e))
        throw engine::LuaError("Astar.getPath: the start and the goal must be {x, y} tables of numbers");
    // Numbers are refused explicitly, because lua_tolstring would otherwise accept one and change
    // it to a string in place.
    if (!lua_isnoneornil(L, 5) && lua_type(L, 5) != LUA_TSTRING)
        throw engine::LuaError("Astar.getPath: the mode must be a text or nil");
    std::size_t modeLength = 0;
    // The pointer stays valid through the search because the string remains on the stack as
    // argument 5.
    const char* mode = lua_isnoneornil(L, 5) ? nullptr : lua_tolstring(L, 5, &modeLength);
    // A nil mode means "Diagonal". When the grid is refused the old path is cleared, since the
    // copy below would otherwise return the path of the previous search.
    if (ConvertGrid(L, 2, *astar))
        astar->getPath(s, e, mode != nullptr ? std::string_view(mode, modeLength) : std::string_view("Diagonal"));
    else astar->result.clear();
    engine::LuaTable table = ResultTable(L, *astar);
    table.Push(L);
    const int t = lua_gettop(L);
    // The old length is taken before any write, because the cleanup below needs to know how far
    // the previous path reached.
    const int old = int(lua_objlen(L, t));
    const int n = int(astar->result.size());
    for (int k = 0; k < n; ++k) {
        engine::LuaStack<Vector2>::Push(L, astar->result[std::size_t(k)]);
        lua_rawseti(L, t, k + 1);
    }
    // Removes what is left of a longer earlier path, from the end down. With 5 old points and 3
    // new ones, entries 5 and 4 are set to nil; if the new path is as long or longer, nothing is
    // removed.
    for (int k = old; k > n; --k) {
        lua_pushnil(L);
        lua_rawseti(L, t, k);
    }
    // Each lua_rawseti popped its value, so the table is on top again and is the single result.
    return 1;
}

void BindPathSearch(engine::LuaState& state) {
    // The getter keeps this pointer to reach the Lua stack later, so the state must outlive the
    // binding.
    engine::LuaState* st = &state;
    // The scripts' Astar is really a ScriptAstar, which gives each search object its own result
    // table. GetPath casts back to that type, so both must name the same class.
    LuaClass<ScriptAstar>(state, "Astar")
        .Constructors<ScriptAstar()>()
        .Raw("getPath", &GetPath)
        .Property(
            "result", [st](ScriptAstar& a) { return ResultTable(st->L(), a); },
            [](ScriptAstar& a, engine::LuaTable t) { a.resultTable = std::move(t); });
}

}  // namespace

void RegisterWorldMap(engine::LuaState& state) {
    // Skips the curve class when another registration has already bound it, so it is not
    // registered twice. It comes before the helpers so that the class is known when they run.
    if (state.FindClass(engine::lua_detail::TypeKey<engine::AnimationCurve>()) == nullptr) {
        RegisterAnimationCurve(state);
    }
    BindLevelOfDetail(state);
    BindWorldCamera(state);
    BindMapObjectTags(state);
    BindRibbons(state);
    BindPathSearch(state);
}

}  // namespace kez
