#pragma once

#include <functional>
#include <vector>

#include "characters/LayerChangeSource.h"
#include "platform/scene/Behaviour.h"
#include "worldmap/LodBase.h"

namespace kez {

// One unit of a formation: shown on the levels its flags allow, hidden on
// every other level. Its layer-change callback runs after every level
// applied (the GPU-skinned placeholder on the unit loads its model then).
class FormationUnit : public LayerChangeSource {
public:
    ENGINE_COMPONENT(FormationUnit)
    std::vector<bool> lodActive;

    // The object and its descendants onto the world camera's show layer
    // when lodActive[level] is set, else onto its hide layer; without a
    // world camera an error and no change.
    void ApplyLevel(int level);
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void OnDestroy() override { layerChangeDelegate = nullptr; }
};

// Shows and hides the units below it by level; it touches the scene only
// when a threshold is crossed.
class LodFormation : public LodBase {
public:
    ENGINE_COMPONENT(LodFormation)
    LodFormation();
    LodFormation(const LodFormation& other);

    std::vector<engine::Ref<FormationUnit>> units;

    void UpdateLod() override;
    // The current level onto every unit.
    void ApplyCurrentLevel();

protected:
    // Registers, gathers the units (inactive ones too) and applies the level.
    void Start() override;

private:
    void OnPoolCreate();
    void OnPoolDiscreate();
};

}  // namespace kez
