/*
 * Keeps a registry of characters by layer index and fits a box collider to the visible part of a
 * character. Start fills the registry slot, collects the renderers and marks their materials.
 * LateUpdate then runs FitBounds, which takes the edges of the renderers' joint box, has ClipLines
 * cut them by one frustum plane after another, and measures what is left. ClipLines works in place
 * on _lineList and closes each cut with new edges, whose order comes from SortCutPoints. The
 * shadow pass reads the registry and writes mainLayer.
 */
#include "rendering/shadows/UCColliderAccess.h"

#include <algorithm>
#include <cmath>

#include "platform/assets/Material.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/loop/ResetList.h"
#include "platform/math/Bounds.h"
#include "platform/math/Mathf.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/LayerMask.h"
#include "platform/scene/Transform.h"
#include "rendering/GraphicsSettingManager.h"
#include "rendering/KezRenderPipelineAsset.h"

namespace kez {

int UCColliderAccess::mainLayer = 0;

namespace {

// The constant exists for the side effect of its initializer, which registers the reset at program
// start.
const bool kResetRegistered = engine::ResetList::Add("UCColliderAccess", [] {
    UCColliderAccess::singleton().fill(nullptr);
    UCColliderAccess::mainLayer = 0;
});

using engine::Mathf;
using engine::Vector2;
using engine::Vector3;

// Three projected points on one line, within the engine's approximate
// equality.
bool OnOneLine(Vector2 a, Vector2 b, Vector2 c) {
    const auto eq = [](float x, float y) { return Mathf::Approximately(x, y); };
    // Two equal x values would make a slope below divide by zero, so upright and level lines are
    // settled here by comparing coordinates.
    if (eq(a.x, b.x) || eq(c.x, b.x) || eq(a.x, c.x))
        return (eq(a.x, b.x) && eq(b.x, c.x)) || (eq(a.y, b.y) && eq(c.y, b.y));
    // Three equal slopes mean one line: (0,0), (1,2), (3,6) give 2, 2, 2.
    const float ab = (b.y - a.y) / (b.x - a.x);
    const float bc = (c.y - b.y) / (c.x - b.x);
    const float ac = (c.y - a.y) / (c.x - a.x);
    return eq(ab, bc) && eq(bc, ac);
}

bool AnyThreeOnALine(const std::vector<Vector2>& p) {
    for (std::size_t i = 0; i < p.size(); ++i)
        for (std::size_t j = i + 1; j < p.size(); ++j)
            for (std::size_t k = j + 1; k < p.size(); ++k)
                if (OnOneLine(p[i], p[j], p[k])) return true;
    return false;
}

// Output index i belongs to input point i; SortCutPoints relies on this to swap both lists
// together.
void Project(const std::vector<Vector3>& points, int dropped, std::vector<Vector2>& out) {
    out.clear();
    for (const Vector3& p : points) {
        if (dropped == 0) out.emplace_back(p.y, p.z);
        else if (dropped == 1) out.emplace_back(p.x, p.z);
        else out.emplace_back(p.x, p.y);
    }
}

// Degrees clockwise from (0, 1), in [0, 360); 0 for the zero vector.
float Bearing(Vector2 v) {
    const float m = v.magnitude();
    if (m == 0) return 0;
    // Rounding can push the ratio just past 1, where acos gives NaN, hence the clamp. acos covers
    // only 0 to 180, so a negative x is mirrored: (-1, 0) gives 90, then 270.
    const float angle = std::acos(std::clamp(v.y / m, -1.0f, 1.0f)) * Mathf::Rad2Deg;
    return v.x < 0 ? 360 - angle : angle;
}

}  // namespace

std::array<engine::Ref<UCColliderAccess>, UCColliderAccess::kSlots>& UCColliderAccess::singleton() {
    // Built on the first call, so code running during static initialization can already use it.
    static std::array<engine::Ref<UCColliderAccess>, kSlots> slots;
    return slots;
}

int UCColliderAccess::LayerToCharacterIndex(std::string_view layerName) {
    const KezRenderPipelineAsset* asset = GraphicsSettingManager::SystemAsset();
    if (!asset) return -1;
    const auto& names = asset->m_characterLayerNames;
    auto it = std::find(names.begin(), names.end(), layerName);
    return it == names.end() ? -1 : int(it - names.begin());
}

void UCColliderAccess::ReadFields(engine::Component& component, const nlohmann::json& f) {
    // The reference cast throws std::bad_cast for a component of another type.
    auto& a = dynamic_cast<UCColliderAccess&>(component);
    if (!f.is_object()) return;
    // The callbacks hold this weak reference, so one that runs after the component is gone does
    // nothing.
    engine::Ref<UCColliderAccess> self(&a);
    if (auto it = f.find("targets"); it != f.end() && it->is_array()) {
        // Sized before resolving, so each callback writes to its own index and the order of the
        // references is kept. An entry that resolves to another type stays null.
        a.targets.assign(it->size(), {});
        for (std::size_t i = 0; i < it->size(); ++i)
            engine::ObjectTemplate::ResolveObjectReference((*it)[i], [self, i](engine::Object* o) {
                if (self) self->targets[i] = dynamic_cast<engine::SkinnedMeshRenderer*>(o);
            });
    }
    if (auto it = f.find("camera"); it != f.end())
        engine::ObjectTemplate::ResolveObjectReference(*it, [self](engine::Object* o) {
            if (self) self->camera = dynamic_cast<engine::Camera*>(o);
        });
    if (auto it = f.find("autoBounds"); it != f.end() && it->is_boolean()) a.autoBounds = it->get<bool>();
}

void UCColliderAccess::Start() {
    const int index = LayerToCharacterIndex(engine::LayerMask::LayerToName(gameObject()->layer()));
    // An unknown layer (-1) or an index past the last slot leaves the character unregistered. A
    // second character on the same layer replaces the first.
    if (index >= 0 && index < kSlots) {
        accessIndex = index;
        singleton()[std::size_t(index)] = this;
    }
    // Without targets, the renderers of the character's tree stand in for
    // them (the object's parent's, or its own at the top).
    if (targets.empty()) {
        engine::Transform* top = transform()->parent() ? transform()->parent() : transform();
        for (auto* smr : top->gameObject()->GetComponentsInChildren<engine::SkinnedMeshRenderer>())
            targets.emplace_back(smr);
    }
    // FitBounds reads this copy, so later changes to targets do not reach it.
    _smrList = targets;
    if (!camera)
        if (engine::GameObject* main = engine::GameObject::FindWithTag("MainCamera"))
            camera = main->GetComponent<engine::Camera>();
    _collider = gameObject()->GetComponent<engine::BoxCollider>();
    for (const auto& smr : _smrList) {
        if (!smr) continue;
        // These are the shared materials, so the settings also reach other renderers that use the
        // same ones.
        for (const auto& material : smr->sharedMaterials()) {
            if (!material) continue;
            material->EnableKeyword("_UCSHADOWS_ON");
            material->SetFloat("_SupportingCharacterIndex", float(accessIndex));
        }
    }
}

void UCColliderAccess::LateUpdate() {
    if (camera && !_smrList.empty() && autoBounds) FitBounds();
}

void UCColliderAccess::FitBounds() {
    engine::Camera* cam = camera.get();
    if (!cam) return;
    // The renderers' world bounds grown from the world origin.
    engine::Bounds box(Vector3::zero(), Vector3::zero());
    for (const auto& smr : _smrList)
        if (smr) box.Encapsulate(smr->bounds());
    const Vector3 lo = box.min();
    const Vector3 hi = box.max();
    // Bit 0 of i picks the high x, bit 1 the high y, bit 2 the high z: corner 5 is (hi.x, lo.y,
    // hi.z).
    const auto corner = [&](int i) { return Vector3(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z); };
    _lineList.clear();
    // The twelve edges: each corner to the corners one coordinate higher.
    for (int i = 0; i < 8; ++i)
        for (int bit : {1, 2, 4})
            if (!(i & bit)) _lineList.emplace_back(corner(i), corner(i | bit));

    engine::Transform* ct = cam->transform();
    // A point on the view axis midway between the near and far planes, hence inside the frustum.
    // ClipLines keeps the side of a plane on which it lies.
    const Vector3 anchor = ct->position() + ct->forward() * ((cam->nearClipPlane + cam->farClipPlane) / 2);
    // The planes work in turn on the same list, so a later one also cuts the closing edges added
    // by an earlier one.
    for (const engine::Plane& plane : engine::GeometryUtility::CalculateFrustumPlanes(*cam)) ClipLines(plane, anchor);
    // Nothing is in view: the collider keeps its last fit.
    if (_lineList.empty()) return;

    Vector3 mn = _lineList.front().first;
    Vector3 mx = mn;
    for (const Line& l : _lineList) {
        mn = Vector3::Min(mn, Vector3::Min(l.first, l.second));
        mx = Vector3::Max(mx, Vector3::Max(l.first, l.second));
    }
    // x and y grow by 0.2 in total, 0.1 on each side; z is exact.
    if (engine::BoxCollider* c = _collider.get()) {
        // World values as they are: the shadow pass reads them so.
        c->SetSize({mx.x - mn.x + 0.2f, mx.y - mn.y + 0.2f, mx.z - mn.z});
        c->SetCenter((mn + mx) * 0.5f);
    }
}

void UCColliderAccess::ClipLines(const engine::Plane& plane, Vector3 anchor) {
    _intersections.clear();
    // Sides with a margin: the side planes all pass through the camera, so a
    // cut point there lies on the next ones too, and rounding must not put
    // it a hair outside and drop the edges it ends.
    constexpr float kOnPlane = 1e-4f;
    const bool anchorInside = plane.GetDistanceToPoint(anchor) > 0;
    const auto side = [&](Vector3 p) {
        // The sign is turned so that 1 is the anchor's side, -1 the far side and 0 within the
        // margin.
        float d = plane.GetDistanceToPoint(p);
        if (!anchorInside) d = -d;
        return d > kOnPlane ? 1 : (d < -kOnPlane ? -1 : 0);
    };
    const auto addPoint = [&](Vector3 c) {
        // Edges that share a corner of the cut face report the same point; a repeat would add a
        // zero-length closing edge.
        if (std::find(_intersections.begin(), _intersections.end(), c) == _intersections.end())
            _intersections.push_back(c);
    };
    // Runs backwards, so erasing entry i does not shift the entries still to be visited. After an
    // erase, a and b no longer refer to this edge, which is why the loop continues at once.
    for (std::size_t i = _lineList.size(); i-- > 0;) {
        auto& [a, b] = _lineList[i];
        const int sa = side(a);
        const int sb = side(b);
        if (sa >= 0 && sb >= 0) {
            // Inside, or touching the plane: an end on it is a corner of the
            // cut face; a segment lying in the plane cuts nothing.
            if (sa == 0 && sb != 0) addPoint(a);
            if (sb == 0 && sa != 0) addPoint(b);
            continue;
        }
        if (sa <= 0 && sb <= 0) {
            // Outside, or outside up to a touching end.
            _lineList.erase(_lineList.begin() + std::ptrdiff_t(i));
            continue;
        }
        // Across the plane: the outside end moves to the meeting point.
        const float da = plane.GetDistanceToPoint(a);
        const float db = plane.GetDistanceToPoint(b);
        // The distances have opposite signs, so the fraction lies between 0 and 1: da = 3 and db =
        // -1 put c three quarters of the way from a to b.
        const Vector3 c = a + (b - a) * (da / (da - db));
        if (sa < 0) a = c;
        else b = c;
        // An edge cut down to a single point has no length left to keep.
        if (a == b) {
            _lineList.erase(_lineList.begin() + std::ptrdiff_t(i));
            continue;
        }
        addPoint(c);
    }
    // Fewer than three points enclose no face, so there is nothing to close.
    if (_intersections.size() <= 2) return;
    // The loop below joins neighbours and then the last to the first, so the points must run
    // around the face: four give 0-1, 1-2, 2-3, 3-0.
    SortCutPoints(_intersections);
    for (std::size_t i = 0; i < _intersections.size(); ++i)
        _lineList.emplace_back(_intersections[i], _intersections[(i + 1) % _intersections.size()]);
}

void UCColliderAccess::SortCutPoints(std::vector<Vector3>& points) {
    static thread_local std::vector<Vector2> flat;
    int dropped = 0;
    Project(points, dropped, flat);
    // A face seen edge-on flattens to a line, where bearings say nothing about the order. A face
    // at constant z fails with x dropped and again with y dropped, so (x, y) is used; that last
    // choice is not tested.
    if (AnyThreeOnALine(flat)) {
        Project(points, dropped = 1, flat);
        if (AnyThreeOnALine(flat)) Project(points, dropped = 2, flat);
    }
    Vector2 centre;
    for (const Vector2& p : flat) centre += p;
    // Needs at least one point; ClipLines passes three or more.
    centre = centre / float(flat.size());
    const std::size_t n = flat.size();
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j + 1 < n; ++j) {
            const float bj = Bearing(flat[j] - centre);
            const float bk = Bearing(flat[j + 1] - centre);
            const bool nearer = (flat[j] - centre).sqrMagnitude() < (flat[j + 1] - centre).sqrMagnitude();
            // An exchange sort, meant for the few corners of a cut: smaller bearings move to the
            // back, so 90, 270, 0 becomes 270, 90, 0.
            if (bj < bk || (bj == bk && nearer)) {
                std::swap(flat[j], flat[j + 1]);
                std::swap(points[j], points[j + 1]);
            }
        }
}

}  // namespace kez
