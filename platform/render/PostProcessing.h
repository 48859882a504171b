#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/assets/Asset.h"
#include "platform/assets/Texture.h"
#include "platform/math/Color.h"
#include "platform/math/Vector2.h"
#include "platform/scene/Behaviour.h"

namespace engine {

// One setting of a volume override: a value and whether this override sets it.
class VolumeParameterBase {
public:
    virtual ~VolumeParameterBase() = default;
    bool overrideState = false;
    // this = from blended towards `to` by t (floats and colours lerp, the
    // rest take `to` when t > 0).
    virtual void Interp(const VolumeParameterBase& to, float t) = 0;
    virtual void SetValue(const VolumeParameterBase& from) = 0;
    // {"value": v, "override": b} or a bare value (which overrides).
    virtual void Read(const nlohmann::json& j, const std::vector<AssetPtr>* references) = 0;
};

template <class T>
class VolumeParameter : public VolumeParameterBase {
public:
    VolumeParameter(T value = T(), bool overrides = false) : value_(value) { overrideState = overrides; }
    const T& value() const { return value_; }
    virtual void SetValue(T v) { value_ = std::move(v); }
    void Override(T v) {
        overrideState = true;
        SetValue(std::move(v));
    }
    void Interp(const VolumeParameterBase& to, float t) override {
        const auto& o = static_cast<const VolumeParameter<T>&>(to);
        if constexpr (std::is_same_v<T, float>) SetValue(value_ + (o.value_ - value_) * t);
        else if constexpr (std::is_same_v<T, Color>)
            SetValue(Color(value_.r + (o.value_.r - value_.r) * t, value_.g + (o.value_.g - value_.g) * t,
                           value_.b + (o.value_.b - value_.b) * t, value_.a + (o.value_.a - value_.a) * t));
        else if constexpr (std::is_same_v<T, Vector2>)
            SetValue(Vector2(value_.x + (o.value_.x - value_.x) * t, value_.y + (o.value_.y - value_.y) * t));
        else if (t > 0) SetValue(o.value_);
    }
    void SetValue(const VolumeParameterBase& from) override {
        SetValue(static_cast<const VolumeParameter<T>&>(from).value_);
    }
    void Read(const nlohmann::json& j, const std::vector<AssetPtr>* references) override;

protected:
    T value_;
};

// A number kept inside [min, max] on every write.
template <class T>
class ClampedParameter : public VolumeParameter<T> {
public:
    ClampedParameter(T value, T min, T max) : VolumeParameter<T>(std::clamp(value, min, max)), min(min), max(max) {}
    using VolumeParameter<T>::SetValue;
    void SetValue(T v) override { this->value_ = std::clamp(v, min, max); }
    T min, max;
};

using BoolParameter = VolumeParameter<bool>;
using FloatParameter = VolumeParameter<float>;
using IntParameter = VolumeParameter<int>;
using ColorParameter = VolumeParameter<Color>;
using Vector2Parameter = VolumeParameter<Vector2>;
using TextureParameter = VolumeParameter<std::shared_ptr<Texture>>;
using ClampedFloatParameter = ClampedParameter<float>;
using ClampedIntParameter = ClampedParameter<int>;
// A float with only a lower bound.
class MinFloatParameter : public ClampedParameter<float> {
public:
    MinFloatParameter(float value, float min) : ClampedParameter<float>(value, min, 3.402823466e38f) {}
};

// A set of parameters of one kind of effect in a volume profile.
class VolumeComponent {
public:
    virtual ~VolumeComponent() = default;
    // The kind's name ("Bloom"), as profiles store it.
    virtual std::string_view TypeName() const = 0;
    virtual std::unique_ptr<VolumeComponent> Clone() const = 0;
    // The parameters in a fixed order; null past the last.
    virtual VolumeParameterBase* Parameter(int index) = 0;
    virtual std::string_view ParameterName(int index) const = 0;
    const VolumeParameterBase* Parameter(int index) const {
        return const_cast<VolumeComponent*>(this)->Parameter(index);
    }
    // Whether the effect does anything with its current values.
    virtual bool IsActive() const { return active; }
    bool active = true;

