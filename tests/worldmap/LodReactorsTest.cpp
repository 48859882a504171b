// The level-of-detail reactor family: each member's source value, effect and
// layers, the hide and billboard rules, and the members with rules of their
// own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "characters/placeholders/AsyncVosselModel.h"
#include "platform/assets/Shader.h"
#include "platform/audio/AudioSource.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/render/Light.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/LayerMask.h"
#include "rendering/GraphicsSettingManager.h"
#include "services/AudioManager.h"
#include "tests/worldmap/WorldMapTestSupport.h"
#include "worldmap/LodBillboards.h"
#include "worldmap/LodCamera.h"
#include "worldmap/LodFormation.h"
#include "worldmap/LodLightReactors.h"
#include "worldmap/LodMaterialReactors.h"
#include "worldmap/LodPositionReactors.h"
#include "worldmap/LodReactorRules.h"
#include "worldmap/LodScaleReactors.h"
#include "worldmap/LodSpatialBlend.h"

namespace kez::test {
namespace {

using engine::AnimationCurve;
using engine::GameObject;
using engine::Vector3;

// Builds small scenes and checks what the level-of-detail reactors write to transforms, layers,
// materials and lights as the camera distance changes. The fixture binds the layer names, starts a
// map and gives the world camera its show and hide layers; SetDistance then sets the distance that
// the curves and level tables are read at. A test either calls a reactor's OnLodChange directly,
// which isolates that reactor, or steps the player loop so that components start and register, and
// then calls Dispatch, which also exercises call order. Distance, previous distance, shadow
// quality and shader keywords are static state, so a test that depends on one sets it before the
// update.
constexpr int kScene = 9, kHide = 10, kSceneNoLight = 11;
constexpr float kFov = 40;

// One key gives the same value at whatever distance, so tests using it need not set a distance
// first.
AnimationCurve Constant(float v) { return AnimationCurve({{0, v}}); }
// value0 at d 0 to value1 at d 1000.
AnimationCurve Line(float v0, float v1) {
    // The slope serves as both tangents of both keys, which makes the cubic between them a
    // straight line. Line(1, 3) has slope 0.002 and gives 1.5 at 250; with zero tangents it would
    // ease in and give 1.3125 there.
    const float slope = (v1 - v0) / 1000;
    return AnimationCurve({{0, v0, slope, slope}, {1000, v1, slope, slope}});
}

class LodReactorsTest : public WorldMapFixture {
protected:
    void SetUp() override {
        WorldMapFixture::SetUp();
        // The numbers are this test's own choice. Binding them to names lets code that finds a
        // layer by name arrive at the numbers the expectations compare.
        engine::LayerMask::SetLayerName(kScene, "Scene");
        engine::LayerMask::SetLayerName(kHide, "Hide");
        engine::LayerMask::SetLayerName(kSceneNoLight, "SceneNoLight");
        StartMap(10, kFov);
        world = CSWorldCamera::Instance();
        world->SetShowLayer(kScene);
        world->SetHideLayer(kHide);
    }
    // The distance reactors see is the view distance times the field of view, so the division
    // cancels that factor: 500 is stored as 12.5, and 12.5 times 40 is 500 again. It holds only
    // while the map runs with kFov.
    static void SetDistance(float d) { WorldCameraImpl::SetCameraViewDist(d / kFov); }
    // An object with one child, on the scene layer.
    GameObject* Object(const std::string& name) {
        // The child shows whether a layer change reaches descendants. It is the first child, which
        // ChildLayer relies on, and its name is the parent's plus "Child", which the formation
        // test expects in an error message.
        GameObject* go = GameObject::Create(name);
        GameObject* child = GameObject::Create(name + "Child");
        child->transform()->SetParent(go->transform());
        go->SetLayer(kScene);
        child->SetLayer(kScene);
        return go;
    }
    static int ChildLayer(GameObject* go) { return go->transform()->GetChild(0)->gameObject()->layer(); }
    // A scale manager whose seven curves are constant.
    LodScaleManager* ScaleManager(float v) {
        // The curves are assigned after the component is added to an active object, so callers run
        // OnLodChange on the result to compute the cached values from them before a reader uses
        // them.
        auto* m = GameObject::Create("Scales")->AddComponent<LodScaleManager>();
        for (AnimationCurve* c :
             {&m->mapUIScaleCurve, &m->mapHighSpUIScaleCurve, &m->treeScaleCurve, &m->unitScaleCurve, &m->unitFadeCurve,
              &m->unitModelScaleCurve, &m->unitModelFadeCurve})
            *c = Constant(v);
        return m;
    }
    CSWorldCamera* world = nullptr;
};

// Each row builds one reactor, updates it and compares scale and both layers. The value 0.005 lies
// under the hide limit of 0.01, so rows with it separate the members that change layer from those,
// such as LodUnit, that shrink but stay on the scene layer.
TEST_F(LodReactorsTest, EveryScaleMemberTakesItsSourceValueAndItsLayerRule) {
    struct Row {
        const char* member;
        std::function<LodBase*(GameObject*)> add;
        float cached;  // the scale manager's value (0: no manager)
        float scale;
        int layer, childLayer;
    };
    const std::vector<Row> rows = {
        {"LodAutoScale",
         [](GameObject* go) {
             auto* r = go->AddComponent<LodAutoScale>();
             r->mScaleCurve = Constant(2);
             return r;
         },
         0, 2, kScene, kScene},
        {"LodAutoScale hiding",
         [](GameObject* go) {
             auto* r = go->AddComponent<LodAutoScale>();
             r->mScaleCurve = Constant(0.005f);
             r->m_is_change_layer = true;
             return r;
         },
         0, 0.005f, kHide, kHide},
        {"LodAutoScale without layer changes",
         [](GameObject* go) {
             auto* r = go->AddComponent<LodAutoScale>();
             r->mScaleCurve = Constant(0.005f);
             return r;
         },
         0, 0.005f, kScene, kScene},
        {"LodHideAndShow",
         [](GameObject* go) {
             auto* r = go->AddComponent<LodHideAndShow>();
             r->scaleCurve = Constant(0.005f);
             return r;
         },
         0, 0.005f, kHide, kHide},
        {"LodHideAndShow, own object only",
         [](GameObject* go) {
             auto* r = go->AddComponent<LodHideAndShow>();
             r->scaleCurve = Constant(0.005f);
             // This is the one row where the two layers differ: the object goes to the hide layer
             // while its child stays on the scene layer.
             r->changeChildren = false;
             return r;
         },
         0, 0.005f, kHide, kScene},
        {"LodUnitFade", [](GameObject* go) { return go->AddComponent<LodUnitFade>(); }, 0.005f, 0.005f, kHide, kHide},
        {"LodModelFade", [](GameObject* go) { return go->AddComponent<LodModelFade>(); }, 0.005f, 0.005f, kHide, kHide},
        {"LodUnit", [](GameObject* go) { return go->AddComponent<LodUnit>(); }, 0.005f, 0.005f, kScene, kScene},
        {"LodModel",
         [](GameObject* go) {
             auto* r = go->AddComponent<LodModel>();
             // The rate multiplies the cached model scale: 3 times 2 gives the expected 6.
             r->rate = 2;
             return r;
         },
         3, 6, kScene, kScene},
        {"Lod3DTree", [](GameObject* go) { return go->AddComponent<Lod3DTree>(); }, 3, 3, kScene, kScene},
        {"LodTree", [](GameObject* go) { return go->AddComponent<LodTree>(); }, 3, 3, kScene, kScene},
        {"LodMapUI", [](GameObject* go) { return go->AddComponent<LodMapUI>(); }, 3, 3, kScene, kScene},
        {"LodMapHighUISp", [](GameObject* go) { return go->AddComponent<LodMapHighUISp>(); }, 3, 3, kScene, kScene},
        {"LodUnit without a scale manager", [](GameObject* go) { return go->AddComponent<LodUnit>(); }, 0, 1, kScene,
         kScene},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.member);
        LodScaleManager* manager = row.cached > 0 ? ScaleManager(row.cached) : nullptr;
        // The cache has to be filled before the reactor exists, because the reactor reads the
        // manager's last computed value and does not evaluate the manager's curve itself.
        if (manager) manager->OnLodChange();
        // Set up before it first updates, as a template would.
        GameObject* go = Object(row.member);
        go->SetActive(false);
        LodBase* reactor = row.add(go);
        go->SetActive(true);
        // Not every member updates on being enabled (LodTree does not), so the direct call
        // guarantees an update in each row.
        reactor->OnLodChange();
        EXPECT_EQ(go->transform()->localScale(), Vector3(row.scale, row.scale, row.scale));
        EXPECT_EQ(go->layer(), row.layer);
        EXPECT_EQ(ChildLayer(go), row.childLayer);
        // Both objects go at once, not at the end of the frame, so that no manager survives into
        // the next row. The last row needs this: its scale of 1 is the value readers use when
        // there is no manager.
        engine::Object::DestroyImmediate(go);
        if (manager) engine::Object::DestroyImmediate(manager->gameObject());
    }
}

// Readers are called in list order like every handler: one ahead of the
// scale manager writes the last update's value, one behind it this one's,
// and a handler between them sees the first written and the second not yet.
TEST_F(LodReactorsTest, ScaleReadersWriteInTheirPlaceInTheDispatch) {
    // At distance 0 the lines give 1. The manager caches that when it becomes active, and it is
    // the old value the reader ahead of it writes in the first dispatch.
    SetDistance(0);
    GameObject* holder = GameObject::Create("Scales");
    // Kept inactive until the first reader exists, so that the manager takes second place in the
    // list, and so that its curves are set before it first updates.
    holder->SetActive(false);
    auto* scales = holder->AddComponent<LodScaleManager>();
    scales->unitScaleCurve = Line(1, 3);
    scales->treeScaleCurve = Line(1, 3);
    auto reader = [](const char* name, auto add) {
        GameObject* go = GameObject::Create(name);
        add(go);
        return go->transform();
    };
    auto unit = [](GameObject* go) { go->AddComponent<LodUnit>(); };
    engine::Transform* ahead = reader("Ahead", unit);
    holder->SetActive(true);
    RecordingReactor* between = AddReactor("Between");
    engine::Transform* behind = reader("Behind", unit);
    engine::Transform* tree = reader("Tree", [](GameObject* go) { go->AddComponent<Lod3DTree>(); });
    engine::Transform* hooked = reader("Hooked", unit);
    std::vector<Vector3> hookSaw;
    auto* hookedUnit = hooked->gameObject()->GetComponent<LodUnit>();
    // The hook records the scale at the moment it runs, so an entry other than 7 proves that the
    // reader wrote before calling its hook.
    hookedUnit->updateDelegate = [&] { hookSaw.push_back(hooked->localScale()); };
    engine::PlayerLoop::Step(0.02);  // all start and register in that order
    ASSERT_EQ(LodManager::GetInstance()->eventDispatcher->count(), 6u);

    std::vector<Vector3> betweenSaw;
    between->onUpdate = [&](RecordingReactor&) { betweenSaw = {ahead->localScale(), behind->localScale()}; };
    // The lines only yield values from 1 to 3, so a 7 still present after a dispatch marks a
    // transform nobody has written.
    const Vector3 unwritten(7, 7, 7);
    auto dispatchAt = [&](float d) {
        for (engine::Transform* t : {ahead, behind, tree, hooked}) t->SetLocalScale(unwritten);
        hookSaw.clear();
        SetDistance(d);
        Dispatch();
    };
    // Traced in list order: Ahead writes the cached 1, the manager recomputes 1 + 500 * 0.002 = 2,
    // Between sees 1 and the untouched 7, and the readers after it write 2.
    dispatchAt(500);
    EXPECT_EQ(betweenSaw, (std::vector<Vector3>{Vector3(1, 1, 1), unwritten}));
    EXPECT_EQ(ahead->localScale(), Vector3(1, 1, 1));
    for (engine::Transform* t : {behind, tree, hooked}) EXPECT_EQ(t->localScale(), Vector3(2, 2, 2)) << t->name();
    EXPECT_EQ(hookSaw, std::vector<Vector3>{Vector3(2, 2, 2)});  // after its own write

    // Hooks set and cleared between dispatches take effect at the next one.
    std::vector<Vector3> behindHookSaw;
    behind->gameObject()->GetComponent<LodUnit>()->updateDelegate = [&] {
        behindHookSaw.push_back(behind->localScale());
    };
    hookedUnit->updateDelegate = nullptr;
    // The same lag one step on: Ahead writes the 2 left by the previous dispatch, the manager
    // moves to 3, and the later readers write 3.
    dispatchAt(1000);
    EXPECT_EQ(betweenSaw, (std::vector<Vector3>{Vector3(2, 2, 2), unwritten}));
    EXPECT_EQ(behindHookSaw, std::vector<Vector3>{Vector3(3, 3, 3)});
    EXPECT_TRUE(hookSaw.empty());
    EXPECT_EQ(hooked->localScale(), Vector3(3, 3, 3));

    // A removal moves the last reader ahead of the manager; a copy writes its
    // own transform, not the original's.
    ahead->gameObject()->GetComponent<LodUnit>()->releaseRegister();
    GameObject* copy = engine::Instantiate(*tree->gameObject());
    // The copy needs this step to start and register, otherwise the dispatch would not reach it.
    // Its scale is set to 7 by hand afterwards because dispatchAt resets only the four original
    // transforms.
    engine::PlayerLoop::Step(0.02);
    copy->transform()->SetLocalScale(unwritten);
    // Hooked now sits in the first slot, so it writes the 3 cached at distance 1000 before the
    // manager recomputes 1 for the others. Ahead is no longer registered and keeps its 7.
    dispatchAt(0);
    EXPECT_EQ(hooked->localScale(), Vector3(3, 3, 3));
    EXPECT_EQ(ahead->localScale(), unwritten);
    for (engine::Transform* t : {behind, tree, copy->transform()}) EXPECT_EQ(t->localScale(), Vector3(1, 1, 1));

    // Without a scale manager readers write 1.
    engine::Object::DestroyImmediate(holder);
    dispatchAt(500);
    for (engine::Transform* t : {behind, tree, hooked, copy->transform()}) EXPECT_EQ(t->localScale(), Vector3::one());
}

// A reader's hook among readers without one may change the list: the
// dispatch carries on from the next slot of the list as it is then.
TEST_F(LodReactorsTest, AReadersHookMayChangeTheListAroundIt) {
    // This manager registers first, so the list is the manager, A, B, C and D, and the readers
    // write the cached 2.
    ScaleManager(2)->OnLodChange();
    std::vector<engine::Transform*> readers;
    for (const char* name : {"A", "B", "C", "D"}) {
        GameObject* go = GameObject::Create(name);
        go->AddComponent<LodUnit>();
        readers.push_back(go->transform());
    }
    engine::PlayerLoop::Step(0.02);
    GameObject* late = GameObject::Create("Late");
    late->AddComponent<LodUnit>();  // enabled, not started: not registered
    bool once = true;
    readers[1]->gameObject()->GetComponent<LodUnit>()->updateDelegate = [&] {
        // The exchange returns true on the first call only. A second run would destroy readers[2]
        // through a pointer that is already dead.
        if (!std::exchange(once, false)) return;
        engine::Object::DestroyImmediate(readers[2]->gameObject());  // D moves into its slot
        // Registering during the dispatch puts Late behind D. It must still be called in the same
        // pass, so the loop may not work from a count taken at its start, nor step past the slot D
        // has moved into.
        late->GetComponent<LodUnit>()->DoRegister();
    };
    const std::vector<engine::Transform*> written = {readers[0], readers[1], readers[3], late->transform()};
    for (engine::Transform* t : written) t->SetLocalScale(Vector3(7, 7, 7));
    Dispatch();
    for (engine::Transform* t : written) EXPECT_EQ(t->localScale(), Vector3(2, 2, 2)) << t->name();
    // Five before and five after: C is gone and Late has joined the manager, A, B and D.
    EXPECT_EQ(LodManager::GetInstance()->eventDispatcher->count(), 5u);
}

TEST_F(LodReactorsTest, TheHideRuleHidesBelowAHundredthAndShowsAgain) {
    GameObject* go = Object("Town");
    auto* r = go->AddComponent<LodAutoScale>();
    r->m_is_change_layer = true;
    // The line gives 1 at distance 0 and 0.005 at 1000, one value on each side of the limit. The
    // distance 1000 comes twice in the loop to show that hiding an already hidden object changes
    // nothing.
    r->mScaleCurve = Line(1, 0.005f);
    for (auto [d, layer, hidden] :
         {std::tuple{0.0f, kScene, false}, {1000.0f, kHide, true}, {1000.0f, kHide, true}, {0.0f, kScene, false}}) {
        SetDistance(d);
        Dispatch();
        r->OnLodChange();
        EXPECT_EQ(go->layer(), layer) << d;
        EXPECT_EQ(ChildLayer(go), layer) << d;
        EXPECT_EQ(r->isHide(), hidden) << d;
    }
    // One axis below is enough.
    LodReactorRules::ApplyHideRule(*go, {1, 1, 0.005f}, *r, kHide, kScene);
    EXPECT_TRUE(r->isHide());
    EXPECT_EQ(go->layer(), kHide);
    // A new show layer is taken at once while shown.
    LodReactorRules::ApplyHideRule(*go, {1, 1, 1}, *r, kHide, kScene);
    EXPECT_FALSE(r->isHide());
    r->SetShowLayer(kSceneNoLight);
    EXPECT_EQ(go->layer(), kSceneNoLight);
}

// This member has a limit of its own, and the limit itself counts as hidden: 0.001 hides and
// 0.0011 shows. It shows on the layer without light instead of the scene layer, and it writes the
// alpha to its material in the hidden case too.
TEST_F(LodReactorsTest, TheHighMapHidesAtAThousandthAndSetsItsMaterials) {
    GameObject* go = Object("HighMap");
    auto material = std::make_shared<engine::Material>(engine::Shader::Create("Test/HighMap"));
    GameObject* child = go->transform()->GetChild(0)->gameObject();
    child->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(material);
    // The child is inactive when the materials are collected, so the count of one below shows that
    // inactive children are searched as well.
    child->SetActive(false);
    auto* r = go->AddComponent<LodHighMap>();
    engine::PlayerLoop::Step(0.02);  // start: registers and collects, no update
    ASSERT_EQ(r->materials.size(), 1u);
    EXPECT_EQ(go->layer(), kScene);
    for (auto [alpha, layer] : {std::pair{0.001f, kHide}, {0.0011f, kSceneNoLight}}) {
        r->m_alpha_curve = Constant(alpha);
        r->OnLodChange();
        EXPECT_EQ(go->layer(), layer) << alpha;
        EXPECT_EQ(ChildLayer(go), layer) << alpha;
        EXPECT_FLOAT_EQ(material->GetFloat("_Alpha"), alpha);
    }
}

// Arguments after the distance are start point, start value, end point and end value. Below the
// start the start value holds; above it the line runs on past the end. At 75000 it is 1 + 45000 *
// 3 / 90000 = 2.5, and at 165000 it reaches 5.5, not 4.
TEST_F(LodReactorsTest, TheSpecialLabelRampRisesFromStartToEndUnclamped) {
    struct Row {
        float d, ramp;
    };
    for (const Row& row : {Row{0, 1}, Row{30000, 1}, Row{75000, 2.5f}, Row{120000, 4}, Row{165000, 5.5f}})
        EXPECT_FLOAT_EQ(LodMapHighUISp::Ramp(row.d, 30000, 1, 120000, 4), row.ramp) << row.d;
    // Equal points step at startX instead of dividing by zero.
    EXPECT_EQ(LodMapHighUISp::Ramp(30000, 30000, 1, 30000, 4), 1);
    EXPECT_EQ(LodMapHighUISp::Ramp(30001, 30000, 1, 30000, 4), 4);
    // The points come from the LodCamera; the defaults without one.
    auto* label = Object("Label")->AddComponent<LodMapHighUISp>();
    // The ratio is the value at the end of the ramp. With the default points, 75000 lies halfway
    // from 1 to 4, which gives 2.5.
    label->ratio = 4;
    SetDistance(75000);
    label->OnLodChange();
    EXPECT_FLOAT_EQ(label->transform()->localScale().x, 2.5f);
    auto* lodCamera = GameObject::Create("LodCam")->AddComponent<LodCamera>();
    // The new points put 75000 halfway between 60000 and 90000, and the third argument is the
    // start value, so the scale is midway between 2 and 4. The label was created earlier, so it
    // must look up the points on update.
    lodCamera->initMapHighUiSpParams(60000, 90000, 2);
    label->OnLodChange();
    EXPECT_FLOAT_EQ(label->transform()->localScale().x, 3);
}

// The rotation of Euler angles (degrees) applied Z, then X, then Y, in doubles.
Vector3 RotateReference(Vector3 euler, Vector3 v) {
    // Worked out from plain trigonometry so that an error in the engine's own rotation code cannot
    // cancel out in the comparison. A yaw of 90 turns right (1, 0, 0) into (0, 0, -1), which the
    // offset test relies on.
    const double rx = euler.x * std::numbers::pi / 180, ry = euler.y * std::numbers::pi / 180,
                 rz = euler.z * std::numbers::pi / 180;
    double x = v.x, y = v.y, z = v.z;
    double x1 = x * std::cos(rz) - y * std::sin(rz), y1 = x * std::sin(rz) + y * std::cos(rz), z1 = z;
    double y2 = y1 * std::cos(rx) - z1 * std::sin(rx), z2 = y1 * std::sin(rx) + z1 * std::cos(rx), x2 = x1;
    double x3 = x2 * std::cos(ry) + z2 * std::sin(ry), z3 = -x2 * std::sin(ry) + z2 * std::cos(ry), y3 = y2;
    return Vector3(float(x3), float(y3), float(z3));
}

// Compares each component with a tolerance, since the engine's float rotations and the reference
// round differently.
void ExpectNear(Vector3 a, Vector3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-5);
    EXPECT_NEAR(a.y, b.y, 1e-5);
    EXPECT_NEAR(a.z, b.z, 1e-5);
}

