// The dissolve controller: what each kind of model writes into its
// materials when enabled, every frame, when disabled and when destroyed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "characters/model/CharaDissolveController.h"
#include "platform/assets/Mesh.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"
#include "tests/characters/model/ModelTestSupport.h"

namespace kez::model_test {
namespace {

using engine::Vector3;

// Two opposite corners are all the mesh needs, because these tests read only its bounds. The
// bounds are worked out after the vertices are set; from (-0.5, 0, -0.25) and (0.5, 2, 0.25) come
// centre (0, 1, 0) and half size (0.5, 1, 0.25).
std::shared_ptr<engine::Mesh> BoxMesh(Vector3 lo, Vector3 hi) {
    auto mesh = std::make_shared<engine::Mesh>();
    mesh->SetVertices({lo, hi});
    mesh->RecalculateBounds();
    return mesh;
}

// Makes separate materials named skin0, skin1 and so on, so that a failure message can tell them
// apart. A count of 0 gives an empty list, which the test of missing materials relies on.
std::vector<std::shared_ptr<engine::Material>> Materials(int count) {
    std::vector<std::shared_ptr<engine::Material>> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(std::make_shared<engine::Material>());
        out.back()->SetName("skin" + std::to_string(i));
    }
    return out;
}

// Keeps what the last call of Body made: each call overwrites renderer and shared, so a test that
// builds two bodies sees only the second one's here.
class DissolveTest : public ModelTest {
protected:
    // A mesh object "Body" with a box from (-0.5, 0, -0.25) to (0.5, 2, 0.25)
    // and a controller set up before it is first enabled.
    CharaDissolveController* Body(ModelType type, bool distorn = true, int materials = 1) {
        auto* go = engine::GameObject::Create("Body");
        // The object is inactive while its parts are added, so that the controller is not enabled
        // before its renderer, materials and settings are there.
        go->SetActive(false);
        go->AddComponent<engine::MeshFilter>()->SetSharedMesh(BoxMesh({-0.5f, 0, -0.25f}, {0.5f, 2, 0.25f}));
        renderer = go->AddComponent<engine::MeshRenderer>();
        shared = Materials(materials);
        renderer->SetSharedMaterials(shared);
        auto* c = go->AddComponent<CharaDissolveController>();
        c->modelType = type;
        c->Distorn = distorn;
        // The controller is enabled here, with modelType and Distorn already in place.
        go->SetActive(true);
        return c;
    }
    // Reads the material through the renderer, not through the controller, so it shows what the
    // renderer holds, whether that is an instance or the material it was given.
    std::string Slot(int i = 0) const { return Dump(*renderer->sharedMaterials()[std::size_t(i)]); }

