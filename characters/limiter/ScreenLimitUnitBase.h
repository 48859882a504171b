#pragma once

#include <functional>

#include <nlohmann/json_fwd.hpp>

#include "characters/limiter/ScreenLimitManager.h"
#include "platform/scene/Behaviour.h"

namespace kez {

// A unit the on-screen limiter counts: registered while its object is alive
// and out of its pool (start, pool messages "OnCreate" and "OnDiscreate",
// destruction). A mode change runs DoChange, then the change delegate.
class ScreenLimitUnitBase : public engine::Behaviour {
public:
    using ScreenLimitMode = ScreenLimitManager::ScreenLimitMode;
    using ResourceType = ScreenLimitManager::ResourceType;
    using ChangeDelegate = std::function<void()>;

    ScreenLimitUnitBase(ResourceType type, int limit);
    // A copy is not registered and has no mode yet.
    ScreenLimitUnitBase(const ScreenLimitUnitBase& other);
    ~ScreenLimitUnitBase() override;

    ResourceType Type() const { return m_type; }
    void SetType(ResourceType type) { m_type = type; }
    int LimitNum() const { return m_limit_num; }
    void SetLimitNum(int limit) { m_limit_num = limit; }
    bool has_register() const { return has_register_; }
    ScreenLimitMode CurrentMode() const { return m_cur_mode; }

    ChangeDelegate changeDelegate;

    void DoRegister();
    void ReleaseRegister();
    // Nothing when the unit is in `status` already.
    void UpdateStatus(ScreenLimitMode status);

    // Fields: m_limit_num.
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    virtual void DoChange() {}
    void Start() override { DoRegister(); }
    void OnDestroy() override { ReleaseRegister(); }

private:
    friend class ScreenLimitManager;
    void RegisterPoolMessages();

    ResourceType m_type;
    int m_limit_num;
    bool has_register_ = false;
    ScreenLimitMode m_cur_mode = ScreenLimitMode::None;
    // The manager's list links.
    bool listed_ = false;
    ResourceType listedType_ = ResourceType::SpriteAnimation;
    ScreenLimitUnitBase* prev_ = nullptr;
    ScreenLimitUnitBase* next_ = nullptr;
};

// Its own object (not its children) on the show layer in the normal mode,
// else on the hide layer, through the object's hide record.
class ScreenLimitUnitLayer : public ScreenLimitUnitBase {
public:
    using ScreenLimitUnitBase::ScreenLimitUnitBase;

protected:
    void DoChange() override;
};

class ScreenLimitUnitSpriteAnimation : public ScreenLimitUnitLayer {
public:
    ENGINE_COMPONENT(ScreenLimitUnitSpriteAnimation)
    ScreenLimitUnitSpriteAnimation() : ScreenLimitUnitLayer(ResourceType::SpriteAnimation, 100) {}
};

class ScreenLimitUnitModel : public ScreenLimitUnitLayer {
public:
    ENGINE_COMPONENT(ScreenLimitUnitModel)
    ScreenLimitUnitModel() : ScreenLimitUnitLayer(ResourceType::Model, 10) {}
};

// The unit kinds for templates.
void RegisterScreenLimitComponents();

}  // namespace kez
