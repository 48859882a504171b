#pragma once

#include <memory>
#include <string>

#include "platform/assets/Material.h"
#include "platform/assets/Shader.h"
#include "platform/assets/Texture.h"
#include "platform/loop/Seam.h"

namespace engine {
class GameObject;
}

namespace kez {

// Dual-filtering blur (down-sample, then up-sample) for textures through the
// shader "Hidden/DualFiltering" (passes 0 down, 1 up, 2 and 3 the map fog's
// two steps), with the fixed 256 x 256 fog control texture and the material
// presets of the map's fogs. Every temporary goes back before a call returns.
class DualFiltering {
public:
    static constexpr const char* kShaderName = "Hidden/DualFiltering";
    static constexpr const char* kMaterialPath = "Materials/Common/Hidden_DualFiltering";

    static std::shared_ptr<engine::Material> mat;
    static int EdgeColorPpid();  // "_EdgeColor"
    // The shader of that name from the shader cache, or null.
    static std::shared_ptr<engine::Shader> dualFilteringShader();
    // 256 x 256, no depth, single-channel 8-bit where supported; made on first use.
    static const std::shared_ptr<engine::RenderTexture>& FogControl();

    // Logs the missing shader and goes on with the current material; else
    // makes the material or gives it the shader. Whether a material exists.
    static bool CheckAvailable();

    // n steps down and back up, in place; nothing for n of 0 or below.
    static void DoDualFiltering(engine::Texture2D* tex, int n, int padding);
    // `down` steps down and `up` steps up; the result in dstTex, else in a
    // new single-channel texture of the final size (tex itself when down
    // equals up and tex is readable).
    static std::shared_ptr<engine::Texture2D> FilterTexture(const std::shared_ptr<engine::Texture2D>& tex,
                                                            const std::shared_ptr<engine::Texture2D>& dstTex,
                                                            int downScaling, int upScaling, int padding);
    static std::shared_ptr<engine::RenderTexture> MapFogFilter(engine::Texture* tex);
    static void SetupNewbieFogMat();
    static void SetupCloudMat();

    // The world camera's scene object, which holds the material's loader;
    // none by default.
    static engine::Seam<engine::GameObject*()> WorldCameraObject;
    // `mat` = an instance of the material at `path`, bound to the world
    // camera's object (none when it does not load or there is no camera).
    static void SetupDualFilteringMaterial(const std::string& path);
    // The scripts' operations load kMaterialPath first when there is no material.
    static void EnsureMaterial();

    static void Reset();
};

}  // namespace kez