    void SetAllOverridesTo(bool state);
    // {"active": b, "parameters": {name: {"value": v, "override": b}}}.
    void Read(const nlohmann::json& j, const std::vector<AssetPtr>* references);
};

// Kinds of override by name: profiles from bundles make theirs through it,
// and a derived kind registered under a standard name replaces it everywhere.
class VolumeComponentRegistry {
public:
    using Factory = std::function<std::unique_ptr<VolumeComponent>()>;
    static void Register(std::string typeName, Factory factory);
    static std::unique_ptr<VolumeComponent> Create(std::string_view typeName);
    // Registered names in registration order.
    static const std::vector<std::string>& Names();
};

// The overrides one or more volumes share.
class VolumeProfile : public Asset {
    KEZ_OBJECT_TYPE_DECL(VolumeProfile)
public:
    VolumeProfile() = default;
    std::vector<std::unique_ptr<VolumeComponent>> components;

    template <class T>
    T* TryGet() const {
        for (const auto& c : components)
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    template <class T>
    bool Has() const {
        return TryGet<T>() != nullptr;
    }
    // Adds the registered kind of T's name (so replaced kinds stay replaced);
    // null, with an error, when the profile has one already.
    template <class T>
    T* Add(bool overrides = false) {
        return dynamic_cast<T*>(Add(T().TypeName(), overrides));
    }
    VolumeComponent* Add(std::string_view typeName, bool overrides = false);
    VolumeComponent* Find(std::string_view typeName) const;
    template <class T>
    void Remove() {
        std::erase_if(components, [](const auto& c) { return dynamic_cast<T*>(c.get()) != nullptr; });
    }
    std::shared_ptr<VolumeProfile> Copy() const;

    // Fields: "components" [{"type", "active", "parameters"}].
    static AssetPtr FromPayload(AssetLoadContext& ctx);
};

// A volume on a scene object: global volumes apply to every camera, blended
// by weight in order of priority. Local volumes need colliders, which the
// stand-in's volumes do not have: they apply nowhere.
class Volume : public Behaviour {
public:
    ENGINE_COMPONENT(Volume)
    bool isGlobal = true;
    float priority = 0;
    float weight = 1;
    float blendDistance = 0;
    std::shared_ptr<VolumeProfile> sharedProfile;
    // This volume's own copy of the shared profile, made on first use.
    std::shared_ptr<VolumeProfile> profile();
    bool HasInstantiatedProfile() const { return instance_ != nullptr; }
    // What the volume applies: its own copy when made, else the shared one.
    const std::shared_ptr<VolumeProfile>& profileRef() const { return instance_ ? instance_ : sharedProfile; }

