/*
 * Checks small helpers around engine types: value arithmetic per axis, callbacks whose exceptions
 * are held back, JSON decoding with a depth limit, and shortcuts for finding, attaching and
 * placing scene objects. The value, delegate and JSON tests need no scene. The scene tests share a
 * fixture that resets the player loop on both sides, since objects would otherwise carry over from
 * one test to the next.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/ext/DelegateX.h"
#include "core/ext/HierarchyText.h"
#include "core/ext/JsonUtils.h"
#include "core/ext/SceneExtensions.h"
#include "core/ext/ValueExtensions.h"
#include "platform/loop/PlayerLoop.h"

namespace kez {
namespace {

// An empty component that the scene tests look up both by type and by the string "Marker".
class Marker : public engine::Component {
public:
    ENGINE_COMPONENT(Marker)
};

TEST(ValueExtensionsTest, PerAxisInterpolationAndComparisons) {
    // One factor per axis: halfway, past the end, before the start, and a quarter for the fourth
    // channel. Lerp clamps each to 0..1, so 10 * (0.5, 1, 0) gives (5, 10, 0); LerpUnclamped uses
    // them as they are and gives (5, 20, -10).
    const float half[] = {0.5f, 2.0f, -1.0f, 0.25f};
    EXPECT_EQ(Vector2X::Lerp({0, 0}, {10, 10}, half), engine::Vector2(5, 10));
    EXPECT_EQ(Vector3X::Lerp({0, 0, 0}, {10, 10, 10}, half), engine::Vector3(5, 10, 0));
    EXPECT_EQ(Vector3X::LerpUnclamped({0, 0, 0}, {10, 10, 10}, half), engine::Vector3(5, 20, -10));
    EXPECT_EQ(ColorX::Lerp(engine::Color::clear(), engine::Color::white(), half), engine::Color(0.5f, 1, 0, 0.25f));
    // One factor for three axes is too few and throws instead of being reused.
    const float one[] = {1};
    EXPECT_THROW(Vector3X::Lerp({}, {}, one), std::out_of_range);

    engine::Vector3 v{1, 2, 3};
    // Set overwrites as many leading coordinates as it is given: none here, then x alone below.
    // More than three are refused.
    Vector3X::Set(v, {});
    EXPECT_EQ(v, engine::Vector3(1, 2, 3));
    const float x[] = {9};
    Vector3X::Set(v, x);
    EXPECT_EQ(v, engine::Vector3(9, 2, 3));
    const float four[] = {1, 2, 3, 4};
    try {
        Vector3X::Set(v, four);
        ADD_FAILURE() << "four coordinates were taken";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Vector3 has only three dimensions");
    }
    // With false the z coordinate is left out, so 3 survives.
    Vector3X::Copy(v, {0, 0, 0}, false);
    EXPECT_EQ(v, engine::Vector3(0, 0, 3));
    EXPECT_EQ(Vector3X::NullValue, Vector3X::MaxValue);

    const engine::Quaternion q = engine::Quaternion::Euler(0, 30, 0);
    // The comparison is strict: a difference of 0 is not below a tolerance of 0, so even equal
    // values fail.
    EXPECT_FALSE(Extensions::AlmostEquals(q, q, 0));
    EXPECT_TRUE(Extensions::AlmostEquals(q, q, 0.001f));
    // Rotations are compared by angle in degrees: these two are 1 degree apart, within 1.5 but not
    // within 0.5.
    EXPECT_TRUE(Extensions::AlmostEquals(q, engine::Quaternion::Euler(0, 31, 0), 1.5f));
    EXPECT_FALSE(Extensions::AlmostEquals(q, engine::Quaternion::Euler(0, 31, 0), 0.5f));
    // For vectors the tolerance applies to the squared distance: 0.1 apart gives about 0.01, which
    // is below 0.011. Plain floats further down compare the difference itself, 0.05 against 0.1.
    EXPECT_TRUE(Extensions::AlmostEquals(engine::Vector3(0, 0, 0), engine::Vector3(0.1f, 0, 0), 0.011f));
    EXPECT_FALSE(Extensions::AlmostEquals(engine::Vector2(0, 0), engine::Vector2(0.1f, 0), 0.01f));
    EXPECT_TRUE(Extensions::AlmostEquals(1.0f, 1.05f, 0.1f));
}

TEST(DelegateXTest, SwallowsWhatTheCallbackThrows) {
    int got = 0;
    std::function<void(int)> add = [&](int v) { got += v; };
    DelegateX::InvokeSafely(add, 3);
    std::function<void(int)> fail = [](int) { throw std::runtime_error("boom"); };
    EXPECT_NO_THROW(DelegateX::InvokeSafely(fail, 1));
    // Calling an empty std::function directly throws std::bad_function_call; here nothing reaches
    // the caller.
    DelegateX::InvokeSafely(std::function<void()>());
    EXPECT_EQ(got, 3);
}

TEST(JsonUtilsTest, DecodeAndEncode) {
    const auto node = JsonUtils::Decode(R"({"a": [1, "x"]})");
    ASSERT_TRUE(node);
    EXPECT_EQ(JsonUtils::Encode(*node), R"({"a":[1,"x"]})");
    EXPECT_FALSE(JsonUtils::Decode("{broken"));
    // Empty text is a failed decode, not an empty node.
    EXPECT_FALSE(JsonUtils::Decode(""));
}

// Text from outside (update lists, ban windows) may nest without end: it is
// refused with a reason instead of overflowing the stack.
TEST(JsonUtilsTest, DecodeRefusesDeepNestingAndMalformedText) {
    // The brackets are balanced, so the depth alone is the reason for refusal.
    const std::string deep = R"({"windows": )" + std::string(100000, '[') + std::string(100000, ']') + "}";
    const std::pair<std::string, std::string> cases[] = {
        {deep, "JSON nests deeper than 512 levels"},
        {std::string(513, '['), "JSON nests deeper than 512 levels"},
        {R"({"a": [1, })", "not valid JSON"},
        {"[\"unterminated", "not valid JSON"},
    };
    // The second case never closes its brackets, yet the depth is reported: the limit is passed at
    // level 513, before the end of the text is reached. Both forms of Decode have to refuse, and
    // substr keeps the failure output short.
    for (const auto& [text, reason] : cases) {
        std::string error;
        EXPECT_FALSE(JsonUtils::Decode(text, error)) << text.substr(0, 40);
        EXPECT_EQ(error, reason) << text.substr(0, 40);
        EXPECT_FALSE(JsonUtils::Decode(text));
    }
    // Exactly 512 levels are still accepted, and encoding gives back 512 opening and 512 closing
    // brackets, 1024 characters.
    const auto deepest = JsonUtils::Decode(std::string(512, '[') + std::string(512, ']'));
    ASSERT_TRUE(deepest);
    EXPECT_EQ(JsonUtils::Encode(*deepest).size(), 1024u);
}

class SceneExtensionsTest : public ::testing::Test {
protected:
    void SetUp() override { engine::PlayerLoop::Reset(); }
    void TearDown() override { engine::PlayerLoop::Reset(); }
};

TEST_F(SceneExtensionsTest, LookupsAndComponents) {
    engine::GameObject* root = engine::GameObject::Create("root");
    engine::GameObject* child = engine::GameObject::Create("child");
    child->transform()->SetParent(root->transform());
    engine::GameObject* leaf = engine::GameObject::Create("leaf");
    leaf->transform()->SetParent(child->transform());
    Marker* onLeaf = leaf->AddComponent<Marker>();

    EXPECT_EQ(TransformExt::NodeByName(*root->transform(), "child/leaf"), leaf->transform());
    EXPECT_EQ(TransformExt::NodeByName(*root->transform(), "missing/leaf"), nullptr);
    EXPECT_EQ(TransformExt::ComponentByName<Marker>(*root->transform(), "child/leaf"), onLeaf);
    EXPECT_EQ(GameObjectExt::ComponentByName(*root, "child/leaf", "Marker"), onLeaf);
    // A missing node throws here, while NodeByName above answers with null.
    EXPECT_THROW(TransformExt::ComponentByName<Marker>(*root->transform(), "missing/leaf"), std::runtime_error);
    EXPECT_THROW(ComponentExt::ComponentByName(*root->transform(), "missing", "Marker"), std::runtime_error);

    // Only the object itself, never its children.
    EXPECT_TRUE(TransformExt::ComponentsByName<Marker>(*root->transform()).empty());
    Marker* attached = GameObjectExt::AttachComponent<Marker>(*root);
    // The object already has a Marker, so that one is returned and no second is added; the count
    // below stays at 1.
    EXPECT_EQ(ComponentExt::AttachComponent<Marker>(*root->transform()), attached);
    EXPECT_EQ(TransformExt::ComponentsByName<Marker>(*root->transform()).size(), 1u);

    ComponentExt::RemoveComponent<Marker>(*root->transform());
    EXPECT_NE(root->GetComponent<Marker>(), nullptr);  // at the end of the frame
    engine::PlayerLoop::Step(0.016);
    EXPECT_EQ(root->GetComponent<Marker>(), nullptr);

    // Acts on the object that owns the component, here leaf.
    ComponentExt::SetActive(*onLeaf, false);
    EXPECT_FALSE(leaf->activeSelf());
}

TEST_F(SceneExtensionsTest, PlacementAsPlainNumbers) {
    engine::GameObject* parent = engine::GameObject::Create("parent");
    engine::GameObject* object = engine::GameObject::Create("object");
    engine::Transform& t = *object->transform();

    // Angles are in degrees. A quarter turn about y gives the quaternion y = sin 45° and w = cos
    // 45°, both about 0.7071.
    TransformExt::SetLocalRotation(t, 0, 90, 0);
    float x, y, z, w;
    TransformExt::GetLocalRotation(t, x, y, z, w);
    EXPECT_NEAR(x, 0, 1e-6);
    EXPECT_NEAR(y, 0.70710678f, 1e-6);
    EXPECT_NEAR(z, 0, 1e-6);
    EXPECT_NEAR(w, 0.70710678f, 1e-6);

    GameObjectExt::SetPosition(*object, 1, 2, 3);
    TransformExt::SetLocalPosition(*parent->transform(), 10, 0, 0);
    GameObjectExt::SetParent(*object, parent);
    GameObjectExt::GetPosition(*object, x, y, z);
    EXPECT_NEAR(x, 1, 1e-5);  // the world placement stays
    GameObjectExt::GetLocalPosition(*object, x, y, z);
    // World x is 1 and the parent stands at 10, so the local x becomes 1 - 10 = -9.
    EXPECT_NEAR(x, -9, 1e-5);
    // The casts pick the overload, and null means different things: a null GameObject is an error,
    // a null Transform detaches the object.
    EXPECT_THROW(GameObjectExt::SetParent(*object, static_cast<engine::GameObject*>(nullptr)), std::invalid_argument);
    GameObjectExt::SetParent(*object, static_cast<engine::Transform*>(nullptr));
    EXPECT_EQ(t.parent(), nullptr);
}

TEST_F(SceneExtensionsTest, CameraRaysAsPlainNumbers) {
    engine::GameObject* g = engine::GameObject::Create("camera");
    auto* camera = g->AddComponent<engine::Camera>();
    camera->orthographic = true;
    float ox, oy, oz, dx, dy, dz;
    CameraExt::ViewportPointToRayNonAlloc(*camera, 0.5f, 0.5f, 0, ox, oy, oz, dx, dy, dz);
    // The camera's own answer is the reference. Exact comparison is fine because the helper has
    // just to split the same vectors into numbers.
    const engine::Ray expected = camera->ViewportPointToRay({0.5f, 0.5f, 0});
    EXPECT_EQ(engine::Vector3(ox, oy, oz), expected.origin);
    EXPECT_EQ(engine::Vector3(dx, dy, dz), expected.direction);
    CameraExt::ViewportToScreenPointNonAlloc(*camera, 1, 1, 5, ox, oy, oz);
    EXPECT_EQ(engine::Vector3(ox, oy, oz), camera->ViewportToScreenPoint({1, 1, 5}));
}

TEST_F(SceneExtensionsTest, HierarchyText) {
    engine::GameObject* root = engine::GameObject::Create("Root");
    engine::GameObject* a = engine::GameObject::Create("A");
    engine::GameObject* b = engine::GameObject::Create("B");
    engine::GameObject* c = engine::GameObject::Create("C");
    a->transform()->SetParent(root->transform());
    b->transform()->SetParent(a->transform());
    c->transform()->SetParent(root->transform());
    EXPECT_EQ(HierarchyText::GetHierarchyPath(b->transform()), "/Root/A/B");
    EXPECT_EQ(HierarchyText::GetHierarchyPath(nullptr), "");
    std::string text = "tree:";
    // The tree is appended to the text already there. Each line begins with a line break and four
    // dashes per level, so B at depth 2 gets eight.
    HierarchyText::PrintHierarchyTree(*root, 0, text);
    EXPECT_EQ(text, "tree:\nRoot\n----A\n--------B\n----C");
}

}  // namespace
}  // namespace kez
