/*
 * Checks what a camera sees and who is told about it: culling groups report changes of sphere
 * visibility and distance band, renderers send visibility messages, and queued mesh draws are
 * filtered by camera and layer. The work happens inside PlayerLoop::Step, so these tests change
 * the scene, step a frame and then look at the events or counters. The last test turns to object
 * templates and checks that references between nodes are bound anew for each instance. Two small
 * components serve as probes for the messages and the references.
 */
#include <any>

#include "platform/assets/ObjectTemplate.h"
#include "platform/render/Camera.h"
#include "platform/render/CullingGroup.h"
#include "platform/render/Graphics.h"
#include "platform/render/Light.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "tests/platform/render/RenderTestSupport.h"

using namespace engine;

namespace {

// Counts the visibility messages its object gets.
class Watcher : public Behaviour {
public:
    ENGINE_COMPONENT(Watcher)
    Watcher() {
        // The handler captures nothing and is given the component it runs on, so the count goes to
        // the Watcher that received the message.
        RegisterMessage("OnBecameVisible", [](Component& c, const std::any&) { ++static_cast<Watcher&>(c).seen; });
        RegisterMessage("OnBecameInvisible", [](Component& c, const std::any&) { ++static_cast<Watcher&>(c).lost; });
    }
    int seen = 0;
    int lost = 0;
};

// Keeps references to objects of its template.
class Holder : public Component {
public:
    ENGINE_COMPONENT(Holder)
    Ref<Renderer> target;
    // Stays empty: the template names a node for it that does not exist.
    Ref<GameObject> missing;
};

class CullingTest : public render_test::RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        camera = GameObject::Create("WarCamera")->AddComponent<Camera>();
        // Far enough that spheres at depths up to 150 stay in view when the first test moves the
        // camera back by 100, so that only distance bands change there.
        camera->farClipPlane = 200;
    }
    Camera* camera = nullptr;
};

TEST_F(CullingTest, GroupsReportVisibilityAndDistanceBandChanges) {
    // The group reads this storage in place, so it must outlive the group and must not be
    // reallocated while in use. Declaring it first has it destroyed last.
    std::vector<BoundingSphere> spheres = {{{0, 0, 10}, 1}, {{0, 0, -10}, 1}, {{0, 0, 50}, 1}};
    CullingGroup group;
    group.SetTargetCamera(camera);
    group.SetBoundingSpheres(spheres);
    ASSERT_TRUE(group.SetBoundingSphereCount(3));
    // Two bounds make three bands: 0 below 5, 1 from there to 20, and 2 beyond. Distances run to
    // the surface of the sphere, so a centre 10 away with radius 1 counts as 9.
    const float bands[] = {5, 20};
    group.SetBoundingDistances(bands);
    group.SetDistanceReferencePoint(camera->transform());
    std::vector<CullingGroupEvent> events;
    group.onStateChanged = [&](const CullingGroupEvent& e) { events.push_back(e); };

    // The first evaluation reports all three spheres, even sphere 1, which is not visible.
    PlayerLoop::Step(0.02);
    // Sphere 0: visible, 9 from the camera (band 1). Sphere 1: behind, 9 away.
    // Sphere 2: visible, beyond the last bound (band 2).
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].index, 0);
    EXPECT_TRUE(events[0].hasBecomeVisible());
    EXPECT_EQ(events[0].currentDistance, 1);
    EXPECT_EQ(events[1].index, 1);
    EXPECT_FALSE(events[1].isVisible);
    EXPECT_EQ(events[1].currentDistance, 1);
    EXPECT_EQ(events[2].currentDistance, 2);
    EXPECT_TRUE(group.IsVisible(2));
    EXPECT_EQ(group.GetDistance(0), 1);

    // Nothing changed: nothing reported.
    events.clear();
    PlayerLoop::Step(0.02);
    EXPECT_TRUE(events.empty());

    // The spheres are read in place.
    spheres[0].position = {0, 0, 3};
    spheres[1].position = {0, 0, 30};
    PlayerLoop::Step(0.02);
    // Sphere 0 is now 3 - 1 = 2 away, in band 0. Sphere 1 came in front of the camera at 30 - 1 =
    // 29, in band 2. Sphere 2 did not move and gives no event.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].index, 0);
    EXPECT_EQ(events[0].previousDistance, 1);
    EXPECT_EQ(events[0].currentDistance, 0);
    EXPECT_TRUE(events[0].isVisible && events[0].wasVisible);
    EXPECT_TRUE(events[1].hasBecomeVisible());
    EXPECT_EQ(events[1].currentDistance, 2);

    // Moving the reference point moves the distances: only sphere 0 leaves its band.
    events.clear();
    camera->transform()->SetPosition({0, 0, -100});
    // The distances become 102, 129 and 149, all in band 2, where spheres 1 and 2 already were.
    PlayerLoop::Step(0.02);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].index, 0);
    EXPECT_EQ(group.GetDistance(0), 2);

    // Without a camera, or disposed, nothing is evaluated.
    events.clear();
    group.SetTargetCamera(nullptr);
    // Back at the origin sphere 0 belongs in band 0 again, so a group that was still evaluating
    // would report it. That makes the empty list a real check, here and after Dispose.
    camera->transform()->SetPosition({0, 0, 0});
    PlayerLoop::Step(0.02);
    EXPECT_TRUE(events.empty());
    group.SetTargetCamera(camera);
    group.Dispose();
    PlayerLoop::Step(0.02);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(group.boundingSphereCount(), 0);
}

