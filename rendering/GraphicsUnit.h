#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "platform/scene/Behaviour.h"

namespace kez {

// A per-object quality switch: before its first frame it hides or
// deactivates its object, or switches the post-process overrides of the
// volume on its object, by the graphics level taken when it was created.
// Each list has one entry per level from LOW (entry 0) up; a level past
// the list uses its last entry, and NONE counts as LOW. It acts once.
class GraphicsUnit : public engine::Behaviour {
public:
    ENGINE_COMPONENT(GraphicsUnit)

    enum class SettingType { Enable = 0, Pps = 1, Active = 2 };

    int m_level = 0;
    int m_level_int = 0;
    SettingType m_type = SettingType::Enable;
    std::vector<bool> m_enable_list;
    std::vector<bool> m_vig_enable;
    std::vector<int> m_bloom_ites;
    std::vector<bool> m_color_enable;
    std::vector<bool> m_distortion_enable;
    std::vector<bool> m_dof_enable;
    std::vector<bool> m_color_lookup_enable;

    // The list entry for a level index: clamped into the list.
    static std::size_t EntryIndex(int levelInt, std::size_t length);
    // Fields as the members are named; m_type as its number.
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Awake() override;
    void Start() override;

private:
    void ApplyPostProcess();
};

}  // namespace kez