TEST_F(LodReactorsTest, BillboardsFaceTheCamerasPitchAlongTheDiagonal) {
    // The camera's yaw of 10 differs from the fixed 45 that a billboard uses, so a label that
    // copied the whole camera rotation would fail. Only the pitch comes from the camera; the roll
    // of 15 is the label's own.
    camera_->transform()->SetEulerAngles({50, 10, 0});
    auto* label = Object("Label")->AddComponent<LodMapUI>();
    label->angle = {0, 0, 15};
    label->OnLodChange();
    const Vector3 euler = label->angle;
    EXPECT_NEAR(euler.x, 50, 1e-4);
    EXPECT_EQ(euler.y, 45);
    EXPECT_EQ(euler.z, 15);
    // One axis would leave a turn about that axis unnoticed; the three together fix the whole
    // rotation.
    for (Vector3 axis : {Vector3::forward(), Vector3::up(), Vector3::right()})
        ExpectNear(label->transform()->rotation() * axis, RotateReference({50, 45, 15}, axis));

    // The special label takes the angle always and turns only while tweaking.
    GameObject* specialObject = Object("Special");
    // Inactive until the flag is set, because enabling the label runs its first update. That
    // update alone supplies the pitch checked below; OnLodChange is not called.
    specialObject->SetActive(false);
    auto* special = specialObject->AddComponent<LodMapHighUISp>();
    special->ifEnableTweak = false;
    specialObject->SetActive(true);
    EXPECT_NEAR(special->angle.x, 50, 1e-4);
    ExpectNear(special->transform()->rotation() * Vector3::forward(), Vector3::forward());
    auto* facets = Object("Facets")->AddComponent<LodFacetsTweak>();
    facets->OnLodChange();
    EXPECT_EQ(facets->transform()->localScale(), Vector3::one());
    ExpectNear(facets->transform()->rotation() * Vector3::up(), RotateReference({50, 45, 0}, Vector3::up()));

    // Without a world camera only the scale applies.
    engine::Object::DestroyImmediate(camera_->gameObject());
    auto* lone = Object("Lone")->AddComponent<LodMapUI>();
    lone->OnLodChange();
    ExpectNear(lone->transform()->rotation() * Vector3::forward(), Vector3::forward());
}

