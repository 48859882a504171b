/*
 * Exposes the batched sprite renderer to Lua: loading by atlas and sprite name, stored settings as
 * plain fields, and render state such as mesh, material and colour through getters and setters.
 */
#include "scripting/BatcherRendererBinding.h"

#include <memory>
#include <string>

#include "platform/lua/Lua.h"
#include "rendering/BatcherRenderer.h"
#include "rendering/SPRenderModify.h"
#include "scripting/EngineValues.h"

namespace kez {

void RegisterBatcherRenderer(engine::LuaState& state) {
    using B = BatcherRenderer;
    using LD = B::LoadDelegate;
    // m_draw_mode crosses as an integer, cast both ways, so scripts need no bound enumeration
    // type. specialMaterial is given a getter only; m_special_material is the field a script can
    // write.
    engine::LuaClass<B>(state, "BatcherRenderer")
        .Inherits<engine::Behaviour>()
        .Method("init", &B::init)
        .Method(
            "loadResource", [](B& b, std::string atlas, std::string sprite) { b.loadResource(atlas, sprite); },
            [](B& b, std::string atlas, std::string sprite, LD cb) { b.loadResource(atlas, sprite, cb); },
            [](B& b, std::string atlas, std::string sprite, LD cb, bool zOff) {
                // Default arguments are lost through a member pointer, so each count from two to
                // five has its own lambda. The callback precedes both flags, so a script that sets
                // zOff or isWeb has to fill its place too.
                b.loadResource(atlas, sprite, cb, zOff);
            },
            [](B& b, std::string atlas, std::string sprite, LD cb, bool zOff, bool isWeb) {
                b.loadResource(atlas, sprite, cb, zOff, isWeb);
            })
        .Method("beforeSerialize", &B::beforeSerialize)
        .Method("afterDeserialize", &B::afterDeserialize)
        .Field("m_atlas_name", &B::m_atlas_name)
        .Field("m_sprite_name", &B::m_sprite_name)
        .Field("m_is_zoff", &B::m_is_zoff)
        .Field("m_is_web", &B::m_is_web)
        .Field("m_init_sorting_order", &B::m_init_sorting_order)
        .Property(
            "m_draw_mode", [](const B& b) { return static_cast<int>(b.m_draw_mode); },
            [](B& b, int mode) { b.m_draw_mode = static_cast<engine::SpriteDrawMode>(mode); })
        .Field("size", &B::size)
        .Field("m_special_material", &B::m_special_material)
        .Field("m_use_as_sp", &B::m_use_as_sp)
        .Field("m_use_special", &B::m_use_special)
        .Property("mesh", &B::mesh, &B::SetMesh)
        .Property("material", &B::material, &B::SetMaterial)
        .Property("sharedMaterial", &B::sharedMaterial, &B::SetSharedMaterial)
        .Property("color", &B::color, &B::SetColor)
        .Property("sortingOrder", &B::sortingOrder, &B::SetSortingOrder)
        .Property("specialMaterial", &B::specialMaterial);
    // Registered with its base class alone: scripts can hold one and use what Behaviour offers,
    // but reach no members of its own.
    engine::LuaClass<SPRenderModify>(state, "SPRenderModify").Inherits<engine::Behaviour>();
}

}  // namespace kez
