/*
 * Tests name-based editing of a renderer's feature list, and a configurator component that puts a
 * fur pass into that list while it is enabled. The list test works on bare renderer data and runs
 * no frames. The others render through the client pipeline fixture and compare the recorder's text
 * for the fur pass. A configurator's settings must be in place before its object is activated,
 * because enabling is what passes them on to the feature.
 */
#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

#include "rendering/features/CustomFurConfigurator.h"
#include "rendering/features/CustomFurFeature.h"
#include "rendering/features/RendererFeatureList.h"
#include "tests/rendering/pipeline/ClientPipelineTest.h"

using namespace engine;
using kez::CustomFurConfigurator;
using kez::RendererFeatureList;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Makes a feature without passes, since the list operations look at its name alone.
std::shared_ptr<ScriptableRendererFeature> Named(const std::string& name) {
    auto f = std::make_shared<render_test::PassesFeature>();
    f->name = name;
    return f;
}

// Keeps the list order, so a comparison checks the position of a feature as well as its presence.
std::vector<std::string> Names(const ScriptableRendererData& data) {
    std::vector<std::string> out;
    for (const auto& f : data.rendererFeatures()) out.push_back(f->name);
    return out;
}

class CustomFurTest : public rendering_test::ClientPipelineTest {
protected:
    void SetUp() override {
        ClientPipelineTest::SetUp();
        UseClientAsset();
        // The "DrawFur" pass is listed first, which is why the expected draws say pass 0.
        furShader = Shader::Create(
            "Test/Fur", {{"Fur", {{"LightMode", "DrawFur"}}}, {"Forward", {{"LightMode", "UniversalForward"}}}});
        MakeRenderer("Fox", {0, 0, 10}, Mat("FoxFur", furShader), 3);
        // Rock is in view as well but has no fur material. A fur pass that ignored the light mode
        // tag would show it as an extra draw.
        MakeRenderer("Rock", {0, 0, 12}, opaque);
        MakeCamera("Main Camera", 0);
    }
    CustomFurConfigurator* Configurator(const std::string& name, int layers) {
        auto* go = GameObject::Create(name);
        // On an active object the component would be enabled inside AddComponent, before
        // LayerCount is set. Activating the object afterwards makes the enable step see the wanted
        // count.
        go->SetActive(false);
        auto* c = go->AddComponent<CustomFurConfigurator>();
        c->LayerCount = layers;
        go->SetActive(true);
        return c;
    }
    // The "_LayerOffset" values of the frame's fur pass, each followed by
    // its draw; empty when no fur pass ran.
    std::vector<std::string> FurFrame() {
        std::vector<std::string> out;
        // Keeps three kinds of line: the offset being set, the DrawRenderers call, and the lines
        // indented by two spaces that name what was drawn. With one fur object in view, a layer
        // therefore gives three strings.
        for (const std::string& line : Frame("Main Camera").PassCommands("Render Fur"))
            if (line.find("SetGlobalFloat") != std::string::npos || line.find("DrawRenderers") != std::string::npos ||
                line.rfind("  ", 0) == 0)
                out.push_back(line);
        return out;
    }
    std::shared_ptr<Shader> furShader;
};