// The offset replaces a coordinate and is not added to it. With rotation handling on it runs along
// the object's own right axis, which a yaw of 90 points to (0, 0, -1), so 2 becomes (0, 0, -2).
// With it off, only local x is set and y and z keep their 6 and 7.
TEST_F(LodReactorsTest, OffsetsFollowTheObjectsAxesOrItsLocalAxes) {
    GameObject* go = Object("Flag");
    go->transform()->SetEulerAngles({0, 90, 0});
    auto* r = go->AddComponent<LodOffset>();
    r->mXOffset = true;
    r->mXOffsetCurve = Constant(2);
    r->OnLodChange();
    ExpectNear(go->transform()->localPosition(), Vector3(0, 0, -2));
    ExpectNear(go->transform()->localPosition(), RotateReference({0, 90, 0}, Vector3::right()) * 2);

    r->handleRotation = false;
    go->transform()->SetLocalPosition({5, 6, 7});
    r->OnLodChange();
    ExpectNear(go->transform()->localPosition(), Vector3(2, 6, 7));

    // The shift runs from the first position toward the parent's origin.
    GameObject* shifted = Object("Shift");
    // Placed before the component is added, so that this is the position the shift remembers. The
    // result is that position times 1 - t, with t held to 0 to 1: 0.25 gives (7.5, 0, 15), 3 gives
    // the origin and -1 the start.
    shifted->transform()->SetLocalPosition({10, 0, 20});
    auto* shift = shifted->AddComponent<LodAutoShift>();
    for (auto [t, expected] :
         {std::pair{0.25f, Vector3(7.5f, 0, 15)}, {3.0f, Vector3(0, 0, 0)}, {-1.0f, Vector3(10, 0, 20)}}) {
        shift->mShiftCurve = Constant(t);
        shift->OnLodChange();
        ExpectNear(shifted->transform()->localPosition(), expected);
    }
    shifted->transform()->SetLocalPosition({4, 0, 0});
    // Moving the object does not change the remembered start. Without this call the half shift
    // would give (5, 0, 10), half of the old position, instead of (2, 0, 0).
    LodAutoShift::ResetInitLocalPosS(shift);
    shift->mShiftCurve = Constant(0.5f);
    shift->OnLodChange();
    ExpectNear(shifted->transform()->localPosition(), Vector3(2, 0, 0));
}