    engine::MeshRenderer* renderer = nullptr;
    // The materials as they were given to the renderer, kept to tell them from the instances that
    // may take their slots.
    std::vector<std::shared_ptr<engine::Material>> shared;
};

// Per-material values with the defaults, the per-frame values of the box
// (Alpha 0.25), and the distortion values.
const std::string M =
    " _CharaDissolveDir=(0,1,0,0) _CharaDissolveGlowRange=0.05 _CharaDissolveHeightFactor=0.8"
    " _CharaDissolveTexture=null _CharaDissolveTiling=(1,1,0,0)";
// The centre is the middle of the box, halfway between y 0 and y 2. The colour is the default one
// with its fourth part taken from Alpha.
const std::string F = " _CharaDissolveCenter=(0,1,0,0) _CharaDissolveColor=(0,1,1,0.25)";
// One divided by half the size on each axis: half sizes 0.5, 1 and 0.25 give 2, 1 and 4.
const std::string X = " _InvCharaDissolveExtent=(2,1,4,0)";
const std::string D = " _CharaDistortionIntensity=2 _CharaDistortionLeading=0.05";
// With Distorn off the intensity is still written, as 0, while the leading value is left out.
const std::string D0 = " _CharaDistortionIntensity=0";
// The blank at the end belongs to the text, since Dump puts one after each keyword.
const std::string K = "_CHARA_DISSOLVE ";

TEST_F(DissolveTest, EachModelTypeWritesItsValuesThroughTheLifecycle) {
    struct Row {
        ModelType type;
        bool distorn;
        std::string enabled, frame, disabled, destroyed;
    };
    // The parts are joined in the order F, M, D, X because Dump sorts the properties by name, and
    // that is how their names sort.
    const Row rows[] = {
        // No distortion on a high model, whatever Distorn says.
        {ModelType::HighModel, true, K + "|" + M, K + "|" + F + M + X, "|" + F + M + X, "destroyed"},
        {ModelType::LowModelCPUSkinned, true, K + "|" + M + D, K + "|" + F + M + D + X, "|" + F + M + D + X,
         "destroyed"},
        {ModelType::LowModelCPUSkinned, false, K + "|" + M + D0, K + "|" + F + M + D0 + X, "|" + F + M + D0 + X,
         "destroyed"},
        // A GPU-skinned model waits for its material: the renderer's is never touched.
        {ModelType::LowModelGPUSkinned, true, "|", "|", "|", "|"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.type) * 10 + row.distorn);
        // A row destroys only its controller and leaves the object behind, so the next one begins
        // with a fresh loop.
        engine::PlayerLoop::Reset();
        auto* c = Body(row.type, row.distorn);
        // Before the first frame only the keyword and the per-material values are there; centre,
        // colour and inverse extents come with a frame.
        EXPECT_EQ(Slot(), row.enabled);
        // Alpha is changed after enabling, so the 0.25 can reach the material only through the
        // frame that follows.
        c->Alpha = 0.25f;
        Step(0.02);
        EXPECT_EQ(Slot(), row.frame);
        // Disabling takes the keyword away and leaves the values as they were last sent.
        c->SetEnabled(false);
        EXPECT_EQ(Slot(), row.disabled);
        engine::Object::DestroyImmediate(c);
        Step(0.02);
        EXPECT_EQ(Slot(), row.destroyed);
        EXPECT_FALSE(shared[0]->IsUnloaded());
        // A GPU-skinned model leaves the given material in its slot. For the other types the slot
        // holds an instance, even after that instance was destroyed.
        EXPECT_EQ(row.type == ModelType::LowModelGPUSkinned, renderer->sharedMaterials()[0] == shared[0]);
    }
    EXPECT_TRUE(log.empty()) << log.front().text;
}

TEST_F(DissolveTest, AGpuModelDrivesTheMaterialItIsHanded) {
    auto* c = Body(ModelType::LowModelGPUSkinned);
    auto vossel = std::make_shared<engine::Material>();
    // The keyword and the per-material values are written during this call, before another frame
    // runs.
    c->SetupVosselMaterial(vossel);
    EXPECT_EQ(Dump(*vossel), K + "|" + M + D);
    c->Alpha = 0.25f;
    Step(0.02);
    EXPECT_EQ(Dump(*vossel), K + "|" + F + M + D + X);
    // The colour sent is the default (0, 1, 1) with Alpha as its fourth part.
    EXPECT_EQ(c->SentColor(), engine::Color(0, 1, 1, 0.25f));

    // A missing material changes nothing.
    c->SetupVosselMaterial(nullptr);
    // The null is reported once, and the checks below show that the earlier material stays in the
    // list.
    EXPECT_EQ(Logged("Please assign a valid material").size(), 1u);
    ASSERT_EQ(c->Materials().size(), 1u);
    EXPECT_EQ(c->Materials()[0], vossel);

    engine::Object::DestroyImmediate(c->gameObject());
    Step(0.02);
    // A material that was handed over belongs to whoever gave it, so it outlives the controller
    // and its object.
    EXPECT_FALSE(vossel->IsUnloaded());
}

TEST_F(DissolveTest, DestroyingTakesOnlyTheRenderersInstances) {
    auto* c = Body(ModelType::LowModelCPUSkinned, true, 3);
    // This copy of the list keeps the instances reachable, so that they can still be asked whether
    // they were unloaded once the controller is gone.
    const auto instances = renderer->sharedMaterials();
    ASSERT_EQ(c->Materials(), instances);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(instances[i], shared[i]);
    engine::Object::DestroyImmediate(c);
    Step(0.02);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(instances[i]->IsUnloaded()) << i;
        EXPECT_FALSE(shared[i]->IsUnloaded()) << i;
    }

    // A high model handed a material that other models share leaves it alive.
    auto* high = Body(ModelType::HighModel);
    auto common = std::make_shared<engine::Material>();
    high->SetupVosselMaterial(common);
    EXPECT_TRUE(common->IsKeywordEnabled("_CHARA_DISSOLVE"));
    engine::Object::DestroyImmediate(high);
    Step(0.02);
    EXPECT_FALSE(common->IsUnloaded());
    // The shared material survives, but the controller takes its keyword back, so the other models
    // that use it do not go on with dissolve switched on.
    EXPECT_FALSE(common->IsKeywordEnabled("_CHARA_DISSOLVE"));
}

