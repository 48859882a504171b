#pragma once

#include <string_view>
#include <vector>

namespace kez {

class ScreenLimitUnitBase;

// Counts the registered on-screen units of each kind against the kind's
// limit and puts every registered unit in the normal (shown) or the
// streamline (hidden) mode. Registration changes only ask for an evaluation;
// it runs once, at the end of the frame. Process-wide; main thread only.
class ScreenLimitManager {
public:
    enum class ScreenLimitMode { None = 0, Streamline = 1, Normal = 2 };
    enum class ResourceType { SpriteAnimation = 0, Model = 1 };
    static constexpr std::string_view kWaitName = "do_update_screen_limit";

    static ScreenLimitManager* GetInstance();
    // The instance when it has been made, else null.
    static ScreenLimitManager* Existing();

    // Appends the unit to its kind's list unless it is there, brings it to
    // the current mode and asks for an evaluation.
    void AddUnit(ScreenLimitUnitBase* unit);
    // Takes the unit out of its list when it is there and asks for an evaluation.
    void RemoveUnit(ScreenLimitUnitBase* unit);
    // One evaluation at the end of this frame, however often asked.
    void ReadyDoOnce();
    // Streamline when the first kind (in the order the kinds first
    // registered) with more units than its first unit's limit exists.
    ScreenLimitMode CheckLimit() const;
    // The force mode when set, else what the counts call for.
    void doUpdate();
    // Stores the mode and brings every registered unit to it, list by list.
    void ChangeMode(ScreenLimitMode mode);
    // Forgets every unit; each may register again.
    void clearAll();

    ScreenLimitMode ForceMode() const { return m_forceMode; }
    void SetForceMode(ScreenLimitMode mode) { m_forceMode = mode; }
    ScreenLimitMode CurrentMode() const { return m_cur_mode; }
    void SetCurrentMode(ScreenLimitMode mode) { m_cur_mode = mode; }
    // "Hide" and "Scene", looked up on first read.
    int HideLayer();
    int ShowLayer();

    // The registered units of a kind, in registration order.
    std::vector<ScreenLimitUnitBase*> Units(ResourceType type) const;
    int UnitCount(ResourceType type) const;

private:
    // One kind's units as a list threaded through the units themselves, so
    // that joining and leaving take the same time among any number of units.
    struct UnitList {
        ResourceType type;
        ScreenLimitUnitBase* head = nullptr;
        ScreenLimitUnitBase* tail = nullptr;
        int count = 0;
    };
    friend class ScreenLimitUnitBase;  // a unit freed while listed unlinks itself
    UnitList* Find(ResourceType type);
    const UnitList* Find(ResourceType type) const;
    void Unlink(ScreenLimitUnitBase* unit);

    std::vector<UnitList> m_unit_dic;
    ScreenLimitMode m_forceMode = ScreenLimitMode::None;
    ScreenLimitMode m_cur_mode = ScreenLimitMode::Normal;
    int m_hide_layer = -1;
    int m_show_layer = -1;
    // The next unit of every walk over the units in progress: a unit that
    // leaves meanwhile moves them on, so no walk reaches a removed unit.
    std::vector<ScreenLimitUnitBase**> walks_;
};

}  // namespace kez
