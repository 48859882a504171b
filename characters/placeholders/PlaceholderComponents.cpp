/*
 * Makes the placeholder types and ParticleLayer known to the component registry, each paired with
 * the ReadFields function that fills it from template JSON. Registration has to happen before a
 * template that names one of these types is instantiated.
 */
#include "characters/placeholders/PlaceholderComponents.h"

#include "characters/effects/ParticleLayer.h"
#include "characters/placeholders/AsyncEffect.h"
#include "characters/placeholders/AsyncGameObject.h"
#include "characters/placeholders/AsyncGameStartEffect.h"
#include "characters/placeholders/AsyncMaterialTextures.h"
#include "characters/placeholders/AsyncRenderMaterial.h"
#include "characters/placeholders/AsyncVosselModel.h"
#include "platform/scene/ComponentRegistry.h"

namespace kez {

bool RegisterPlaceholderComponents() {
    // A local static is initialized on the first call only, even with several threads calling;
    // later calls just return the stored true.
    static const bool once = [] {
        using engine::ComponentRegistry;
        ComponentRegistry::Register<ParticleLayer>(&ParticleLayer::ReadFields);
        ComponentRegistry::Register<AsyncEffect>(&AsyncEffect::ReadFields);
        ComponentRegistry::Register<AsyncGameObject>(&AsyncGameObject::ReadFields);
        ComponentRegistry::Register<AsyncGameStartEffect>(&AsyncGameStartEffect::ReadFields);
        ComponentRegistry::Register<AsyncVosselModel>(&AsyncVosselModel::ReadFields);
        ComponentRegistry::Register<AsyncMaterialTextures>(&AsyncMaterialTextures::ReadFields);
        ComponentRegistry::Register<AsyncRenderMaterial>(&AsyncRenderMaterial::ReadFields);
        return true;
    }();
    return once;
}

}  // namespace kez