// The divisor is the sum of the absolute parts, not the length: (1, 1, 0) becomes (0.5, 0.5, 0),
// and (-3, 0, 1) has the sum 4 and becomes (-0.75, 0, 0.25). Signs are kept.
TEST_F(DissolveTest, DirectionIsScaledToUnitAbsoluteSum) {
    struct Row {
        Vector3 direction;
        engine::Vector4 sent;
    };
    const Row rows[] = {
        {{0, 2, 0}, {0, 1, 0, 0}},
        {{1, 1, 0}, {0.5f, 0.5f, 0, 0}},
        {{0, 0, 0}, {0, 1, 0, 0}},  // the default up, not 0/0
        {{-3, 0, 1}, {-0.75f, 0, 0.25f, 0}},
    };
    auto* c = Body(ModelType::HighModel);
    for (const Row& row : rows) {
        c->Direction = row.direction;
        // Called directly after the field is changed, so the new direction is sent without waiting
        // for a frame.
        c->UpdatePerRendererParams();
        EXPECT_EQ(c->Materials()[0]->GetVector("_CharaDissolveDir"), row.sent)
            << row.direction.x << "," << row.direction.y << "," << row.direction.z;
    }
}

TEST_F(DissolveTest, ExtendIsTheInverseOfTheRenderersWorldExtents) {
    auto* c = Body(ModelType::HighModel);
    c->transform()->SetPosition({3, 1, -2});
    c->transform()->SetLocalScale({2, 2, 2});
    // The box centre (0, 1, 0) is doubled and moved by (3, 1, -2), which gives (3, 3, -2). The
    // half size doubles to (1, 2, 0.5), whose inverse is (1, 0.5, 2).
    Step(0.02);
    // World box: extents (1, 2, 0.5) around (3, 3, -2).
    EXPECT_EQ(c->Extend, Vector3(1, 0.5f, 2));
    EXPECT_EQ(c->Materials()[0]->GetVector("_InvCharaDissolveExtent"), engine::Vector4(1, 0.5f, 2, 0));
    EXPECT_EQ(c->Materials()[0]->GetVector("_CharaDissolveCenter"), engine::Vector4(3, 3, -2, 0));

    // A flat mesh sends 0 for its flat side instead of infinity.
    c->GetComponent<engine::MeshFilter>()->SetSharedMesh(BoxMesh({-1, 0, -1}, {1, 0, 1}));
    Step(0.02);
    // The flat box reaches 1 to each side and the scale doubles that, so x and z become 1/2. The
    // height is 0 and is sent as 0.
    EXPECT_EQ(c->Extend, Vector3(0.5f, 0, 0.5f));
    EXPECT_EQ(c->Materials()[0]->GetVector("_InvCharaDissolveExtent"), engine::Vector4(0.5f, 0, 0.5f, 0));

    // Measuring by hand leaves the extents themselves in Extend, (2, 0, 2), whereas a frame leaves
    // their inverse there.
    c->AutoMeasureExtend();
    EXPECT_EQ(c->Center, Vector3(3, 1, -2));
    EXPECT_EQ(c->Extend, Vector3(2, 0, 2));
}

TEST_F(DissolveTest, DebugHeightKeywordFollowsEnableDissolve) {
    auto* c = Body(ModelType::LowModelCPUSkinned);
    c->EnableDissolve = false;
    c->EnableDebugHeight();
    const auto& m = *c->Materials()[0];
    EXPECT_FALSE(m.IsKeywordEnabled("_OUTPUT_DEBUGINFO"));
    // The id is written even while EnableDissolve is off; only the keyword depends on that flag.
    EXPECT_EQ(m.GetFloat("_DebugID"), 24);

    c->EnableDissolve = true;
    c->EnableDebugHeight();
    EXPECT_TRUE(m.IsKeywordEnabled("_OUTPUT_DEBUGINFO"));
    c->DisableDebugHeight();
    EXPECT_FALSE(m.IsKeywordEnabled("_OUTPUT_DEBUGINFO"));
}

