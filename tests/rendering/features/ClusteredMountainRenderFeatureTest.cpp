/*
 * Renders frames with the mountain feature on the first renderer and reads the recorded commands
 * to see which meshes each pass draws, and how often. The feature takes its input from four static
 * lists in which one index describes one kind. The passes hold on to the lists they find when they
 * are made, so a test either fills the lists before its first frame or calls RebuildRenderers
 * after replacing them.
 */
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "rendering/features/ClusteredMountainRenderFeature.h"
#include "tests/rendering/pipeline/ClientPipelineTest.h"

using namespace engine;
using kez::ClusteredMountainRenderFeature;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

using Feature = ClusteredMountainRenderFeature;

class ClusteredMountainRenderFeatureTest : public rendering_test::ClientPipelineTest {
protected:
    void SetUp() override {
        ClientPipelineTest::SetUp();
        UseClientAsset();
        mountainShader = Shader::Create("Test/Mountain");
        MakeCamera("Main Camera", 0);
    }
    std::shared_ptr<Mesh> MeshNamed(const std::string& name) {
        auto m = std::make_shared<Mesh>();
        m->SetName(name);
        return m;
    }
    // The feature draws with DrawMeshInstanced, so its materials have instancing switched on. The
    // name shows up in the recorded command and ties a draw to its kind.
    std::shared_ptr<Material> Instanced(const std::string& name) {
        auto m = Mat(name, mountainShader);
        m->enableInstancing = true;
        return m;
    }
    // Each matrix moves one unit further along x, so no two instances are alike; 0 gives an empty
    // list.
    static std::vector<Matrix4x4> Matrices(int n) {
        std::vector<Matrix4x4> out;
        for (int i = 0; i < n; ++i) out.push_back(Matrix4x4::Translate({float(i), 0, 0}));
        return out;
    }
    // The lists with one kind per (mesh, material, matrices, count).
    struct Kind {
        std::string name;
        // Kept apart from count so that a test can make the two disagree.
        int matrices;
        int count;
        // False puts a null pointer in the list instead of leaving the entry out, so the kinds
        // after it keep their index in all four lists.
        bool mesh = true, material = true;
    };
    // Makes new list objects and leaves the old ones alone. Passes that already exist still hold
    // the old lists and see nothing of this until the renderers are rebuilt.
    void Fill(const std::vector<Kind>& kinds) {
        Feature::TargetMeshes = std::make_shared<Feature::MeshList>();
        Feature::TargetTransforms = std::make_shared<Feature::TransformList>();
        Feature::TargetMats = std::make_shared<Feature::MaterialList>();
        Feature::Count = std::make_shared<Feature::CountList>();
        for (const Kind& k : kinds) {
            Feature::TargetMeshes->push_back(k.mesh ? MeshNamed(k.name) : nullptr);
            Feature::TargetTransforms->push_back(Matrices(k.matrices));
            Feature::TargetMats->push_back(k.material ? Instanced(k.name + "Mat") : nullptr);
            Feature::Count->push_back(k.count);
        }
    }
    void AddFeature() {
        feature = std::make_shared<Feature>();
        data[0]->rendererFeatures().push_back(feature);
    }
    // The instanced draws of one pass.
    std::vector<std::string> Draws(const CameraRecord& rec, const std::string& pass) {
        std::vector<std::string> out;
        for (const std::string& line : rec.PassCommands(pass))
            if (line.find("DrawMeshInstanced") != std::string::npos) out.push_back(line);
        return out;
    }
    std::shared_ptr<Shader> mountainShader;
    std::shared_ptr<Feature> feature;
};

TEST_F(ClusteredMountainRenderFeatureTest, ThreePassesDrawEveryKindThroughTheirShaderPass) {
    Fill({{"Peak", 2, 2}});
    AddFeature();
    const CameraRecord& rec = Frame("Main Camera");
    // A superset, because the frame may hold other passes as well. The number after each name is
    // the pass's event, and the index checks below confirm that lower events run first.
    EXPECT_THAT(rec.PassEvents(),
                testing::IsSupersetOf(
                    {"ClusteredMountainShadow 100", "ClusteredMountainDepthOnly 151", "ClusteredMountainForward 250"}));
    EXPECT_LT(rec.PassIndex("ClusteredMountainShadow"), rec.PassIndex("ClusteredMountainDepthOnly"));
    EXPECT_LT(rec.PassIndex("ClusteredMountainDepthOnly"), rec.PassIndex("ClusteredMountainForward"));
    // The shader pass does not follow the running order: depth uses pass 0 and shadow pass 1,
    // although the shadow pass runs first. Forward uses pass 2.
    EXPECT_THAT(Draws(rec, "ClusteredMountainDepthOnly"),
                ElementsAre("\"ClusteredMountainDepthOnly\": DrawMeshInstanced \"Peak\" submesh 0 material "
                            "\"PeakMat\" pass 0 count 2"));
    EXPECT_THAT(Draws(rec, "ClusteredMountainShadow"),
                ElementsAre("\"ClusteredMountainShadow\": DrawMeshInstanced \"Peak\" submesh 0 material "
                            "\"PeakMat\" pass 1 count 2"));
    EXPECT_THAT(Draws(rec, "ClusteredMountainForward"),
                ElementsAre("\"ClusteredMountainForward\": DrawMeshInstanced \"Peak\" submesh 0 material "
                            "\"PeakMat\" pass 2 count 2"));
    EXPECT_THAT(errors, IsEmpty());
    EXPECT_EQ(CommandBufferPool::InUse(), 0u);
}

