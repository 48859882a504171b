/*
 * Enters the scene component types of the rendering folders into the engine's component registry
 * through one explicit call. Types that store settings pass their ReadFields function along with
 * the type, and the others are registered by type alone. The call has to come before scenes or
 * templates that carry these components are built.
 */
#include "rendering/SceneComponentTypes.h"

#include "platform/scene/ComponentRegistry.h"
#include "rendering/lighting/LightingHandler.h"
#include "rendering/lighting/NightObject.h"
#include "rendering/lighting/NightParticle.h"
#include "rendering/projector/FastShadowProjector.h"
#include "rendering/projector/ShadowCameraCtrl.h"
#include "rendering/reflection/FakePlanarReflection.h"
#include "rendering/reflection/SSFPRModify.h"
#include "rendering/scene/BattleSceneConfigurator.h"
#include "rendering/scene/CloudPlane.h"
#include "rendering/scene/HeroSceneRenderingSetting.h"
#include "rendering/scene/LightBeamConfigurator.h"
#include "rendering/scene/SceneDataComponents.h"
#include "rendering/scene/SilhouetteLight.h"
#include "rendering/scene/TimelineCameraSetter.h"
#include "rendering/scene/VegetationSettings.h"
#include "rendering/shadows/HairRenderer.h"
#include "rendering/shadows/UCColliderAccess.h"

namespace kez {

// A new scene component needs its header above and a line here. The entries do not depend on one
// another, so their order carries no meaning.
void RegisterSceneComponentTypes() {
    using engine::ComponentRegistry;
    // The second argument is the type's own static reader for its stored fields.
    ComponentRegistry::Register<LightingHandler>(&LightingHandler::ReadFields);
    // Without a reader, no field function reaches the registry for this type. If such a type gains
    // stored fields, its reader has to be added to its line.
    ComponentRegistry::Register<NightObject>();
    ComponentRegistry::Register<NightParticle>(&NightParticle::ReadFields);
    ComponentRegistry::Register<ShadowCameraCtrl>(&ShadowCameraCtrl::ReadFields);
    ComponentRegistry::Register<FastShadowProjector>();
    ComponentRegistry::Register<SilhouetteLight>(&SilhouetteLight::ReadFields);
    ComponentRegistry::Register<BattleSceneConfigurator>(&BattleSceneConfigurator::ReadFields);
    ComponentRegistry::Register<HeroSceneRenderingSetting>();
    ComponentRegistry::Register<LightBeamConfigurator>();
    ComponentRegistry::Register<CloudPlane>(&CloudPlane::ReadFields);
    ComponentRegistry::Register<VegetationSettings>();
    ComponentRegistry::Register<TimelineCameraSetter>();
    ComponentRegistry::Register<EnviroumentLightData>(&EnviroumentLightData::ReadFields);
    ComponentRegistry::Register<EnvironmentConfig>(&EnvironmentConfig::ReadFields);
    ComponentRegistry::Register<TimelineEffectController>();
    ComponentRegistry::Register<SSFPRModify>(&SSFPRModify::ReadFields);
    ComponentRegistry::Register<FakePlanarReflection>(&FakePlanarReflection::ReadFields);
    ComponentRegistry::Register<PassPlanarReflectionParameters>(&PassPlanarReflectionParameters::ReadFields);
    ComponentRegistry::Register<UCColliderAccess>(&UCColliderAccess::ReadFields);
    ComponentRegistry::Register<HairRenderer>(&HairRenderer::ReadFields);
}

}  // namespace kez