// The per-frame values are written where the material keeps them now, after
// its values moved (new properties, copied properties) or it was unloaded.
TEST_F(DissolveTest, FrameValuesFollowTheMaterialsValues) {
    // Two materials, one for each way of disturbing the values: the first gets many new
    // properties, the second has another material's properties copied over it.
    auto* c = Body(ModelType::LowModelCPUSkinned, true, 2);
    const auto mats = c->Materials();
    c->Alpha = 0.25f;
    Step(0.02);
    const engine::Vector4 colour(0, 1, 1, 0.5f), centre(0, 1, 0, 0), inverse(2, 1, 4, 0);

    // Enough new vectors to move the ones already held.
    for (int i = 0; i < 40; ++i) mats[0]->SetVector("_A" + std::to_string(i), {float(i), 0, 0, 0});
    auto source = std::make_shared<engine::Material>();
    source->SetVector("_Copied", {7, 7, 7, 7});
    mats[1]->CopyPropertiesFromMaterial(*source);
    c->Alpha = 0.5f;
    Step(0.02);
    for (const auto& m : mats) {
        EXPECT_EQ(m->GetVector("_CharaDissolveColor"), colour) << m->name();
        EXPECT_EQ(m->GetVector("_CharaDissolveCenter"), centre) << m->name();
        EXPECT_EQ(m->GetVector("_InvCharaDissolveExtent"), inverse) << m->name();
    }
    // The added vectors must come through the frame unchanged, which would fail if the frame wrote
    // to a place where its own values used to be.
    for (int i = 0; i < 40; ++i) EXPECT_EQ(mats[0]->GetVector("_A" + std::to_string(i)).x, float(i)) << i;
    EXPECT_EQ(mats[1]->GetVector("_Copied"), engine::Vector4(7, 7, 7, 7));
    // The source of the copy was never driven, so the colour reads as the default vector.
    EXPECT_EQ(source->GetVector("_CharaDissolveColor"), engine::Vector4());

    // An unloaded material is left alone; the others go on.
    engine::Object::DestroyImmediate(mats[0].get());
    c->Alpha = 0.75f;
    Step(0.02);
    // The test still holds the unloaded material, so it can check that the frame put nothing back
    // into it.
    EXPECT_TRUE(mats[0]->properties().isEmpty());
    EXPECT_EQ(mats[1]->GetVector("_CharaDissolveColor"), engine::Vector4(0, 1, 1, 0.75f));
}

// Every frame sends all three values again, whoever wrote them in between,
// into the materials driven now; a copy of a driven material keeps what it
// was copied with.
TEST_F(DissolveTest, FrameValuesAreSentAgainWhateverChangedBetweenFrames) {
    using engine::Vector4;
    auto* c = Body(ModelType::LowModelCPUSkinned);
    const auto m = c->Materials()[0];
    Step(0.02);
    m->SetVector("_CharaDissolveCenter", {9, 9, 9, 9});
    m->SetColor("_CharaDissolveColor", engine::Color(1, 0, 0, 1));
    // Makes sure the foreign value really arrived; otherwise the check after the next frame would
    // prove nothing.
    EXPECT_EQ(m->GetVector("_CharaDissolveCenter"), Vector4(9, 9, 9, 9));
    Step(0.02);
    EXPECT_EQ(m->GetVector("_CharaDissolveCenter"), Vector4(0, 1, 0, 0));
    EXPECT_EQ(m->GetVector("_CharaDissolveColor"), Vector4(0, 1, 1, 1));

    // The second argument is the full size, so the half size is (0.25, 0.125, 0) and the inverse
    // (4, 8, 0). Set bounds take the place of the mesh's.
    renderer->SetBounds(engine::Bounds({1, 2, 3}, {0.5f, 0.25f, 0}));
    Step(0.02);
    EXPECT_EQ(m->GetVector("_CharaDissolveCenter"), Vector4(1, 2, 3, 0));
    EXPECT_EQ(m->GetVector("_InvCharaDissolveExtent"), Vector4(4, 8, 0, 0));
    renderer->ResetBounds();
    // With the mesh's box in force again, its centre (0, 1, 0) is moved up by 5 to (0, 6, 0).
    c->transform()->SetPosition({0, 5, 0});
    Step(0.02);
    EXPECT_EQ(m->GetVector("_CharaDissolveCenter"), Vector4(0, 6, 0, 0));
    EXPECT_EQ(m->GetVector("_InvCharaDissolveExtent"), Vector4(2, 1, 4, 0));

    // Copied while Alpha is still 1, so the copy keeps that colour when the driven material goes
    // on to 0.5.
    const auto copy = engine::Material::Instantiate(*m);
    c->Alpha = 0.5f;
    Step(0.02);
    EXPECT_EQ(m->GetVector("_CharaDissolveColor"), Vector4(0, 1, 1, 0.5f));
    EXPECT_EQ(copy->GetVector("_CharaDissolveColor"), Vector4(0, 1, 1, 1));
    EXPECT_EQ(copy->GetVector("_CharaDissolveCenter"), Vector4(0, 6, 0, 0));
}