TEST_F(ClusteredMountainRenderFeatureTest, TheForwardPassTakesItsEventFromTheRendererData) {
    Fill({{"Peak", 1, 1}});
    feature = std::make_shared<Feature>();
    // Read before the first frame, so the pass is made with 300 in place of the 250 seen in the
    // test above.
    feature->ReadFields(nlohmann::json::parse(R"({"evt": 300})"));
    data[0]->rendererFeatures().push_back(feature);
    EXPECT_THAT(Frame("Main Camera").PassEvents(), testing::Contains("ClusteredMountainForward 300"));
}

TEST_F(ClusteredMountainRenderFeatureTest, CountsAgainstMatricesAndMissingParts) {
    struct Row {
        const char* what;
        std::vector<Kind> kinds;
        std::vector<std::string> counts;  // "<mesh> <count>" per draw of the forward pass
        bool warned;
    };
    // The smaller of count and matrices is drawn, with a warning when they differ; a negative
    // count draws nothing and warns too. A kind without mesh or material is skipped silently and
    // the next one is still drawn. A draw takes at most 1023 instances, so 2500 becomes 1023 +
    // 1023 + 454.
    const std::vector<Row> rows = {
        {"matching", {{"A", 3, 3}}, {"A 3"}, false},
        {"count above the matrices", {{"A", 3, 5}}, {"A 3"}, true},
        {"count below the matrices", {{"A", 3, 2}}, {"A 2"}, true},
        {"negative count", {{"A", 3, -1}}, {}, true},
        {"no mesh", {{"A", 3, 3, false}, {"B", 1, 1}}, {"B 1"}, false},
        {"no material", {{"A", 3, 3, true, false}, {"B", 1, 1}}, {"B 1"}, false},
        {"2,500 instances in batches", {{"Big", 2500, 2500}}, {"Big 1023", "Big 1023", "Big 454"}, false},
    };
    AddFeature();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Fill(row.kinds);
        asset->RebuildRenderers();  // the feature takes the new lists
        // Drops the messages of earlier rows, so the warning checked below belongs to this row's
        // frame.
        errors.clear();
        const CameraRecord& rec = Frame("Main Camera");
        std::vector<std::string> counts;
        for (const std::string& line : Draws(rec, "ClusteredMountainForward")) {
            // 19 is the length of the searched text with its opening quote, so name points at the
            // first letter of the mesh name. The name runs to the closing quote and the count
            // follows the last space, which gives "A 3".
            const auto name = line.find("DrawMeshInstanced \"") + 19;
            counts.push_back(line.substr(name, line.find('"', name) - name) + " " + line.substr(line.rfind(' ') + 1));
        }
        EXPECT_EQ(counts, row.counts);
        EXPECT_EQ(Logged("draw count not matching transform number"), row.warned);
        // The command buffer must have nothing to complain about: counts are cut to fit before
        // they reach it.
        EXPECT_FALSE(Logged("CommandBuffer.DrawMeshInstanced"));
    }
}

TEST_F(ClusteredMountainRenderFeatureTest, EmptyOrMissingListsDrawNothingAndLogNothing) {
    AddFeature();
    for (bool empty : {false, true}) {
        // The first round runs without Fill, the second with four lists of length zero. The
        // rebuild after it is what hands the new lists to the passes.
        if (empty) Fill({});
        asset->RebuildRenderers();
        const CameraRecord& rec = Frame("Main Camera");
        for (const char* pass : {"ClusteredMountainDepthOnly", "ClusteredMountainShadow", "ClusteredMountainForward"})
            EXPECT_THAT(Draws(rec, pass), IsEmpty()) << pass;
    }
    EXPECT_THAT(errors, IsEmpty());
}

TEST_F(ClusteredMountainRenderFeatureTest, ListsOfUnequalLengthDrawTheCommonKindsWithOneWarning) {
    Fill({{"A", 1, 1}, {"B", 2, 2}, {"C", 3, 3}});
    // The lengths are now 3, 3, 2 and 1. Only index 0 exists in all four lists, so only kind A can
    // be drawn.
    Feature::TargetMats->pop_back();
    Feature::Count->resize(1);
    AddFeature();
    for (int frame = 0; frame < 3; ++frame) {
        const CameraRecord& rec = Frame("Main Camera");
        EXPECT_EQ(Draws(rec, "ClusteredMountainForward").size(), 1u);
    }
    // One message after three frames: the warning is not repeated each frame. It gives all four
    // lengths and the first index left out.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0],
              "mountain lists differ in length (meshes 3, transforms 3, materials 2, counts 1): kinds from 1 on are "
              "skipped");
}

TEST_F(ClusteredMountainRenderFeatureTest, ThePassesKeepTheListsTheyFoundWhenMade) {
    Fill({{"A", 1, 1}});
    AddFeature();
    // This frame makes the passes, which take hold of the lists as they are now.
    Frame("Main Camera");
    // A kind added to the same lists reaches the passes.
    Feature::TargetMeshes->push_back(MeshNamed("B"));
    Feature::TargetTransforms->push_back(Matrices(4));
    Feature::TargetMats->push_back(Instanced("BMat"));
    // All four lists grow together; with one left short, the new kind would be skipped as in the
    // test above.
    Feature::Count->push_back(4);
    EXPECT_EQ(Draws(Frame("Main Camera"), "ClusteredMountainForward").size(), 2u);
    // New lists do not, until the features are made again.
    Fill({{"C", 1, 1}});
    // Still two draws, A and B from the old lists; the new lists alone would give one.
    EXPECT_EQ(Draws(Frame("Main Camera"), "ClusteredMountainForward").size(), 2u);
    asset->RebuildRenderers();
    EXPECT_THAT(Draws(Frame("Main Camera"), "ClusteredMountainForward"), ElementsAre(testing::HasSubstr("\"C\"")));
}

}  // namespace