TEST_F(LodReactorsTest, TheMainLightTakesItsLevelsQualityUnderTheGraphicsCap) {
    GameObject* go = GameObject::Create("Sun");
    auto* light = go->AddComponent<engine::Light>();
    light->shadows = engine::LightShadows::None;
    auto* r = go->AddComponent<LodMainLight>();
    r->lod_array = std::vector<float>{1000, 2000, 3000};
    // One quality for each level, nearest first. At distance 500 the level is 0 and asks for 2,
    // but the graphics setting of 1 caps it, which gives hard shadows; raising the cap to 2 later
    // gives soft ones.
    r->qualities = {2, 1, 0};
    GraphicsSettingManager::SetMainLightShadowQuality(1);
    engine::PlayerLoop::Step(0.02);
    EXPECT_EQ(light->shadows, engine::LightShadows::None);  // no update at start

    struct Row {
        float from, to;
        engine::LightShadows shadows;
        bool keyword;
    };
    // Keywords are global, so this one is turned off first; finding it on afterwards is then the
    // reactor's doing.
    engine::Shader::DisableKeyword("_NONSENSE");
    for (const Row& row : {Row{2500, 500, engine::LightShadows::Hard, true}}) {
        SetDistance(row.from);
        // The previous distance is set by hand so that the update sees a move from 2500 to 500,
        // across both the 2000 and the 1000 thresholds.
        WorldCameraImpl::previous_lod_Distance = row.from;
        SetDistance(row.to);
        r->OnLodChange();
        EXPECT_EQ(light->shadows, row.shadows);
        EXPECT_EQ(engine::Shader::IsKeywordEnabled("_NONSENSE"), row.keyword);
    }
    // Hard to soft turns the keyword off.
    GraphicsSettingManager::SetMainLightShadowQuality(2);
    // The distance has not moved, so no threshold is crossed. A changed graphics setting is
    // applied through this direct call.
    r->updateShadowSetting();
    EXPECT_EQ(light->shadows, engine::LightShadows::Soft);
    EXPECT_FALSE(engine::Shader::IsKeywordEnabled("_NONSENSE"));
    // A level beyond the table leaves the light.
    r->qualities = {};
    r->updateShadowSetting();
    EXPECT_EQ(light->shadows, engine::LightShadows::Soft);
}

