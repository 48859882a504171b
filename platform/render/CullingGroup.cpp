/*
 * Tests bounding spheres against a camera's frustum, sorts them into distance bands and reports
 * changes to a handler. Groups add themselves to one shared list, which EvaluateAll walks to run
 * Evaluate on those still alive. Evaluate compares fresh results with states_, the same cache that
 * IsVisible and GetDistance read. Spheres must be handed over before a count above zero is
 * accepted, because the buffer size limits the count.
 */
#include "platform/render/CullingGroup.h"

#include <algorithm>
#include <string>

#include "platform/log/Debug.h"
#include "platform/render/Camera.h"
#include "platform/render/RenderSystems.h"
#include "platform/scene/Transform.h"

namespace engine {
namespace {

std::vector<CullingGroup*>& liveGroups() {
    static std::vector<CullingGroup*> groups;
    return groups;
}

}  // namespace

CullingGroup::CullingGroup() {
    liveGroups().push_back(this);
    RenderSystems::Ensure();
}

CullingGroup::~CullingGroup() { std::erase(liveGroups(), this); }

Camera* CullingGroup::targetCamera() const { return camera_.get(); }
void CullingGroup::SetTargetCamera(Camera* camera) { camera_ = Ref<Camera>(camera); }

void CullingGroup::SetBoundingSpheres(std::span<const BoundingSphere> spheres) {
    // The count can shrink here but never grows. Dispose leaves it at 0, so a caller reusing the
    // group must also set the count again.
    spheres_ = spheres;
    disposed_ = false;
    if (std::size_t(count_) > spheres.size()) count_ = int(spheres.size());
}

bool CullingGroup::SetBoundingSphereCount(int count) {
    if (count < 0 || std::size_t(count) > spheres_.size()) {
        Debug::LogError("CullingGroup.SetBoundingSphereCount: the count " + std::to_string(count) +
                        " is outside the sphere buffer of " + std::to_string(spheres_.size()));
        return false;
    }
    count_ = count;
    return true;
}

void CullingGroup::SetBoundingDistances(std::span<const float> distances) {
    distances_.assign(distances.begin(), distances.end());
}

void CullingGroup::SetDistanceReferencePoint(Transform* transform) { referenceTransform_ = Ref<Transform>(transform); }

void CullingGroup::SetDistanceReferencePoint(Vector3 point) {
    referenceTransform_ = Ref<Transform>();
    referencePoint_ = point;
}

bool CullingGroup::IsVisible(int index) const {
    return index >= 0 && std::size_t(index) < states_.size() && states_[std::size_t(index)].visible;
}

int CullingGroup::GetDistance(int index) const {
    return index >= 0 && std::size_t(index) < states_.size() ? states_[std::size_t(index)].band : 0;
}

// Counts the leading bounds at or below the distance: with bounds 10 and 25, a distance of 10
// gives band 1 and 30 gives band 2.
int CullingGroup::Band(float distance) const {
    int band = 0;
    while (band < int(distances_.size()) && distance >= distances_[std::size_t(band)]) ++band;
    return band;
}

void CullingGroup::Evaluate() {
    if (disposed_ || !enabled) return;
    const Camera* camera = camera_.get();
    if (!camera) return;
    const auto planes = GeometryUtility::CalculateFrustumPlanes(*camera);
    const Vector3 reference = referenceTransform_ ? referenceTransform_->position() : referencePoint_;
    for (int i = 0; i < count_; ++i) {
        // Sized inside the loop because a handler may call Dispose, which clears states_, and then
        // set new spheres and a count.
        if (states_.size() < std::size_t(count_)) states_.resize(std::size_t(count_));
        const BoundingSphere& s = spheres_[std::size_t(i)];
        bool visible = true;
        // A sphere is rejected only when it lies wholly behind one of the planes.
        for (const Plane& p : planes) visible = visible && p.GetDistanceToPoint(s.position) >= -s.radius;
        const int band = Band(std::max(0.f, Vector3::Distance(reference, s.position) - s.radius));
        State& st = states_[std::size_t(i)];
        // New states start hidden in band 0, so a sphere first found that way raises no event.
        if (st.visible == visible && st.band == band) continue;
        const CullingGroupEvent e{i, visible, st.visible, band, st.band};
        // Stored before the call, so a handler that queries the group sees the new state.
        st = {visible, band};
        if (onStateChanged) onStateChanged(e);
        // The handler may have disposed the group or handed over a new buffer.
        if (disposed_) return;
    }
}

void CullingGroup::Dispose() {
    disposed_ = true;
    spheres_ = {};
    count_ = 0;
    states_.clear();
}

void CullingGroup::EvaluateAll() {
    // A handler may create or destroy groups: walk a copy and skip the gone.
    const auto groups = liveGroups();
    for (CullingGroup* g : groups)
        if (std::find(liveGroups().begin(), liveGroups().end(), g) != liveGroups().end()) g->Evaluate();
}

}  // namespace engine
