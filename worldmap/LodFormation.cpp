/*
 * Switches the units of a formation between the world camera's show and hide layers as the zoom
 * level changes. Start and the pool's OnCreate message register the formation and apply the level
 * at once; after that, UpdateLod applies it again only when IsLodChanged reports a change. The
 * formation just passes the level down, and each unit decides from its own flags.
 */
#include "worldmap/LodFormation.h"

#include <nlohmann/json.hpp>

#include "characters/HideRecord.h"
#include "characters/placeholders/AsyncVosselModel.h"
#include "core/KEZLog.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "worldmap/CSWorldCamera.h"
#include "worldmap/LodReactorRules.h"

namespace kez {

namespace {
const bool kRegistered = [] {
    engine::ComponentRegistry::Register<FormationUnit>(&FormationUnit::ReadFields);
    engine::ComponentRegistry::Register<LodFormation>(&LodBase::ReadFields);
    return true;
}();
}  // namespace

void FormationUnit::ApplyLevel(int level) {
    CSWorldCamera* world = CSWorldCamera::Instance();
    if (!world) {
        KEZLog::Error("FormationUnit", "no world camera: {0} keeps its layer", {FormatArg(gameObject()->name())});
        return;
    }
    // A level outside the list counts as hidden: with flags {true, false}, level 0 shows the unit,
    // while levels 1, 2 and -1 hide it.
    const bool shown = level >= 0 && std::size_t(level) < lodActive.size() && lodActive[std::size_t(level)];
    if (shown) HideRecord::Show(*gameObject(), *this, world->ShowLayer());
    else HideRecord::Hide(*gameObject(), *this, world->HideLayer());
    // Called through a copy, so a callback that replaces or clears layerChangeDelegate does not
    // destroy the function it is running in.
    if (layerChangeDelegate) {
        const auto hook = layerChangeDelegate;
        hook();
    }
}

void FormationUnit::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    LodFields{fields, "FormationUnit"}.Bools("lodActive", static_cast<FormationUnit&>(component).lodActive);
}

LodFormation::LodFormation() {
    (void)kRegistered;
    RegisterMessage("OnCreate", &LodFormation::OnPoolCreate);
    RegisterMessage("OnDiscreate", &LodFormation::OnPoolDiscreate);
}

// The copied unit list is provisional: Start clears it and gathers the units below this object.
LodFormation::LodFormation(const LodFormation& other) : LodBase(other), units(other.units) {
    RegisterMessage("OnCreate", &LodFormation::OnPoolCreate);
    RegisterMessage("OnDiscreate", &LodFormation::OnPoolDiscreate);
}

void LodFormation::Start() {
    DoRegister();
    units.clear();
    for (FormationUnit* u : gameObject()->GetComponentsInChildren<FormationUnit>(true)) units.emplace_back(u);
    ApplyCurrentLevel();
}

void LodFormation::UpdateLod() {
    if (IsLodChanged()) ApplyCurrentLevel();
}

void LodFormation::ApplyCurrentLevel() {
    const int level = GetCurrentLodLevel();
    for (const auto& u : units)
        if (u) u->ApplyLevel(level);
}

// Reuses the units gathered in Start, so one attached below the formation later is not picked up
// here.
void LodFormation::OnPoolCreate() {
    DoRegister();
    ApplyCurrentLevel();
}

void LodFormation::OnPoolDiscreate() {
    releaseRegister();
    // Taken back by its pool: the model placeholders below load their models
    // again on the formation's next use.
    for (AsyncVosselModel* model : gameObject()->GetComponentsInChildren<AsyncVosselModel>(true))
        model->setLoaded(false);
}

}  // namespace kez