TEST_F(CullingTest, RenderersBecomeVisibleAndInvisibleOnce) {
    auto mesh = std::make_shared<Mesh>();
    mesh->SetVertices({{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}});
    mesh->SetTriangles({0, 1, 2});
    GameObject* go = GameObject::Create("Thing");
    go->transform()->SetPosition({0, 0, 20});
    go->AddComponent<MeshFilter>()->SetSharedMesh(mesh);
    auto* w = go->AddComponent<Watcher>();
    auto* r = go->AddComponent<MeshRenderer>();
    // Visibility is a result of culling, so a new renderer is not visible before a frame has run.
    EXPECT_FALSE(r->isVisible());

    PlayerLoop::Step(0.02);
    EXPECT_TRUE(r->isVisible());
    EXPECT_EQ(w->seen, 1);
    PlayerLoop::Step(0.02);
    // Messages mark a change, not a state: a second frame in view adds nothing.
    EXPECT_EQ(w->seen, 1);

    go->transform()->SetPosition({0, 0, -20});  // behind the camera
    PlayerLoop::Step(0.02);
    EXPECT_FALSE(r->isVisible());
    EXPECT_EQ(w->lost, 1);

    go->transform()->SetPosition({0, 0, 20});
    // Leaves out layer 8 alone. The object moves back in front of the camera and onto that layer
    // before the next frame, so no frame sees it and no message is sent.
    camera->cullingMask = ~(1 << 8);
    go->SetLayer(8);  // a layer the camera leaves out
    PlayerLoop::Step(0.02);
    EXPECT_FALSE(r->isVisible());
    go->SetLayer(0);
    PlayerLoop::Step(0.02);
    EXPECT_EQ(w->seen, 2);
    r->SetEnabled(false);
    // Disabling a visible renderer sends the message at once, without waiting for a frame.
    EXPECT_EQ(w->lost, 2);
}

TEST_F(CullingTest, MeshDrawsAreQueuedForTheFrameOnly) {
    auto mesh = std::make_shared<Mesh>();
    mesh->SetVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    auto material = std::make_shared<Material>(Shader::Create("Kez/Projector"));
    MaterialPropertyBlock props;
    props.SetTexture("_GlobalProjector", Texture2D::whiteTexture());
    // The null camera offers the draw to every camera. It is on layer 8, while the second draw
    // below is on layer 0 and meant for one camera.
    EXPECT_TRUE(Graphics::DrawMesh(mesh, Matrix4x4::Translate({1, 2, 3}), material, 8, nullptr, 0, &props));
    props.Clear();  // the queue took a copy
    Camera* other = GameObject::Create("Other")->AddComponent<Camera>();
    EXPECT_TRUE(Graphics::DrawMesh(mesh, Matrix4x4::identity(), material, 0, other));
    ASSERT_EQ(Graphics::QueuedDrawMeshes().size(), 2u);
    EXPECT_EQ(Graphics::QueuedDrawMeshes()[0].properties.GetTexture("_GlobalProjector"), Texture2D::whiteTexture());
    // This camera gets only the draw open to all, while the other one gets that and its own.
    EXPECT_EQ(Graphics::QueuedDrawMeshesFor(*camera).size(), 1u);
    EXPECT_EQ(Graphics::QueuedDrawMeshesFor(*other).size(), 2u);
    // Mask 1 keeps layer 0 only, which drops the layer 8 draw. The layer 0 draw belongs to the
    // other camera, so nothing is left.
    camera->cullingMask = 1;
    EXPECT_TRUE(Graphics::QueuedDrawMeshesFor(*camera).empty());
    PlayerLoop::Step(0.02);
    EXPECT_TRUE(Graphics::QueuedDrawMeshes().empty());
}

