// Model components built from template data: attachment points refer to the
// instance's own objects, the dissolve settings and the curve are read, and
// malformed values keep the defaults.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "characters/model/AnimRootController.h"
#include "characters/model/AnimaController.h"
#include "characters/model/AnimationCurveCarrier.h"
#include "characters/model/CharaDissolveController.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/scene/Transform.h"
#include "tests/characters/model/ModelTestSupport.h"

namespace kez::model_test {
namespace {

using TemplateTest = ModelTest;

// Builds two knights from one template, so that a reference resolved to the wrong instance would
// show, and puts malformed values among the good ones to see which defaults remain.
TEST_F(TemplateTest, ModelComponentsReadTheirFields) {
    auto t = std::make_shared<engine::ObjectTemplate>();
    std::string error;
    // A $node path is looked up from the object that holds the component, and an empty path means
    // that object itself. The malformed entries are the text "Foot", the path "Nowhere", the "x"
    // in Center, the text for HeightFactor and the curve "flat".
    ASSERT_TRUE(engine::ObjectTemplate::ParseNode(nlohmann::json::parse(R"({
        "name": "Knight",
        "components": [
          {"type": "AnimaController", "fields": {"lodModelPatch": true, "rootArray": [
             {"rootType": 1, "go": {"$node": "Hand/Sword"}},
             {"rootType": 5, "go": {"$node": ""}},
             {"rootType": 1, "go": {"$node": "Hand/Axe"}},
             {"rootType": "Foot", "go": {"$node": "Nowhere"}}]}},
          {"type": "AnimRootController", "fields": {"rootArray": [
             {"key": "flag", "go": {"$node": "Hand"}}, {"key": 3}]}},
          {"type": "AnimationCurveCarrier", "fields": {"curve": [[0, 1], [2, 5]]}}],
        "children": [
          {"name": "Hand", "children": [{"name": "Sword"}, {"name": "Axe"}]},
          {"name": "Body", "components": [{"type": "CharaDissolveController", "fields": {
             "modelType": 1, "EnableDissolve": false, "Direction": [1, 0, 0], "DissolveColor": [1, 0, 0, 0.5],
             "Tiling": [2, 4], "DissolveRange": 0.2, "Distorn": false, "DistornIntensity": 3,
             "Center": [0, "x", 0], "HeightFactor": "high"}}]},
          {"name": "Broken", "components": [{"type": "AnimationCurveCarrier", "fields": {"curve": "flat"}}]}
        ]})"),
                                                  t->root, error))
        << error;
    engine::GameObject* first = engine::Instantiate(*t);
    engine::GameObject* second = engine::Instantiate(*t);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    Step(0.02);

    for (engine::GameObject* knight : {first, second}) {
        auto* facade = knight->GetComponent<AnimaController>();
        EXPECT_TRUE(facade->lodModelPatch);
        ASSERT_EQ(facade->rootArray.size(), 4u);
        // Sword and Axe both carry rootType 1; the later entry wins.
        EXPECT_EQ(facade->GetBone(int(RootType::Weapon)), knight->transform()->Find("Hand/Axe")->gameObject());
        // The entry with the empty path leads back to the knight.
        EXPECT_EQ(facade->GetBone(int(RootType::Hurt)), knight);
        EXPECT_EQ(facade->rootArray[3].rootType, RootType::Root);  // not a number
        // A path that leads nowhere leaves the reference empty, but the entry itself stays in the
        // array.
        EXPECT_FALSE(facade->rootArray[3].go);

        auto* roots = knight->GetComponent<AnimRootController>();
        EXPECT_EQ(roots->GetBone("flag"), knight->transform()->Find("Hand")->gameObject());
        // The entry that has a key but no object is counted as well.
        EXPECT_EQ(roots->GetBoneCount(), 2);
        // The curve is read as pairs of time and value, so the key [2, 5] gives 5 at time 2.
        EXPECT_EQ(knight->GetComponent<AnimationCurveCarrier>()->curve.Evaluate(2), 5);
    }

    const auto* d = first->transform()->Find("Body")->gameObject()->GetComponent<CharaDissolveController>();
    EXPECT_EQ(d->modelType, ModelType::LowModelCPUSkinned);
    EXPECT_FALSE(d->EnableDissolve);
    EXPECT_EQ(d->Direction, engine::Vector3(1, 0, 0));
    EXPECT_EQ(d->DissolveColor, engine::Color(1, 0, 0, 0.5f));
    EXPECT_EQ(d->Tiling, engine::Vector2(2, 4));
    EXPECT_FLOAT_EQ(d->DissolveRange, 0.2f);
    EXPECT_FALSE(d->Distorn);
    EXPECT_EQ(d->DistornIntensity, 3);
    // One bad part is enough to drop the whole vector.
    EXPECT_EQ(d->Center, engine::Vector3());  // malformed: the default
    // Text in place of a number keeps the default, 0.8.
    EXPECT_FLOAT_EQ(d->HeightFactor, 0.8f);

    // A curve that can't be read ends up without keys, and the component is still added.
    EXPECT_EQ(first->transform()->Find("Broken")->gameObject()->GetComponent<AnimationCurveCarrier>()->curve.length(),
              0);
    // One line for each knight, since both have a Broken child.
    EXPECT_EQ(Logged("AnimationCurveCarrier: curve not read").size(), 2u);
}

}  // namespace
}  // namespace kez::model_test
