// The character model from the scripts: the facade plays and dissolves a
// GPU-skinned model and finds its attachment points, the dissolve
// controller's settings are read and written, and a curve carrier's curve
// is read and replaced.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "characters/model/AnimRootController.h"
#include "characters/model/AnimaController.h"
#include "characters/model/AnimationCurveCarrier.h"
#include "characters/model/CharaDissolveController.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/lua/Lua.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/Transform.h"
#include "scripting/CharacterModelBinding.h"
#include "scripting/EngineBinding.h"
#include "scripting/VosselBinding.h"
#include "tests/scripting/BindingFixture.h"
#include "tests/support/VosselBaker.h"

namespace kez {
namespace {

using vossel_test::ClipPlan;

// Both test the facade and the controllers through globals that a script leaves in the state: Run
// sets them, and later Eval calls read them.
class CharacterModelBindingTest : public test::BindingFixture {
protected:
    void SetUp() override {
        BindingFixture::SetUp();
        RegisterVossel(*state_);
        RegisterCharacterModel(*state_);
    }
    // Runs a script inside a Lua function under pcall and fails the test with the script's text if
    // it raised an error. Locals of the script end with that function, so whatever a later Run or
    // Eval needs has to be a global, such as hero or d.
    void Run(const std::string& script) {
        // Cleared first, or the error of an earlier Run would be taken for this one's.
        state_->DoString("__err = nil");
        state_->DoString("local ok, e = pcall(function() " + script + " end) if not ok then __err = tostring(e) end");
        ASSERT_EQ(Eval("__err"), "nil") << script;
    }
};

TEST_F(CharacterModelBindingTest, ScriptsDriveALowModelThroughTheFacade) {
    const auto hero = vossel_test::LoadHero(vossel_test::Bake(
        {ClipPlan{"idle", 1, 30, VosselWrapMode::Loop}, ClipPlan{"attack", 0.5f, 20, VosselWrapMode::Once}}));
    auto* go = engine::GameObject::Create("Hero");
    auto* idle = go->AddComponent<engine::Animation>();
    // Nothing may play by itself, so the state checked after PlayAnimation comes from the script's
    // call alone.
    idle->playAutomatically = false;
    for (const char* name : {"idle", "attack"}) {
        auto clip = std::make_shared<engine::AnimationClip>();
        clip->length = 1;
        idle->AddClip(clip, name);
    }
    // The hand hangs 1.5 above the hero, which stands at the origin, so its world height read
    // through the facade is 1.5 as well.
    auto* hand = engine::GameObject::Create("Hand");
    hand->transform()->SetParent(go->transform(), false);
    hand->transform()->SetLocalPosition({0, 1.5f, 0});
    auto* facade = go->AddComponent<AnimaController>();
    facade->rootArray = {{RootType::Hand, engine::Ref<engine::GameObject>(hand)}};
    auto* mesh = engine::GameObject::Create("Mesh");
    mesh->transform()->SetParent(go->transform(), false);
    auto* mono = mesh->AddComponent<VosselPlayerMono>();
    mono->anim = hero.anim;
    mono->mesh = hero.mesh;
    mono->mtrl = hero.material;
    mono->texture = hero.texture;
    // The player has its animation, mesh, material and texture by now; one frame passes before the
    // script hands its object to the facade.
    engine::PlayerLoop::Step(0.02);

    Run(R"(
        hero = GameObject.Find('Hero'):GetComponent('AnimaController')
        hero:SetMesh(GameObject.Find('Hero/Mesh'), {'idle'})
        hero:PlayAnimation('attack', false, 0)
    )");
    // One PlayAnimation call has to reach both players: the GPU-skinned one reports the clip's
    // name, and the ordinary Animation component has the state of the same name enabled. The idle
    // state loops because its name was in the list given to SetMesh.
    EXPECT_EQ(mono->Player()->PlayingClipName(), "attack");
    EXPECT_EQ(idle->GetState("idle")->wrapMode(), engine::WrapMode::Loop);
    EXPECT_TRUE(idle->GetState("attack")->enabled());
    engine::PlayerLoop::Run(5, 0.02);
    EXPECT_EQ(Eval("hero:IsPlaying()"), "true");
    // The two times are compared inside Lua, at the same moment and as the same kind of number, so
    // the test does not depend on how far the clip has advanced.
    EXPECT_EQ(Eval("hero:GetVosselClipTime() == GameObject.Find('Hero/Mesh'):GetComponent('VosselPlayerMono')"
                   ".Player.NormalizedTime"),
              "true");
    EXPECT_EQ(Eval("hero:GetBone(RootType.Hand).name"), "Hand");
    EXPECT_EQ(Eval("hero:GetBonePositionSafe(RootType.Hand).y"), "1.5");
    // Only the hand is in rootArray, so asking for another root gives nil instead of an error.
    EXPECT_EQ(Eval("hero:GetBone(RootType.SP4) == nil"), "true");

    Run(R"(
        log = {}
        hero:SetAnimationSpeed(2)
        hero:DoDissolve(0, Color(1, 0, 0, 1), 0.5, function() log[#log + 1] = 'out' end)
    )");
    // Two frames of 0.02 are enough for the callback to run. The joined log must be exactly 'out';
    // a second call would make it 'out,out'.
    engine::PlayerLoop::Run(2, 0.02);
    EXPECT_EQ(mono->Player()->speed, 2);
    EXPECT_EQ(Eval("table.concat(log, ',')"), "out");
    EXPECT_TRUE(reported_.empty()) << reported_.front();
}

TEST_F(CharacterModelBindingTest, ScriptsSetUpTheDissolve) {
    auto* go = engine::GameObject::Create("Body");
    go->AddComponent<engine::MeshFilter>();
    go->AddComponent<engine::MeshRenderer>();
    go->AddComponent<CharaDissolveController>();
    auto material = std::make_shared<engine::Material>();
    material->SetName("VosselDissolve");
    auto* carrier = engine::GameObject::Create("Holder")->AddComponent<AnimationCurveCarrier>();
    carrier->curve = engine::AnimationCurve({{0, 0}, {1, 2}});

    Run(R"(
        d = GameObject.Find('Body'):GetComponent('CharaDissolveController')
        isGpu = d.modelType == ModelType.LowModelGPUSkinned
        d.Direction = Vector3(0, 0, 4)
        d.Tiling = Vector2(2, 3)
        d.Distorn = false
        d.DissolveColor = Color(1, 0, 0, 1)
    )");
    EXPECT_EQ(Eval("isGpu"), "true");
    auto* c = go->GetComponent<CharaDissolveController>();
    EXPECT_EQ(c->Tiling, engine::Vector2(2, 3));
    // The values set by the script are written to the material here. The direction (0, 0, 4) is
    // divided by its length of 4 and arrives as (0, 0, 1) with a w of 0, and switching the
    // distortion off arrives as an intensity of 0.
    c->SetupVosselMaterial(material);
    EXPECT_EQ(material->GetVector("_CharaDissolveDir"), engine::Vector4(0, 0, 1, 0));
    EXPECT_EQ(material->GetFloat("_CharaDistortionIntensity"), 0);
    // The new alpha reaches the material from the earlier setup without it being passed again: red
    // with alpha 1 becomes red with alpha 0.5. The call with nil must neither raise an error nor
    // undo that.
    Run("d.Alpha = 0.5 d:UpdatePerFrameParams() d:SetupVosselMaterial(nil)");
    EXPECT_EQ(material->GetColor("_CharaDissolveColor"), engine::Color(1, 0, 0, 0.5f));

    // The curve: read, then replaced by one the script made.
    EXPECT_EQ(Eval("GameObject.Find('Holder'):GetComponent('AnimationCurveCarrier').curve:Evaluate(1)"), "2");
    Run(R"(
        local holder = GameObject.Find('Holder'):GetComponent('AnimationCurveCarrier')
        local curve = AnimationCurve()
        curve:AddKey(0, 5)
        holder.curve = curve
    )");
    // The script's curve replaces the old one as a whole, so its single key is all that is left of
    // the two there were. With one key the curve is constant, and time 3, well past the key at 0,
    // still gives 5.
    EXPECT_EQ(carrier->curve.length(), 1);
    EXPECT_EQ(carrier->curve.Evaluate(3), 5);
    EXPECT_TRUE(reported_.empty()) << reported_.front();
}

TEST_F(CharacterModelBindingTest, ScriptsFindPointsByKey) {
    auto* go = engine::GameObject::Create("Tower");
    // The object stays inactive until its array is filled, so the controller first becomes active
    // with the flag already listed.
    go->SetActive(false);
    auto* flag = engine::GameObject::Create("Flag");
    flag->transform()->SetParent(go->transform(), false);
    go->AddComponent<AnimRootController>()->rootArray = {{"flag", engine::Ref<engine::GameObject>(flag)}};
    go->SetActive(true);
    EXPECT_EQ(Eval("GameObject.Find('Tower'):GetComponent('AnimRootController'):GetBone('flag').name"), "Flag");
    EXPECT_EQ(Eval("GameObject.Find('Tower'):GetComponent('AnimRootController'):GetBone('gate') == nil"), "true");
    // The count is read after the failed lookup of 'gate', which shows that an unknown key is not
    // added to the points.
    EXPECT_EQ(Eval("GameObject.Find('Tower'):GetComponent('AnimRootController'):GetBoneCount()"), "1");
}

}  // namespace
}  // namespace kez
