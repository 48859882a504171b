/*
 * Scales a castle tile with the LOD distance and asks for its further details once it is small
 * enough. Awake finds the collide manager and Start the tile loader, before the base class runs
 * the first update. UpdateLod then evaluates the curve, caps the result, hands it to the manager
 * and may call the loader. ForceUpdateScale repeats the scaling step on demand, without the level
 * check or the loading.
 */
#include "worldmap/LodCastle.h"

#include <algorithm>

#include "platform/log/Debug.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "worldmap/TemplateFields.h"
#include "worldmap/WorldCameraImpl.h"

namespace kez {

namespace {

const bool kRegistered = [] {
    engine::ComponentRegistry::Register<LodCastle>(&LodCastle::ReadFields);
    engine::ComponentRegistry::Register<TileConfig>(&TileConfig::ReadFields);
    return true;
}();

}  // namespace

// The component references are not copied; Awake and Start look up those of the new object.
LodCastle::LodCastle(const LodCastle& other)
    : LodBase(other), mScaleCurve(other.mScaleCurve), maxScale(other.maxScale) {}

void LodCastle::Awake() {
    (void)kRegistered;
    mTileCollide = GetComponent<TileCollideManager>();
}

void LodCastle::Start() {
    // Found before the first update, so that it can start the details.
    m_asyncTile = GetComponent<AsyncTile>();
    // At most one of the two loaders is held: the second kind is looked up only when the first is
    // missing.
    if (!m_asyncTile) m_asyncTileSRP = GetComponent<AsyncTileSRP>();
    LodBase::Start();
}

// Logs an error when the manager is missing. UpdateLod calls it only on that path and otherwise
// tests the pointer itself.
bool LodCastle::HasManager() const {
    if (mTileCollide) return true;
    engine::Debug::LogError("[LodCastle] " + gameObject()->name() + " has no TileCollideManager");
    return false;
}

void LodCastle::UpdateLod() {
    // Read once: every tile of the map runs this on each update.
    const float d = WorldCameraImpl::GetLodDistance();
    // Levels above 2 need at least four thresholds. With {10, 20, 30, 40}, a distance of 35 is
    // level 3 and keeps its last scale; the two-entry table of SetStartAndEndNode ends at level 1
    // and so never stops here.
    if (LodLevelOf(lod_array, d) > 2) return;
    const float scale = std::min(mScaleCurve.Evaluate(d), maxScale);
    TileCollideManager* manager = mTileCollide.get();
    if (manager == nullptr) {
        HasManager();
        return;
    }
    manager->SetScale(scale, false);
    // Tested on the capped scale: a curve value of 1.5 with a maxScale of 1 still loads the
    // details. The call is repeated on every update that gets this far.
    if (scale > 1) return;
    if (AsyncTile* tile = m_asyncTile.get()) tile->LoadOther();
    else if (AsyncTileSRP* srp = m_asyncTileSRP.get()) srp->LoadOther();
}

// Returns the curve's value without the maxScale cap, which ForceUpdateScale adds itself.
float LodCastle::GetCurrentCityScale() const { return mScaleCurve.Evaluate(WorldCameraImpl::GetLodDistance()); }

void LodCastle::ForceUpdateScale(LodCastle* self) {
    if (self == nullptr || !self->HasManager()) return;
    self->mTileCollide->SetScale(std::min(self->GetCurrentCityScale(), self->maxScale), true);
}

// Replaces both the thresholds and the curve. With (100, 200, 2, 1), the scale is 2 at distance
// 100 and 1 at 200, and the levels are 0 up to 100 and 1 beyond. The tile keeps its present scale
// until the next update or ForceUpdateScale.
void LodCastle::SetStartAndEndNode(int startValue, int endValue, float startScale, float endScale) {
    lod_array = std::vector<float>{static_cast<float>(startValue), static_cast<float>(endValue)};
    const auto start = static_cast<float>(startValue), end = static_cast<float>(endValue);
    mScaleCurve =
        engine::AnimationCurve({engine::Keyframe(start, startScale, 0, 0), engine::Keyframe(start, startScale, 0, 0),
                                engine::Keyframe(end, endScale, 0, 0)});
}

void LodCastle::ReadFields(engine::Component& component, const nlohmann::json& f) {
    // The thresholds come from the base reader; the level check in UpdateLod depends on them.
    LodBase::ReadFields(component, f);
    auto& self = static_cast<LodCastle&>(component);
    fields::ReadCurve(f, "mScaleCurve", self.mScaleCurve, "LodCastle");
    fields::Read(f, "maxScale", self.maxScale);
}

void TileConfig::ReadFields(engine::Component& component, const nlohmann::json& f) {
    fields::Read(f, "highExist", static_cast<TileConfig&>(component).highExist);
}

}  // namespace kez
