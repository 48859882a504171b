/*
 * Combines a material's own queue, property values and keywords with what its shader declares. The
 * material's queue wins over the shader's, while a shader that lists properties decides alone
 * which ones exist. Queries that need the shader have a fallback for a null one. Copies share the
 * shader pointer but hold their own keyword set and queue.
 */
#include "platform/assets/Material.h"

#include "platform/log/Debug.h"

namespace engine {

KEZ_OBJECT_TYPE_DEF(Material, &Asset::StaticType())

Material::Material(const Material& source)
    : Asset(),
      renderQueue_(source.renderQueue_),
      props_(source.props_),
      keywords_(source.keywords_),
      enableInstancing(source.enableInstancing),
      shader(source.shader) {
    // The base starts as a fresh Asset, so the name and hideFlags have to be carried over by hand.
    SetName(source.name());
    hideFlags = source.hideFlags;
}

std::shared_ptr<Material> Material::Instantiate(const Material& source) {
    auto m = std::make_shared<Material>(source);
    m->SetName(source.name() + "(Clone)");
    return m;
}

int Material::renderQueue() const {
    // Zero counts as an explicit queue; only -1 falls through to the shader.
    if (renderQueue_ >= 0) return renderQueue_;
    return shader ? shader->renderQueue : 2000;
}

bool Material::SetRenderQueue(int queue) {
    if (queue < -1 || queue > 5000) {
        Debug::LogError("Render queue value outside of the allowed range (-1 - 5000). Value: " + std::to_string(queue));
        return false;
    }
    renderQueue_ = queue;
    return true;
}

bool Material::HasProperty(PropertyId p) const {
    if (!shader) return false;
    // A value set for a property outside a non-empty declared list is reported as absent, even if
    // props_ holds it.
    if (!shader->properties.empty()) return shader->DeclaresProperty(p);
    return props_.Has(p);
}

Vector2 Material::GetTextureScale(PropertyId p) const {
    const auto* t = props_.FindTexture(p);
    return t ? t->scale : Vector2(1, 1);
}

Vector2 Material::GetTextureOffset(PropertyId p) const {
    const auto* t = props_.FindTexture(p);
    return t ? t->offset : Vector2(0, 0);
}

void Material::SetShaderKeywords(const std::vector<std::string>& keywords) {
    keywords_ = std::set<std::string>(keywords.begin(), keywords.end());
}

std::string Material::GetPassName(int pass) const {
    if (!shader || pass < 0 || pass >= shader->passCount()) return {};
    return shader->passes[std::size_t(pass)].name;
}

std::string Material::GetTag(std::string_view tag, bool, const std::string& defaultValue) const {
    if (!shader) return defaultValue;
    std::string v = shader->FindSubshaderTagValue(tag);
    return v.empty() ? defaultValue : v;
}

void Material::CopyPropertiesFromMaterial(const Material& other) {
    if (&other == this) return;
    props_ = other.props_;
    keywords_ = other.keywords_;
}

void Material::OnUnload() {
    // From here on the queries take their null-shader fallbacks: no passes, no properties, and
    // queue 2000 unless one was set.
    shader.reset();
    props_.Clear();
}

}  // namespace engine