TEST_F(CullingTest, TemplatesReferToTheirOwnObjectsAndComponents) {
    ComponentRegistry::Register<Holder>([](Component& c, const nlohmann::json& f) {
        // The reader gets the component as its base type along with its JSON fields. Each callback
        // is handed a general Object, and dynamic_cast picks the wanted type, so an object of
        // another kind would leave the reference empty.
        Holder* self = &static_cast<Holder&>(c);
        ObjectTemplate::ResolveObjectReference(
            f["target"], [self](Object* o) { self->target = Ref<Renderer>(dynamic_cast<Renderer*>(o)); });
        ObjectTemplate::ResolveObjectReference(
            f["missing"], [self](Object* o) { self->missing = Ref<GameObject>(dynamic_cast<GameObject*>(o)); });
    });
    auto t = std::make_shared<ObjectTemplate>();
    std::string error;
    ASSERT_TRUE(ObjectTemplate::ParseNode(nlohmann::json::parse(R"({
        "name": "Hero",
        "components": [
          {"type": "Holder", "fields": {"target": {"$node": "Body", "component": "SkinnedMeshRenderer"},
                                        "missing": {"$node": "Nowhere"}}}],
        "children": [
          {"name": "Body", "components": [
            {"type": "SkinnedMeshRenderer", "fields": {
               "bones": [{"$node": "Armature/Hip"}, {"$node": ""}], "rootBone": {"$node": "Armature"},
               "shadowCastingMode": 0, "lightProbeUsage": 0, "sortingOrder": 3}}]},
          {"name": "Armature", "children": [{"name": "Hip"}]},
          {"name": "Sun", "components": [{"type": "Light", "fields": {"type": 1, "shadows": 2, "shadowStrength": 0.6}},
                                         {"type": "UniversalAdditionalLightData", "fields": {"usePipelineSettings": false}}]}
        ]})"),
                                          t->root, error))
        << error;
    GameObject* hero = Instantiate(*t);
    ASSERT_NE(hero, nullptr);
    auto* skinned = hero->transform()->Find("Body")->gameObject()->GetComponent<SkinnedMeshRenderer>();
    ASSERT_NE(skinned, nullptr);
    ASSERT_EQ(skinned->bones.size(), 2u);
    // Paths start at the root of the template and not at the node holding the reference: Body
    // names Armature/Hip although it is a sibling of Armature.
    EXPECT_EQ(skinned->bones[0].get(), hero->transform()->Find("Armature/Hip"));
    EXPECT_EQ(skinned->bones[1].get(), hero->transform());
    EXPECT_EQ(skinned->rootBone.get(), hero->transform()->Find("Armature"));
    // Enum fields are stored as numbers in the template: 0 is Off here, and for the light below
    // type 1 is Directional and shadows 2 is Soft.
    EXPECT_EQ(skinned->shadowCastingMode, ShadowCastingMode::Off);
    EXPECT_EQ(skinned->lightProbeUsage, LightProbeUsage::Off);
    EXPECT_EQ(skinned->sortingOrder, 3);
    auto* holder = hero->GetComponent<Holder>();
    EXPECT_EQ(holder->target.get(), skinned);
    // An unknown node leaves the reference empty and does not stop the object from being built.
    EXPECT_FALSE(holder->missing);

    // A second instance refers to its own objects.
    GameObject* again = Instantiate(*t);
    EXPECT_EQ(again->GetComponent<Holder>()->target->gameObject()->transform()->parent(), again->transform());

    auto lights = Light::GetLights(LightType::Directional);
    // One light from each of the two instances.
    ASSERT_EQ(lights.size(), 2u);
    EXPECT_EQ(lights[0]->shadows, LightShadows::Soft);
    EXPECT_FLOAT_EQ(lights[0]->shadowStrength, 0.6f);
    EXPECT_FALSE(lights[0]->GetComponent<UniversalAdditionalLightData>()->usePipelineSettings);
    // The type was registered by hand, so it is taken out again by name.
    ComponentRegistry::Unregister("Holder");
}

}  // namespace
