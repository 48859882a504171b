/*
 * Exposes the map's terrain layers, overlap handling for map items and asynchronously loaded tiles
 * to Lua. RegisterWorldTiles runs three helpers, and no class in one of them names a base class
 * from another. The classes derived from LodBase do rely on that class being bound beforehand.
 * Most entries tie a script name straight to a C++ member; lambdas step in where a type needs
 * converting, such as fixed corner arrays, the layer count enumeration and held component
 * pointers.
 */
#include "scripting/WorldTilesBinding.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/lua/Lua.h"
#include "scripting/EngineValues.h"
#include "worldmap/AsyncTile.h"
#include "worldmap/LodCastle.h"
#include "worldmap/LodGround.h"
#include "worldmap/LodTerrain.h"
#include "worldmap/RotateRect.h"
#include "worldmap/TerrainLayerComponent.h"
#include "worldmap/TerrainLayerManager.h"
#include "worldmap/TileCollideItem.h"
#include "worldmap/TileCollideManager.h"

namespace kez {

namespace {

using engine::LuaClass;
using engine::Vector2;

// The layer data classes get no constructor here, so the scripts receive such objects from
// elsewhere and only read or change their fields.
void BindTerrain(engine::LuaState& state) {
    using L = LayerInfoList;
    LuaClass<L>(state, "LayerInfoList")
        .Field("tiling", &L::tiling)
        .Field("gridSize", &L::gridSize)
        .Field("scale", &L::scale)
        .Field("variationTiling", &L::variationTiling)
        .Field("variationIntensity", &L::variationIntensity)
        .Field("stepSize", &L::stepSize)
        .Field("tilingFadeRange", &L::tilingFadeRange)
        .Field("interLayerBlendSoftness", &L::interLayerBlendSoftness)
        .Field("sharpening", &L::sharpening)
        .Field("blendRange", &L::blendRange);
    LuaClass<TerrainLayerInfo>(state, "TerrainLayerInfo").Field("Name", &TerrainLayerInfo::Name);

    using M = TerrainLayerManager;
    // The three material paths are static properties with getters only, each building a
    // std::string from the C++ constant. InfoListAsset and Instance likewise have no setter, while
    // LoadPath is a plain field that the scripts can write.
    LuaClass<M>(state, "TerrainLayerManager")
        .Constructors<M()>()
        .Method("getInfoByName", &M::getInfoByName)
        .Method("Init", &M::Init)
        .Static("UpdateTerrainGeneralInfo", &M::UpdateTerrainGeneralInfo)
        .Static("UpdateTerrainDistanceRelatedInfo", &M::UpdateTerrainDistanceRelatedInfo)
        .Static("UpdateTextureArray", &M::UpdateTextureArray)
        .Static("UpdateLod", &M::UpdateLod)
        .Static("ReleaseInstance", &M::ReleaseInstance)
        .Field("LoadPath", &M::LoadPath)
        .StaticProperty("SingleLayerMatPath", [] { return std::string(M::SingleLayerMatPath); })
        .StaticProperty("DoubleLayerMatPath", [] { return std::string(M::DoubleLayerMatPath); })
        .StaticProperty("TripleLayerMatPath", [] { return std::string(M::TripleLayerMatPath); })
        .Property("InfoListAsset", [](M& m) { return m.InfoListAsset(); })
        .StaticProperty("Instance", [] { return M::Instance(); });

    using C = TerrainLayerComponent;
    // The layer count is an enumeration in C++ but a plain number for the scripts, so it is cast
    // in both directions. The three layer ids are ordinary fields, and writing one runs no setter.
    LuaClass<C>(state, "TerrainLayerComponent")
        .Inherits<engine::Behaviour>()
        .Method("UpdateMaterial", &C::UpdateMaterial)
        .Method("EnableDrawView", &C::EnableDrawView)
        .Method("CreateMaterial", &C::CreateMaterial)
        .Method("UpdateShader", &C::UpdateShader)
        .Method("UpdateLayer1", &C::UpdateLayer1)
        .Method("UpdateLayer2", &C::UpdateLayer2)
        .Method("UpdateLayer3", &C::UpdateLayer3)
        .Property(
            "layerCount", [](const C& c) { return static_cast<int>(c.layerCount); },
            [](C& c, int count) { c.layerCount = static_cast<C::LayerCount>(count); })
        .Field("layerId1", &C::layerId1)
        .Field("layerId2", &C::layerId2)
        .Field("layerId3", &C::layerId3);

    // Adds no members of its own, so the scripts use this class through what LodBase offers. The
    // same holds for LodTerrain below.
    LuaClass<LodGround>(state, "LodGround").Inherits<LodBase>();
    LuaClass<LodTerrain>(state, "LodTerrain").Inherits<LodBase>();
    using S = LodTerrainSystem;
    LuaClass<S>(state, "LodTerrainSystem")
        .Inherits<LodBase>()
        .Method("UpdateLod", &S::UpdateLod)
        .Method("forceUpdateSoftness", &S::forceUpdateSoftness)
        .Field("tilingCurve", &S::tilingCurve);
}

// Returns a new list, so changing one point of it in a script does not move the rectangle. The
// script has to assign the whole list back.
std::vector<Vector2> Corners(const std::array<Vector2, 4>& c) { return {c.begin(), c.end()}; }
// The size is checked before anything is written, so a list of three or five points raises the
// error and leaves the old corners as they were.
void SetCorners(std::array<Vector2, 4>& out, const std::vector<Vector2>& in) {
    if (in.size() != out.size()) throw engine::LuaError("RotateRect: the corners must be four points");
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = in[i];
}

void BindDeclutter(engine::LuaState& state) {
    using R = RotateRect;
    // The constructor takes two Vector2 values. World and local corners are separate properties,
    // and assigning one set through SetCorners copies those four points only and does not
    // recompute the other set.
    LuaClass<R>(state, "RotateRect")
        .Constructors<R(Vector2, Vector2)>()
        .Method("UpdateRect", &R::UpdateRect)
        .Method("Overlaps", &R::Overlaps)
        .Method("Contains", &R::Contains)
        .Property(
            "m_world_corners", [](const R& r) { return Corners(r.m_world_corners); },
            [](R& r, std::vector<Vector2> c) { SetCorners(r.m_world_corners, c); })
        .Property(
            "m_local_corners", [](const R& r) { return Corners(r.m_local_corners); },
            [](R& r, std::vector<Vector2> c) { SetCorners(r.m_local_corners, c); });

    using I = TileCollideItem;
    using M = TileCollideManager;
    // Two forms of tryRegister share one name, one without arguments and one that takes the
    // manager. Assigning mPriority runs SetPriority, whereas size, the shift scales and the two
    // flags are written directly, with no further action at that moment.
    LuaClass<I>(state, "TileCollideItem")
        .Inherits<engine::Behaviour>()
        .Method("SetTileCollideManager", &I::SetTileCollideManager)
        .Static("ResetInitLocalPosS", &I::ResetInitLocalPosS)
        .Method(
            "tryRegister", [](I& i) { i.tryRegister(); }, [](I& i, M* m) { i.tryRegister(m); })
        .Method("Activate", &I::Activate)
        .Method("Deactivate", &I::Deactivate)
        .Method("OnDespawn", &I::OnDespawn)
        .Method("ShiftPos", &I::ShiftPos)
        .Method("GetGlobalRect", [](I& i) { return i.GetGlobalRect(); })
        .Method("CalSizeScaled", &I::CalSizeScaled)
        .Method("SetScale", &I::SetScale)
        .Field("size", &I::size)
        .Field("mShiftPosStartScale", &I::mShiftPosStartScale)
        .Field("mShiftPosEndScale", &I::mShiftPosEndScale)
        .Field("mAutoReg", &I::mAutoReg)
        .Field("mIsActive", &I::mIsActive)
        .Property("mPriority", &I::mPriority, &I::SetPriority);

    // The needUpdateOnce and activeNum properties are assigned through setters, while mCenter,
    // mSize and updateDelegate are written straight into the object.
    LuaClass<M>(state, "TileCollideManager")
        .Inherits<engine::Behaviour>()
        .Method("Add", &M::Add)
        .Method("Remove", &M::Remove)
        .Method("RemoveAll", &M::RemoveAll)
        .Method("SortCol", &M::SortCol)
        .Method("SetScale", &M::SetScale)
        .Method("ResetScale", &M::ResetScale)
        .Method("SetSize", &M::SetSize)
        .Method("ShiftPos", &M::ShiftPos)
        .Method("SetShiftPosStartScale", &M::SetShiftPosStartScale)
        .Method("SetShiftPosEndScale", &M::SetShiftPosEndScale)
        .Field("mCenter", &M::mCenter)
        .Field("mSize", &M::mSize)
        .Field("updateDelegate", &M::updateDelegate)
        .Property("needUpdateOnce", &M::needUpdateOnce, &M::SetNeedUpdateOnce)
        .Property("activeNum", &M::activeNum, &M::SetActiveNum);

    using C = LodCastle;
    // The script name GetCurrentCityScale is tied to the C++ function GetCurrentCityScaleS, so a
    // search for the script name alone does not lead to the function that runs. LodBase must be
    // bound before this class.
    LuaClass<C>(state, "LodCastle")
        .Inherits<LodBase>()
        .Method("UpdateLod", &C::UpdateLod)
        .Static("SetMaxScaleS", &C::SetMaxScaleS)
        .Static("GetCurrentCityScale", &C::GetCurrentCityScaleS)
        .Static("ForceUpdateScale", &C::ForceUpdateScale)
        .Method("SetStartAndEndNode", &C::SetStartAndEndNode)
        .Field("mScaleCurve", &C::mScaleCurve)
        .Field("maxScale", &C::maxScale);
}

void BindAsyncTiles(engine::LuaState& state) {
    using N = AsyncTile::SavedNode;
    // The node keeps its renderer in a holder. The getter unwraps it with get() and the setter
    // assigns a plain pointer, so the scripts see just the component. Scripts can construct nodes
    // themselves.
    LuaClass<N>(state, "AsyncTileSavedNode")
        .Constructors<N()>()
        .Property(
            "renderer", [](const N& n) { return n.renderer.get(); },
            [](N& n, engine::SpriteRenderer* r) { n.renderer = r; })
        .Field("m_atlas_url", &N::m_atlas_url)
        .Field("m_sprite_name", &N::m_sprite_name);
    // The saved node class is bound just before this one, so the type is known when the scripts
    // reach the entries of m_nodes.
    LuaClass<AsyncTile>(state, "AsyncTile")
        .Inherits<engine::Behaviour>()
        .Method("LoadOther", &AsyncTile::LoadOther)
        .Method("Execute", &AsyncTile::Execute)
        .Method("Recover", &AsyncTile::Recover)
        .Field("m_nodes", &AsyncTile::m_nodes);

    using MN = AsyncTileMesh::SavedNode;
    // Works like the sprite node above but holds two components, mf and mr. Each is unwrapped and
    // assigned on its own, so setting one leaves the other unchanged.
    LuaClass<MN>(state, "AsyncTileMeshSavedNode")
        .Constructors<MN()>()
        .Property(
            "mf", [](const MN& n) { return n.mf.get(); }, [](MN& n, engine::MeshFilter* f) { n.mf = f; })
        .Property(
            "mr", [](const MN& n) { return n.mr.get(); }, [](MN& n, engine::MeshRenderer* r) { n.mr = r; })
        .Field("m_atlas_url", &MN::m_atlas_url)
        .Field("m_sprite_name", &MN::m_sprite_name);
    // Has the same loading methods as AsyncTile and also AddNode, which the sprite version does
    // not offer to the scripts.
    LuaClass<AsyncTileMesh>(state, "AsyncTileMesh")
        .Inherits<engine::Behaviour>()
        .Method("LoadOther", &AsyncTileMesh::LoadOther)
        .Method("Execute", &AsyncTileMesh::Execute)
        .Method("Recover", &AsyncTileMesh::Recover)
        .Method("AddNode", &AsyncTileMesh::AddNode)
        .Field("m_nodes", &AsyncTileMesh::m_nodes);
}

}  // namespace

// Does not bind LodBase or check for it, so the caller has to keep the order: RegisterWorldMap
// first, then this function.
void RegisterWorldTiles(engine::LuaState& state) {
    BindTerrain(state);
    BindDeclutter(state);
    BindAsyncTiles(state);
}

}  // namespace kez