TEST_F(DissolveTest, HandedMaterialsAreDrivenWhileHeldAndShared) {
    using engine::Vector4;
    auto* first = Body(ModelType::LowModelGPUSkinned);
    auto* second = Body(ModelType::LowModelGPUSkinned);
    // The second call of Body replaced renderer, so only the second controller measures this box,
    // with its centre at y 7. The first still measures its mesh, with the centre at y 1.
    renderer->SetBounds(engine::Bounds({0, 7, 0}, {1, 1, 1}));
    auto common = std::make_shared<engine::Material>();
    first->SetupVosselMaterial(common);
    second->SetupVosselMaterial(common);
    // The material holds what was sent last.
    first->UpdatePerFrameParams();
    second->UpdatePerFrameParams();
    EXPECT_EQ(common->GetVector("_CharaDissolveCenter"), Vector4(0, 7, 0, 0));
    first->UpdatePerFrameParams();
    EXPECT_EQ(common->GetVector("_CharaDissolveCenter"), Vector4(0, 1, 0, 0));

    // A replaced material is no longer written.
    auto own = std::make_shared<engine::Material>();
    // From here the second controller writes to its own material only, and common keeps what the
    // first one sends, including the default Alpha of 1.
    second->SetupVosselMaterial(own);
    second->Alpha = 0.5f;
    first->UpdatePerFrameParams();
    second->UpdatePerFrameParams();
    EXPECT_EQ(own->GetVector("_CharaDissolveColor"), Vector4(0, 1, 1, 0.5f));
    EXPECT_EQ(common->GetVector("_CharaDissolveColor"), Vector4(0, 1, 1, 1));
    EXPECT_EQ(common->GetVector("_CharaDissolveCenter"), Vector4(0, 1, 0, 0));
}

// A frame measures the renderer that is there now: a destroyed one is not
// read again, and one added in its place is measured.
TEST_F(DissolveTest, ARendererReplacedAfterAFrameIsTheOneMeasured) {
    auto* c = Body(ModelType::HighModel);
    Step(0.02);
    auto* go = c->gameObject();
    engine::Object::DestroyImmediate(renderer);
    Step(0.02);
    EXPECT_EQ(Logged("No skinned mesh renderer is available!").size(), 1u);
    // The new renderer has neither mesh nor materials, so its box is given directly: size (1, 0.5,
    // 2), half size (0.5, 0.25, 1), inverse (2, 4, 1).
    auto* other = go->AddComponent<engine::MeshRenderer>();
    other->SetBounds(engine::Bounds({1, 2, 3}, {1, 0.5f, 2}));
    Step(0.02);
    EXPECT_EQ(c->Extend, Vector3(2, 4, 1));
    // The controller still drives the materials it had before the renderer was replaced.
    EXPECT_EQ(c->Materials()[0]->GetVector("_CharaDissolveCenter"), engine::Vector4(1, 2, 3, 0));
}

TEST_F(DissolveTest, MissingRendererOrMaterialsAreLogged) {
    auto* bare = engine::GameObject::Create("Bare")->AddComponent<CharaDissolveController>();
    Step(0.02, 3);
    // The error comes once for each frame without a renderer, here three times.
    EXPECT_EQ(Logged("No skinned mesh renderer is available!").size(), 3u);
    bare->modelType = ModelType::HighModel;
    // Validating a high model without a renderer finds no materials and leaves the list empty.
    bare->OnValidate();
    EXPECT_TRUE(bare->Materials().empty());

    auto* empty = Body(ModelType::HighModel, true, 0);
    EXPECT_EQ(Logged("Can not get material from renderer!").size(), 1u);
    EXPECT_TRUE(empty->Materials().empty());
    for (const auto& l : log) EXPECT_EQ(l.type, engine::LogType::Error) << l.text;
}

}  // namespace
}  // namespace kez::model_test
