/*
 * Shapes the curves of carousel items, holds a scroll view's content inside a rectangle,
 * alternates row backgrounds and teaches the component registry to fill the list components from
 * template JSON. The components work independently of each other; what joins them is the
 * registration, which runs once, either during static initialisation or at an earlier explicit
 * call. Template values overwrite the members' defaults, so a key that is absent leaves the
 * default in force.
 */
#include "ui/lists/ListWidgets.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/ext/HierarchyText.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/log/Debug.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/Transform.h"
#include "ui/TemplateFields.h"
#include "ui/lists/FlexibleWrapContent.h"
#include "ui/lists/MultiRowWrapContent.h"
#include "ui/toolkit/ToolkitComponents.h"
#include "ui/toolkit/UIPanel.h"

namespace kez {

bool FlexibleScrollViewContent::resetScaleCurve(float left, float right) {
    const float c = centerXValue;
    // Each side's slope divides by its distance to the centre.
    if (!(left < c) || !(right > c)) {
        // The tests are written as negations so that a NaN limit is refused here as well. The
        // curve keeps its former keys.
        engine::Debug::LogError("[FlexibleScrollViewContent] resetScaleCurve needs left < " + std::to_string(c) +
                                " < right, got " + std::to_string(left) + ", " + std::to_string(right) + ": " +
                                HierarchyText::GetHierarchyPath(transform()));
        return false;
    }
    // Slopes of the two sides, in scale per unit of place. With the default scales and centre,
    // limits of 0.25 and 0.75 give 2 and -2.
    const float a = (maxScale - minScale) / (c - left);
    const float b = (minScale - maxScale) / (right - c);
    // Each key is time, value, incoming and outgoing tangent. Both ends of a segment carry that
    // segment's slope, which makes it a straight line; the outer segments are flat with slope 0.
    scaleCurve = engine::AnimationCurve({{0, minScale, 0, 0},
                                         {left, minScale, 0, a},
                                         {c, maxScale, a, b},
                                         {right, minScale, b, 0},
                                         {1, minScale, 0, 0}});
    return true;
}

// Runs opposite to the scale: the default values give 0.8 at the limits and 0 at the centre. The
// keys carry no slopes, so nothing is divided by the distance to the centre and the limits aren't
// checked.
void FlexibleScrollViewContent::resetAlphaCurve(float left, float right) {
    const float c = centerXValue;
    alphaCurve =
        engine::AnimationCurve({{0, maxAlpha}, {left, maxAlpha}, {c, minAlpha}, {right, maxAlpha}, {1, maxAlpha}});
}

// The step is added first and the resulting position is limited, so a large step ends at the edge
// of the rectangle instead of being dropped.
void MyScrollView::MoveRelative(engine::Vector3 relative) {
    engine::Vector3 p = transform()->localPosition() + relative;
    // max before min: a reversed rectangle gives its max, never undefined.
    p.x = std::min(std::max(p.x, minXY_.x), maxXY_.x);
    p.y = std::min(std::max(p.y, minXY_.y), maxXY_.y);
    p.z = 0;
    transform()->SetLocalPosition(p);
    // The clip offset is the negated position, so the visible window stays put while the content
    // moves under it: content at y = 120 needs an offset of -120.
    if (UIPanel* clip = panel()) clip->SetClipOffset({-p.x, -p.y});
    UpdateScrollbars(false);
}

// Sibling index 0 shows the first background and hides the second, index 1 the reverse. Either
// reference may be empty. The index is read only here, so a row moved among its siblings keeps its
// look until it is next enabled.
void ListItemExtend::Apply() {
    const bool even = transform()->GetSiblingIndex() % 2 == 0;
    if (engine::GameObject* first = firstBg.get()) first->SetActive(even);
    if (engine::GameObject* second = secondBg.get()) second->SetActive(!even);
}

bool RegisterListComponents() {
    using nlohmann::json;
    using template_fields::Read;
    // The static's initialiser does the work on the first call, and later calls just return the
    // stored result, so it may be called from several places.
    static const bool registered = [] {
        RegisterToolkitComponents();
        engine::ComponentRegistry::Register<MultiRowWrapContent>([](engine::Component& c, const json& f) {
            // The cast to a reference throws if the component isn't of the registered type, so
            // fields can't be written into the wrong object.
            auto& m = dynamic_cast<MultiRowWrapContent&>(c);
            ReadWrapContentFields(m, f);
            Read(f, "rowNum", m.rowNum);
            Read(f, "rowWidth", m.rowWidth);
        });
        // The two callbacks are functions and have no template field; they stay empty until code
        // sets them.
        engine::ComponentRegistry::Register<FlexibleWrapContent>([](engine::Component& c, const json& f) {
            auto& w = dynamic_cast<FlexibleWrapContent&>(c);
            Read(f, "itemSize", w.itemSize);
            Read(f, "cullContent", w.cullContent);
            Read(f, "minIndex", w.minIndex);
            Read(f, "maxIndex", w.maxIndex);
            Read(f, "hideInactive", w.hideInactive);
        });
        engine::ComponentRegistry::Register<FlexibleScrollViewContent>([](engine::Component& c, const json& f) {
            auto& s = dynamic_cast<FlexibleScrollViewContent&>(c);
            // Pairs each key with the address of its member, so one Read call serves all four
            // floats.
            for (auto [key, field] : {std::pair{"minScale", &s.minScale}, std::pair{"maxScale", &s.maxScale},
                                      std::pair{"minAlpha", &s.minAlpha}, std::pair{"maxAlpha", &s.maxAlpha}})
                Read(f, key, *field);
            // A curve is replaced only if its key is present and FromJson can read the value;
            // otherwise the current one stays.
            for (auto [key, curve] : {std::pair{"scaleCurve", &s.scaleCurve}, std::pair{"alphaCurve", &s.alphaCurve}})
                if (const json* v = template_fields::Find(f, key))
                    if (auto read = engine::AnimationCurve::FromJson(*v)) *curve = std::move(*read);
        });
        engine::ComponentRegistry::Register<MyScrollView>([](engine::Component& c, const json& f) {
            auto& v = dynamic_cast<MyScrollView&>(c);
            Read(f, "minXY_", v.minXY_);
            Read(f, "maxXY_", v.maxXY_);
        });
        engine::ComponentRegistry::Register<ListItemExtend>([](engine::Component& c, const json& f) {
            auto& e = dynamic_cast<ListItemExtend&>(c);
            // Without the key the reference stays empty, which Apply skips.
            if (const json* v = template_fields::Find(f, "firstBg"))
                engine::ObjectTemplate::ResolveObjectReference(*v, e.firstBg);
            if (const json* v = template_fields::Find(f, "secondBg"))
                engine::ObjectTemplate::ResolveObjectReference(*v, e.secondBg);
        });
        return true;
    }();
    return registered;
}

namespace {
// Registers the components as this unit's statics are initialised, without an explicit call.
const bool kRegistered = RegisterListComponents();
}  // namespace

}  // namespace kez