TEST_F(LodReactorsTest, FormationUnitsShowOnTheLevelsTheirFlagsAllow) {
    GameObject* formation = Object("Formation");
    auto* unit = formation->transform()->GetChild(0)->gameObject()->AddComponent<FormationUnit>();
    // The index is the level. Levels outside the list, here 5 and -1, count as not allowed and
    // hide the unit.
    unit->lodActive = {true, false};
    int calls = 0;
    unit->layerChangeDelegate = [&calls] { ++calls; };
    for (auto [level, layer] : {std::pair{0, kScene}, {1, kHide}, {5, kHide}, {-1, kHide}, {0, kScene}}) {
        unit->ApplyLevel(level);
        EXPECT_EQ(unit->gameObject()->layer(), layer) << level;
    }
    // The delegate runs once for each ApplyLevel call, even for the three hiding levels in a row
    // that leave the layer as it was.
    EXPECT_EQ(calls, 5);

    // The formation applies its level at start and on threshold crossings only.
    auto* r = formation->AddComponent<LodFormation>();
    r->lod_array = std::vector<float>{1000, 2000};
    SetDistance(1500);
    // Equal previous and current distances mean there is no crossing, so the hidden layer after
    // the step can only come from the level applied at start: 1500 lies between the thresholds,
    // which is level 1.
    WorldCameraImpl::previous_lod_Distance = 1500;
    engine::PlayerLoop::Step(0.02);
    ASSERT_EQ(r->units.size(), 1u);
    EXPECT_EQ(unit->gameObject()->layer(), kHide);
    calls = 0;
    Dispatch();
    EXPECT_EQ(calls, 0);
    // Going from 1500 to 500 crosses 1000 once, so the level becomes 0 and the delegate runs a
    // single time.
    SetDistance(500);
    Dispatch();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(unit->gameObject()->layer(), kScene);

    // Without a world camera: an error and no change.
    engine::Object::DestroyImmediate(camera_->gameObject());
    // Level 1 would normally hide this unit, so staying on the scene layer shows that the call
    // gave up before changing anything.
    unit->ApplyLevel(1);
    EXPECT_EQ(unit->gameObject()->layer(), kScene);
    EXPECT_EQ(CountErrors("no world camera: FormationChild keeps its layer"), 1);
}