    // Enabled volumes in the order they were enabled.
    static const std::vector<Ref<Volume>>& EnabledVolumes();
    // Fields: isGlobal, priority, weight, blendDistance, sharedProfile (asset reference).
    static void ReadFields(Component& component, const nlohmann::json& fields);

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    std::shared_ptr<VolumeProfile> instance_;
};

// The resolved overrides for one camera: one component of each registered
// kind, at its defaults, with the volumes blended over it.
class VolumeStack {
public:
    template <class T>
    T* Get() const {
        for (const auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    VolumeComponent* Get(std::string_view typeName) const;
    // Defaults, then every global volume on a layer of the mask with a
    // weight above 0, by priority (equal priorities in enable order).
    void Update(int layerMask = -1);

private:
    std::vector<std::unique_ptr<VolumeComponent>> components_;
    std::vector<std::unique_ptr<VolumeComponent>> defaults_;
    std::vector<Volume*> sorted_;
};

// The standard overrides.
class Bloom : public VolumeComponent {
public:
    MinFloatParameter threshold{0.9f, 0};
    MinFloatParameter intensity{0, 0};
    ClampedFloatParameter scatter{0.7f, 0, 1};
    MinFloatParameter clamp{65472, 0};
    ColorParameter tint{Color::white()};
    BoolParameter highQualityFiltering{false};
    ClampedIntParameter skipIterations{1, 0, 16};
    TextureParameter dirtTexture{nullptr};
    MinFloatParameter dirtIntensity{0, 0};
    std::string_view TypeName() const override { return "Bloom"; }
    std::unique_ptr<VolumeComponent> Clone() const override { return std::make_unique<Bloom>(*this); }
    VolumeParameterBase* Parameter(int i) override;
    std::string_view ParameterName(int i) const override;
    bool IsActive() const override { return active && intensity.value() > 0; }
};

class Vignette : public VolumeComponent {
public:
    ColorParameter color{Color::black()};
    Vector2Parameter center{Vector2(0.5f, 0.5f)};
    ClampedFloatParameter intensity{0, 0, 1};
    ClampedFloatParameter smoothness{0.2f, 0.01f, 1};
    BoolParameter rounded{false};
    std::string_view TypeName() const override { return "Vignette"; }
    std::unique_ptr<VolumeComponent> Clone() const override { return std::make_unique<Vignette>(*this); }
    VolumeParameterBase* Parameter(int i) override;
    std::string_view ParameterName(int i) const override;
    bool IsActive() const override { return active && intensity.value() > 0; }
};

class ColorAdjustments : public VolumeComponent {
public:
    FloatParameter postExposure{0};
    ClampedFloatParameter contrast{0, -100, 100};
    ColorParameter colorFilter{Color::white()};
    ClampedFloatParameter hueShift{0, -180, 180};
    ClampedFloatParameter saturation{0, -100, 100};
    std::string_view TypeName() const override { return "ColorAdjustments"; }
    std::unique_ptr<VolumeComponent> Clone() const override { return std::make_unique<ColorAdjustments>(*this); }
    VolumeParameterBase* Parameter(int i) override;
    std::string_view ParameterName(int i) const override;
    bool IsActive() const override;
};

enum class DepthOfFieldMode { Off = 0, Gaussian = 1, Bokeh = 2 };

class DepthOfField : public VolumeComponent {
public:
    VolumeParameter<DepthOfFieldMode> mode{DepthOfFieldMode::Off};
    MinFloatParameter gaussianStart{10, 0};
    MinFloatParameter gaussianEnd{30, 0};
    ClampedFloatParameter gaussianMaxRadius{1, 0.5f, 1.5f};
    BoolParameter highQualitySampling{false};
    MinFloatParameter focusDistance{10, 0.1f};
    ClampedFloatParameter aperture{5.6f, 1, 32};
    ClampedFloatParameter focalLength{50, 1, 300};
    ClampedIntParameter bladeCount{5, 3, 9};
    ClampedFloatParameter bladeCurvature{1, 0, 1};
    ClampedFloatParameter bladeRotation{0, -180, 180};
    std::string_view TypeName() const override { return "DepthOfField"; }
    std::unique_ptr<VolumeComponent> Clone() const override { return std::make_unique<DepthOfField>(*this); }
    VolumeParameterBase* Parameter(int i) override;
    std::string_view ParameterName(int i) const override;
    bool IsActive() const override { return active && mode.value() != DepthOfFieldMode::Off; }
};

class ColorLookup : public VolumeComponent {
public:
    TextureParameter texture{nullptr};
    ClampedFloatParameter contribution{1, 0, 1};
    std::string_view TypeName() const override { return "ColorLookup"; }
    std::unique_ptr<VolumeComponent> Clone() const override { return std::make_unique<ColorLookup>(*this); }
    VolumeParameterBase* Parameter(int i) override;
    std::string_view ParameterName(int i) const override;
    // A lookup texture is as high as it is wide to the power of one half.
    bool IsActive() const override { return active && contribution.value() > 0 && texture.value() != nullptr; }
};

enum class MotionBlurQuality { Low = 0, Medium = 1, High = 2 };

class MotionBlur : public VolumeComponent {
public:
    VolumeParameter<MotionBlurQuality> quality{MotionBlurQuality::Low};
    ClampedFloatParameter intensity{0, 0, 1};
    ClampedFloatParameter clamp{0.05f, 0, 0.2f};
    std::string_view TypeName() const override { return "MotionBlur"; }
    std::unique_ptr<VolumeComponent> Clone() const override { return std::make_unique<MotionBlur>(*this); }
    VolumeParameterBase* Parameter(int i) override;
    std::string_view ParameterName(int i) const override;
    bool IsActive() const override { return active && intensity.value() > 0; }
};

class PaniniProjection : public VolumeComponent {
public:
    ClampedFloatParameter distance{0, 0, 1};
    ClampedFloatParameter cropToFit{1, 0, 1};
    std::string_view TypeName() const override { return "PaniniProjection"; }
    std::unique_ptr<VolumeComponent> Clone() const override { return std::make_unique<PaniniProjection>(*this); }
    VolumeParameterBase* Parameter(int i) override;
    std::string_view ParameterName(int i) const override;
    bool IsActive() const override { return active && distance.value() > 0; }
};

}  // namespace engine
