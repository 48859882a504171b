#pragma once

#include <functional>
#include <span>
#include <vector>

#include "platform/math/Vector3.h"
#include "platform/scene/Ref.h"

namespace engine {

class Camera;
class Transform;

struct BoundingSphere {
    Vector3 position;
    float radius = 0;
    BoundingSphere() = default;
    BoundingSphere(Vector3 p, float r) : position(p), radius(r) {}
};

// A change of one sphere's visibility or distance band.
struct CullingGroupEvent {
    int index = 0;
    bool isVisible = false;
    bool wasVisible = false;
    int currentDistance = 0;
    int previousDistance = 0;
    bool hasBecomeVisible() const { return isVisible && !wasVisible; }
    bool hasBecomeInvisible() const { return !isVisible && wasVisible; }
};

// Tells which of a set of spheres a camera sees and how far each is from a
// reference point, in distance bands: band i holds distances below bound i
// (and at least bound i - 1); the last band, beyond every bound, is the
// bound count. The distance is from the reference point to the sphere's
// surface (0 inside it). Evaluated once per frame after late update; a
// sphere whose visibility or band changed since the last evaluation is
// reported to `onStateChanged`. The spheres are not copied: the caller keeps
// the buffer alive and may move them in place (hand a new buffer over when
// it grows).
class CullingGroup {
public:
    CullingGroup();
    ~CullingGroup();
    CullingGroup(const CullingGroup&) = delete;
    CullingGroup& operator=(const CullingGroup&) = delete;

    bool enabled = true;
    Camera* targetCamera() const;
    void SetTargetCamera(Camera* camera);
    std::function<void(const CullingGroupEvent&)> onStateChanged;

    void SetBoundingSpheres(std::span<const BoundingSphere> spheres);
    // At most the buffer's size; refused otherwise (error in the log).
    bool SetBoundingSphereCount(int count);
    int boundingSphereCount() const { return count_; }
    // Ascending bounds; copied.
    void SetBoundingDistances(std::span<const float> distances);
    void SetDistanceReferencePoint(Transform* transform);
    void SetDistanceReferencePoint(Vector3 point);

    bool IsVisible(int index) const;
    int GetDistance(int index) const;

    // Evaluates now (the frame's evaluation calls this).
    void Evaluate();
    // Stops evaluating and drops the spheres; the group stays usable after
    // new ones are handed over.
    void Dispose();
    bool isDisposed() const { return disposed_; }

    static void EvaluateAll();

private:
    struct State {
        bool visible = false;
        int band = 0;
    };
    int Band(float distance) const;
    Ref<Camera> camera_;
    std::span<const BoundingSphere> spheres_;
    int count_ = 0;
    std::vector<float> distances_;
    Ref<Transform> referenceTransform_;
    Vector3 referencePoint_;
    std::vector<State> states_;
    bool disposed_ = false;
};

}  // namespace engine