// A GPU-skinned placeholder on a unit hears the unit's layer changes, and a
// formation taken back by its pool makes it load its model again.
TEST_F(LodReactorsTest, FormationUnitsDriveTheirModelPlaceholders) {
    GameObject* formation = Object("Formation");
    GameObject* child = formation->transform()->GetChild(0)->gameObject();
    auto* unit = child->AddComponent<FormationUnit>();
    unit->lodActive = {true};
    auto* model = child->AddComponent<AsyncVosselModel>();
    formation->AddComponent<LodFormation>()->lod_array = std::vector<float>{1000};
    engine::PlayerLoop::Step(0.02);
    EXPECT_EQ(child->GetComponent<LayerChangeSource>(), unit);
    // The test never assigns this delegate, so a set one means the placeholder found the unit on
    // its own object and hooked itself up during the step.
    EXPECT_TRUE(static_cast<bool>(unit->layerChangeDelegate));
    // Marked as loaded by hand, so no real load is needed. The message goes to the formation, not
    // to the child, so the cleared flag proves that the formation passes it on to its units'
    // models.
    model->setLoaded(true);
    formation->SendMessage("OnDiscreate");
    EXPECT_FALSE(model->getLoaded());
}

TEST_F(LodReactorsTest, MaterialReactorsWriteTheSharedMaterial) {
    GameObject* go = Object("Lake");
    auto material = std::make_shared<engine::Material>(engine::Shader::Create("Test/Lake"));
    material->SetColor("_BaseColor", engine::Color(0.2f, 0.4f, 0.6f, 1));
    go->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(material);
    auto* alpha = go->AddComponent<LodAlpha>();
    alpha->mAlphaCurve = Constant(0.25f);
    alpha->OnLodChange();
    // Only the alpha changes. Red, green and blue must be read back from the material and kept.
    EXPECT_EQ(material->GetColor("_BaseColor"), engine::Color(0.2f, 0.4f, 0.6f, 0.25f));
    auto* fog = go->AddComponent<LodFog>();
    fog->m_ctrl_vis = Constant(0.7f);
    fog->OnLodChange();
    EXPECT_FLOAT_EQ(material->GetFloat("_ControlVis"), 0.7f);

    // Without a renderer: the fixed line, no crash.
    const int before = CountLogs("something wrong about lodalpha");
    GameObject::Create("Bare")->AddComponent<LodAlpha>();
    EXPECT_EQ(CountLogs("something wrong about lodalpha"), before + 1);  // updated when enabled
    GameObject::Create("BareFog")->AddComponent<LodFog>()->OnLodChange();
}

