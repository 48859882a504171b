#pragma once

#include <vector>

#include "platform/scene/Component.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Ref.h"

namespace kez {

// Who holds a map object on the hide layer. Several parts hide map objects
// (the level-of-detail reactors, formation units, the on-screen limiter);
// each sets and clears only its own hold, and the object comes back to a
// show layer only when the last hold is cleared, on the layer of the one
// that cleared it. Added to an object on its first hold; it stays while the
// object lives (also in its pool). A holder that is destroyed holds nothing.
class HideRecord : public engine::Component {
public:
    ENGINE_COMPONENT(HideRecord)
    HideRecord() = default;
    // A copy holds nothing: the holders belong to the original.
    HideRecord(const HideRecord& other) : engine::Component(other) {}

    // `holder` holds the object (with `children`, every descendant too) and
    // puts it on `hideLayer`, also when it held it already.
    static void Hide(engine::GameObject& go, const engine::Object& holder, int hideLayer, bool children = true);
    // `holder` lets go; each object that nobody holds any more goes to
    // `showLayer` (also when `holder` never held it). Whether `go` itself
    // went there.
    static bool Show(engine::GameObject& go, const engine::Object& holder, int showLayer, bool children = true);
    static bool IsHeldBy(const engine::GameObject& go, const engine::Object& holder);
    static bool IsHeld(const engine::GameObject& go);

private:
    bool Holds(const engine::Object& holder) const;
    // Drops destroyed holders; whether anyone holds the object.
    bool AnyHolder();

    std::vector<engine::Ref<engine::Object>> holders_;
};

}  // namespace kez
