/*
 * Applies the graphics level to a single object, driven by per-level lists read from JSON.
 * ReadFields fills the lists, Awake takes the level once from GraphicsSettingManager, and Start
 * acts on it according to m_type. Because the level is copied in Awake, a later SetGraphicsLevel
 * does not reach units that are already awake. A missing or empty list means that its setting is
 * left untouched.
 */
#include "rendering/GraphicsUnit.h"

#include <algorithm>

#include "core/KEZLog.h"
#include "platform/render/PostProcessing.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/LayerMask.h"
#include "rendering/GraphicsSettingManager.h"

namespace kez {

namespace {

const bool kRegistered = [] {
    engine::ComponentRegistry::Register<GraphicsUnit>(&GraphicsUnit::ReadFields);
    return true;
}();

// A missing key or a non-array keeps the current list, whereas an empty array clears it. Elements
// of the wrong type are dropped, so those after them move up one level; integers are clamped to
// int, 3000000000 becoming 2147483647.
template <class T>
void readList(const nlohmann::json& f, const char* key, std::vector<T>& out) {
    auto it = f.find(key);
    if (it == f.end() || !it->is_array()) return;
    out.clear();
    for (const auto& v : *it) {
        if constexpr (std::is_same_v<T, bool>) {
            if (v.is_boolean()) out.push_back(v.get<bool>());
        } else if (v.is_number_integer()) {
            out.push_back(int(std::clamp<std::int64_t>(v.get<std::int64_t>(), INT32_MIN, INT32_MAX)));
        }
    }
}

// The list's entry for the unit's level, or none for a missing or empty list.
template <class T>
const T* pick(const std::vector<T>& list, int levelInt, T& slot) {
    // The value is copied into the caller's slot because std::vector<bool> packs its entries and
    // has no bool to point at. Without an entry the slot keeps the caller's initial value.
    if (list.empty()) return nullptr;
    slot = list[GraphicsUnit::EntryIndex(levelInt, list.size())];
    return &slot;
}

}  // namespace

// For three entries, index 2 (HIGH) gives 2 and index 3 (PERFECT) is held at 2; NONE arrives as -1
// and gives 0. An empty list also gives 0, which is no valid entry, so callers test for emptiness
// first.
std::size_t GraphicsUnit::EntryIndex(int levelInt, std::size_t length) {
    if (length == 0 || levelInt <= 0) return 0;
    return std::min(std::size_t(levelInt), length - 1);
}

void GraphicsUnit::Awake() {
    (void)kRegistered;
    m_level = GraphicsSettingManager::GetGraphicsLevel();
    m_level_int = m_level - 1;
}

void GraphicsUnit::Start() {
    switch (m_type) {
        case SettingType::Enable:
        case SettingType::Active: {
            bool keep = true;
            // The order matters: pick writes keep before it is read. An absent entry or a true one
            // ends here, so this branch can only hide an object, never show one.
            if (!pick(m_enable_list, m_level_int, keep) || keep) return;
            if (m_type == SettingType::Active) {
                gameObject()->SetActive(false);
                return;
            }
            const int hide = engine::LayerMask::NameToLayer("Hide");
            if (hide < 0) {
                KEZLog::Warning("GraphicsUnit", "no layer named Hide: {0} stays shown",
                                {FormatArg(gameObject()->name())});
                return;
            }
            gameObject()->SetLayer(hide);
            return;
        }
        case SettingType::Pps: ApplyPostProcess(); return;
    }
}

void GraphicsUnit::ApplyPostProcess() {
    auto* volume = gameObject()->GetComponent<engine::Volume>();
    // Without a volume and a profile on this same object there is nothing to switch.
    if (!volume || !volume->sharedProfile) return;
    // The volume's own copy: the shared profile asset stays as loaded.
    const auto profile = volume->profile();
    // Changes an override only if the profile has it and the list has an entry for the level.
    auto toggle = [&](std::string_view kind, const std::vector<bool>& list) {
        bool on = false;
        if (auto* c = profile->Find(kind); c && pick(list, m_level_int, on)) c->active = on;
    };
    toggle("Vignette", m_vig_enable);
    if (auto* bloom = profile->Find("Bloom")) {
        int n = 0;
        if (pick(m_bloom_ites, m_level_int, n)) {
            // One number serves as both switch and strength: with the list 0, 2, 4, LOW turns
            // bloom off and MEDIUM turns it on with 2 iterations.
            bloom->active = n > 0;
            // Parameters are walked by index until null and matched by name; the cast skips one
            // that does not hold an int.
            for (int i = 0; engine::VolumeParameterBase* p = bloom->Parameter(i); ++i)
                if (bloom->ParameterName(i) == "iterations")
                    if (auto* iterations = dynamic_cast<engine::VolumeParameter<int>*>(p)) iterations->Override(n);
        }
    }
    toggle("ColorAdjustments", m_color_enable);
    toggle("Distortion", m_distortion_enable);
    toggle("DepthOfField", m_dof_enable);
    toggle("ColorLookup", m_color_lookup_enable);
}

void GraphicsUnit::ReadFields(engine::Component& component, const nlohmann::json& f) {
    // A reference cast, so a component of another type throws std::bad_cast instead of being
    // misread.
    auto& u = dynamic_cast<GraphicsUnit&>(component);
    if (!f.is_object()) return;
    if (auto it = f.find("m_type"); it != f.end() && it->is_number_integer()) {
        const auto t = it->get<std::int64_t>();
        // Numbers outside the three setting types are ignored, keeping the member's current value.
        if (t >= 0 && t <= 2) u.m_type = SettingType(int(t));
    }
    readList(f, "m_enable_list", u.m_enable_list);
    readList(f, "m_vig_enable", u.m_vig_enable);
    readList(f, "m_bloom_ites", u.m_bloom_ites);
    readList(f, "m_color_enable", u.m_color_enable);
    readList(f, "m_distortion_enable", u.m_distortion_enable);
    readList(f, "m_dof_enable", u.m_dof_enable);
    readList(f, "m_color_lookup_enable", u.m_color_lookup_enable);
}

}  // namespace kez