TEST_F(CustomFurTest, TheFeatureListOperationsByName) {
    // A case starts from the features A and B, runs op, and then compares the resulting order and
    // one lookup.
    struct Row {
        const char* what;
        std::function<void(RendererFeatureList&, ScriptableRendererData&)> op;
        std::vector<std::string> names;
        std::string lookup;  // a name and what GetFeatureByName gives: "" for none
        std::string found;
    };
    const std::vector<Row> rows = {
        {"look up", [](RendererFeatureList&, ScriptableRendererData&) {}, {"A", "B"}, "B", "B"},
        {"unmapped name", [](RendererFeatureList&, ScriptableRendererData&) {}, {"A", "B"}, "Z", ""},
        {"index outside the list",
         [](RendererFeatureList&, ScriptableRendererData& d) { d.rendererFeatures().pop_back(); },
         {"A"},
         "B",
         ""},
        {"add",
         [](RendererFeatureList& l, ScriptableRendererData&) { l.AddFeature(Named("C")); },
         {"A", "B", "C"},
         "C",
         "C"},
        {"add a mapped name",
         [](RendererFeatureList& l, ScriptableRendererData&) { l.AddFeature(Named("A")); },
         {"A", "B"},
         "A",
         "A"},
        {"insert before",
         [](RendererFeatureList& l, ScriptableRendererData&) { EXPECT_TRUE(l.InsertFeature(Named("D"), "B", false)); },
         {"A", "D", "B"},
         "B",
         "B"},
        {"insert after",
         [](RendererFeatureList& l, ScriptableRendererData&) { EXPECT_TRUE(l.InsertFeature(Named("E"), "A", true)); },
         {"A", "E", "B"},
         "E",
         "E"},
        {"insert at an unmapped target",
         [](RendererFeatureList& l, ScriptableRendererData&) { EXPECT_FALSE(l.InsertFeature(Named("F"), "Z", true)); },
         {"A", "B"},
         "F",
         ""},
        {"insert a mapped name",
         [](RendererFeatureList& l, ScriptableRendererData&) { EXPECT_FALSE(l.InsertFeature(Named("B"), "A", false)); },
         {"A", "B"},
         "B",
         "B"},
        {"remove",
         [](RendererFeatureList& l, ScriptableRendererData& d) { l.RemoveFeature(d.rendererFeatures()[0]); },
         {"B"},
         "B",
         "B"},
        {"map again after a change elsewhere",
         [](RendererFeatureList& l, ScriptableRendererData& d) {
             // This insertion goes straight into the data and moves A from index 0 to 1 and B from
             // 1 to 2. The indices mapped earlier no longer fit, so the map has to be rebuilt
             // before names are looked up.
             d.rendererFeatures().insert(d.rendererFeatures().begin(), Named("G"));
             l.UpdateFeatureIndexMap();
         },
         {"G", "A", "B"},
         "A",
         "A"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // New data for each row keeps one operation from affecting the next.
        ForwardRendererData d;
        d.rendererFeatures() = {Named("A"), Named("B")};
        RendererFeatureList list(d);
        row.op(list, d);
        EXPECT_EQ(Names(d), row.names);
        // The lookup goes through a second list object over the same data, not the one the row
        // worked on. A null result is compared as an empty string.
        auto found = RendererFeatureList(d).GetFeatureByName(row.lookup);
        EXPECT_EQ(found ? found->name : "", row.found);
    }
}

TEST_F(CustomFurTest, EachLayerDrawsTheFurAtItsOffset) {
    Configurator("Fur", 4);
    const std::vector<std::string> frame = FurFrame();
    std::vector<std::string> expected;
    // The offset is the layer's index divided by the layer count: with 4 layers, 0/4, 1/4, 2/4 and
    // 3/4. It starts at 0 and does not reach 1.
    for (const char* offset : {"0", "0.25", "0.5", "0.75"}) {
        expected.push_back(std::string("\"Render Fur\": SetGlobalFloat _LayerOffset ") + offset);
        // The draw is the same for each layer and just the global offset before it changes, so the
        // order of set and draw matters.
        expected.push_back("DrawRenderers queue 0..5000 layers 0xffffffff tags [DrawFur] sort CommonOpaque -> 1 draws");
        expected.push_back("  Fox material FoxFur pass 0");
    }
    EXPECT_EQ(frame, expected);
    // The blit has to stay last, as fur drawn after it would be missing from the image it copies.
    EXPECT_EQ(Frame("Main Camera").PassEvents().back(), "Final Blit Pass 1001");
    EXPECT_THAT(Frame("Main Camera").PassEvents(), testing::Contains("Render Fur 500"));
}

TEST_F(CustomFurTest, TheFeatureStaysWhileAnyConfiguratorIsEnabled) {
    // Both orders of disabling run in one test, so a round has to leave no configurator and no
    // feature behind for the next.
    for (bool firstGoesFirst : {true, false}) {
        SCOPED_TRACE(firstGoesFirst ? "first disabled first" : "last disabled first");
        CustomFurConfigurator* first = Configurator("First", 2);
        CustomFurConfigurator* second = Configurator("Second", 3);
        // Instance keeps the configurator enabled first; enabling a second one does not replace
        // it.
        EXPECT_EQ(CustomFurConfigurator::Instance.get(), first);
        EXPECT_TRUE(CustomFurConfigurator::RendererCreated);
        // Added once, with the settings of the one enabled last.
        EXPECT_THAT(Names(*data[0]), ElementsAre("CustomFur"));
        // Three layers with three lines each. The 2 layers of the first configurator would give 6
        // lines.
        EXPECT_EQ(FurFrame().size(), 3u * 3u);

        (firstGoesFirst ? first : second)->SetEnabled(false);
        // Disabling the configurator held in Instance clears it without handing over to the one
        // still enabled. Code that reads Instance must expect null even while the feature is
        // active.
        EXPECT_EQ(CustomFurConfigurator::Instance.get(), firstGoesFirst ? nullptr : first);
        EXPECT_THAT(Names(*data[0]), ElementsAre("CustomFur"));
        // The layer count stays 3 in both orders, even when the configurator that supplied it is
        // the one just disabled.
        EXPECT_EQ(FurFrame().size(), 3u * 3u);

        (firstGoesFirst ? second : first)->SetEnabled(false);
        EXPECT_EQ(CustomFurConfigurator::Instance.get(), nullptr);
        // The feature leaves the list with the last enabled configurator.
        EXPECT_THAT(Names(*data[0]), IsEmpty());
        EXPECT_THAT(FurFrame(), IsEmpty());
        Object::DestroyImmediate(first->gameObject());
        Object::DestroyImmediate(second->gameObject());
    }
}

TEST_F(CustomFurTest, WithoutForwardRendererDataTheConfiguratorOnlyMakesTheFeature) {
    // The asset is removed before the configurator is enabled, so there is no renderer list to add
    // to. The feature is still made and given its layer count.
    GraphicsSettings::SetRenderPipelineAsset(nullptr);
    CustomFurConfigurator* c = Configurator("Fur", 5);
    ASSERT_TRUE(CustomFurConfigurator::CustomFurFeatureInstance);
    EXPECT_EQ(CustomFurConfigurator::CustomFurFeatureInstance->passSettings.LayerCount, 5);
    c->SetEnabled(false);
    // The fixture's renderer data still exists but no longer belongs to the current pipeline, so
    // it must stay untouched. Disabling has nothing to remove and must not log an error.
    EXPECT_THAT(Names(*data[0]), IsEmpty());
    EXPECT_THAT(errors, IsEmpty());
}

}  // namespace
