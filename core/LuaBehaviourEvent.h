#pragma once

#include <string_view>

#include "platform/lua/LuaRef.h"
#include "platform/scene/Behaviour.h"

namespace kez {

// Forwards its object's life cycle to the functions of a script table:
// "onEnable", "start", "update", "lateUpdate", "onDisable", "onDestroy", each
// called with the table as its one argument (self).
class LuaBehaviourEvent : public engine::Behaviour {
public:
    ENGINE_COMPONENT(LuaBehaviourEvent)

    engine::LuaTable luaTable;

    // Calls the table's function of that name, looked up anew each time;
    // nothing when there is no table or the field is no function. A script
    // error is reported and the component goes on.
    void CallLuaFunction(std::string_view function);

protected:
    void OnEnable() override { CallLuaFunction("onEnable"); }
    void Start() override { CallLuaFunction("start"); }
    void Update() override { CallLuaFunction("update"); }
    void LateUpdate() override { CallLuaFunction("lateUpdate"); }
    void OnDisable() override { CallLuaFunction("onDisable"); }
    void OnDestroy() override;
};

}  // namespace kez