TEST_F(LodReactorsTest, TheShadowSlabTheTreeAndTheSpatialBlendFollowTheirSources) {
    GameObject* sun = GameObject::Create("Sun");
    auto* fitter = sun->AddComponent<KezShadowFitter>();
    auto* slab = sun->AddComponent<LodShadowFitter>();
    slab->m_height_curve = Line(10, 30);
    slab->m_depth_curve = Line(-1, -5);
    // Halfway along both lines: the height is 10 + 10 = 20 and the depth -1 - 2 = -3. Both are
    // written to the fitter on the same object.
    SetDistance(500);
    slab->OnLodChange();
    EXPECT_FLOAT_EQ(fitter->MaxHeight, 20);
    EXPECT_FLOAT_EQ(fitter->MaxDepth, -3);

    // A tree does not update when enabled; it does on dispatches.
    ScaleManager(3)->OnLodChange();
    GameObject* treeObject = Object("Tree");
    auto* tree = treeObject->AddComponent<LodTree>();
    treeObject->SetActive(false);
    // Reset while inactive, so that a write on enabling would show up as 3 instead of 1.
    treeObject->transform()->SetLocalScale(Vector3::one());
    treeObject->SetActive(true);
    EXPECT_EQ(treeObject->transform()->localScale(), Vector3::one());
    tree->OnLodChange();
    EXPECT_EQ(treeObject->transform()->localScale(), Vector3(3, 3, 3));

    // The blend follows the distance to the listener every frame.
    GameObject* voice = GameObject::Create("Voice");
    voice->transform()->SetPosition({30, 0, 40});
    auto* source = voice->AddComponent<engine::AudioSource>();
    auto* blend = voice->AddComponent<LodSpatialBlend>();
    // A straight line from 0 at distance 0 to 1 at 100, held at its end values outside, which is
    // why the expectation clamps distance / 100.
    blend->spatialBlendCurve = AnimationCurve({{0, 0, 0.01f, 0.01f}, {100, 1, 0.01f, 0.01f}});
    engine::PlayerLoop::Step(0.02);
    // The expected distance comes from the audio manager, because the test does not place the
    // listener itself. The check that it is above zero keeps the blend comparison from passing on
    // an unset value.
    EXPECT_FLOAT_EQ(blend->distance, AudioManager::Instance()->GetDistanceFromListener({30, 0, 40}));
    EXPECT_GT(blend->distance, 0);
    EXPECT_NEAR(source->spatialBlend(), std::clamp(blend->distance / 100, 0.0f, 1.0f), 1e-4f);
    AudioManager::Reset();
}

}  // namespace
}  // namespace kez::test
