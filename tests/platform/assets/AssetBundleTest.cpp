/*
 * Opens generated bundles, loads typed assets from them and checks contents, object identity and
 * lifetime. A bundle is opened from a file, a jar url or memory; loading by name or type then
 * builds assets on request and hands out the same object while it stays loaded. References into
 * other bundles resolve only if those are open, so the order of opening matters, and a bundle must
 * be unloaded before it can be opened again. Asynchronous requests finish when MainThread drains
 * or when their result is asked for.
 */
#include <fstream>
#include <thread>

#include "platform/assets/AnimationClip.h"
#include "platform/assets/AssetArray.h"
#include "platform/assets/AssetBundle.h"
#include "platform/assets/AssetBundleManifest.h"
#include "platform/assets/AudioClip.h"
#include "platform/assets/DataAsset.h"
#include "platform/assets/Font.h"
#include "platform/assets/Material.h"
#include "platform/assets/Mesh.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/assets/ShaderVariantCollection.h"
#include "platform/assets/Sprite.h"
#include "platform/assets/TextAsset.h"
#include "platform/assets/VideoClip.h"
#include "tests/platform/assets/AssetTestSupport.h"

namespace {

using namespace engine;
using assets_test::AssetTest;
using assets_test::Bundle;

TEST_F(AssetTest, TypeRegistryKnowsDerivation) {
    // The check goes from derived to base, over more than one level: a Cubemap is also an Asset,
    // but a Texture is not a Texture2D.
    EXPECT_TRUE(RenderTexture::StaticType().IsA(&Texture::StaticType()));
    EXPECT_TRUE(Cubemap::StaticType().IsA(&Asset::StaticType()));
    EXPECT_FALSE(Texture::StaticType().IsA(&Texture2D::StaticType()));
    EXPECT_TRUE(SceneData::StaticType().IsA(&DataAsset::StaticType()));
    EXPECT_EQ(AssetTypes::Find("RenderTexture"), &RenderTexture::StaticType());
    // The stored type name and the C++ class differ here: "GameObject" is built as an
    // ObjectTemplate.
    EXPECT_EQ(AssetTypes::Find("GameObject"), &ObjectTemplate::StaticType());
    EXPECT_EQ(AssetTypes::Find("Nope"), nullptr);
    // Abstract types can be asked for but not stored.
    EXPECT_EQ(AssetTypes::Factory("Texture"), nullptr);
    EXPECT_NE(AssetTypes::Factory("Texture2D"), nullptr);
}

TEST_F(AssetTest, TexturesCarryRealPixels) {
    auto bundle = AssetBundle::LoadFromFile(Bundle("textures/common.bytes"));
    ASSERT_TRUE(bundle);
    // The name is relative to the bundle root, not the path that was opened.
    EXPECT_EQ(bundle->bundleName(), "textures/common.bytes");
    EXPECT_EQ(bundle->GetAllAssetNames(),
              (std::vector<std::string>{"Textures/checker.png", "Textures/flat.jpg", "Textures/white.asset",
                                        "Textures/sky.cubemap", "Textures/scratch.renderTexture"}));
    // An asset can be found by its short name, by its full path as for the JPEG below, and
    // regardless of letter case as with "CHECKER".
    auto checker = bundle->LoadAsset<Texture2D>("checker");
    ASSERT_TRUE(checker);
    EXPECT_EQ(checker->name(), "checker");
    EXPECT_EQ(checker->AssetPath(), "Textures/checker.png");
    EXPECT_EQ(checker->width(), 4);
    EXPECT_EQ(checker->height(), 2);
    EXPECT_EQ(checker->wrapMode, TextureWrapMode::Clamp);
    EXPECT_EQ(checker->filterMode, FilterMode::Point);
    // Row 0 is the image's bottom row.
    EXPECT_EQ(Color32(checker->GetPixel(0, 0)), (Color32{0, 0, 0, 255}));
    EXPECT_EQ(Color32(checker->GetPixel(1, 0)), (Color32{0, 0, 0, 0}));
    EXPECT_EQ(Color32(checker->GetPixel(3, 0)), (Color32{255, 255, 0, 255}));
    EXPECT_EQ(Color32(checker->GetPixel(0, 1)), (Color32{255, 0, 0, 255}));
    EXPECT_EQ(Color32(checker->GetPixel(2, 1)), (Color32{0, 0, 255, 255}));

    // Decoded from JPEG when the bundle was built.
    auto flat = bundle->LoadAsset<Texture2D>("Textures/flat.jpg");
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->width(), 8);
    const Color32 px(flat->GetPixel(4, 4));
    // JPEG is lossy, so the colour is only expected to be close.
    EXPECT_NEAR(px.r, 200, 4);
    EXPECT_NEAR(px.g, 100, 4);
    EXPECT_NEAR(px.b, 50, 4);

    EXPECT_EQ(Color32(bundle->LoadAsset<Texture2D>("white")->GetPixel(1, 1)), (Color32{255, 255, 255, 255}));
    EXPECT_EQ(bundle->LoadAsset<Cubemap>("sky")->width(), 2);
    auto rt = bundle->LoadAsset<RenderTexture>("scratch");
    ASSERT_TRUE(rt);
    EXPECT_EQ(rt->depth(), 24);
    // A render texture is a texture; the name must also match the type.
    EXPECT_EQ(bundle->LoadAsset<Texture>("scratch"), rt);
    EXPECT_EQ(bundle->LoadAsset<Sprite>("checker"), nullptr);
    // Asking for a base type includes what derives from it: three Texture2D plus the cubemap and
    // the render texture make five.
    EXPECT_EQ(bundle->LoadAllAssets(Texture::StaticType()).size(), 5u);
    EXPECT_EQ(bundle->LoadAllAssets(Texture2D::StaticType()).size(), 3u);
    EXPECT_TRUE(bundle->LoadAllAssets(Mesh::StaticType()).empty());
    AssetArray array(Texture::StaticType(), bundle->LoadAllAssets(Texture::StaticType()));
    // The array keeps the element type it was given, even though its elements are of derived
    // types.
    EXPECT_EQ(&array.elementType(), &Texture::StaticType());
    EXPECT_EQ(array.size(), 5u);
    EXPECT_EQ(array[0], checker);
    // Loading again gives the same object.
    EXPECT_EQ(bundle->LoadAsset<Texture2D>("CHECKER"), checker);
}

TEST_F(AssetTest, EveryAssetTypeDecodes) {
    // The three bundles that "misc" refers to are opened before assets are loaded from it.
    // Otherwise the shader, material and texture references checked below would stay empty.
    auto shaders = AssetBundle::LoadFromFile(Bundle("shaders/common.bytes"));
    auto atlas = AssetBundle::LoadFromFile(Bundle("ui/atlas/common.bytes"));
    auto textures = AssetBundle::LoadFromFile(Bundle("textures/common.bytes"));
    auto misc = AssetBundle::LoadFromFile(Bundle("misc/all.bytes"));
    ASSERT_TRUE(shaders && atlas && textures && misc);
    EXPECT_EQ(misc->dependencies(),
              (std::vector<std::string>{"shaders/common.bytes", "ui/atlas/common.bytes", "textures/common.bytes"}));

    auto mesh = misc->LoadAsset<Mesh>("quad");
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->vertexCount(), 4);
    // Two triangles over four vertices; corners 0 and 2 are shared.
    EXPECT_EQ(mesh->triangles(), (std::vector<int>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(mesh->uv()[2], Vector2(1, 1));

    auto clip = misc->LoadAsset<AudioClip>("click");
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->frequency, 22050);
    EXPECT_EQ(clip->channels, 2);
    EXPECT_FLOAT_EQ(clip->length(), 2.f);

    EXPECT_EQ(misc->LoadAsset<TextAsset>("readme")->text(), "hello bundle");

    auto walk = misc->LoadAsset<AnimationClip>("walk");
    ASSERT_TRUE(walk);
    EXPECT_TRUE(walk->legacy);
    EXPECT_FLOAT_EQ(walk->length, 1.5f);
    // Asserted rather than expected, because the next lines index into the list.
    ASSERT_EQ(walk->events.size(), 1u);
    EXPECT_EQ(walk->events[0].functionName, "Step");
    EXPECT_EQ(walk->events[0].intParameter, 3);
    auto controller = misc->LoadAsset<RuntimeAnimatorController>("hero");
    ASSERT_TRUE(controller);
    ASSERT_EQ(controller->animationClips.size(), 1u);
    // The controller refers to the very clip object that was loaded by name, not to a second copy.
    EXPECT_EQ(controller->animationClips[0], walk);

    auto video = misc->LoadAsset<VideoClip>("intro");
    ASSERT_TRUE(video);
    EXPECT_DOUBLE_EQ(video->length, 12.5);
    EXPECT_EQ(video->width, 640);

    auto variants = misc->LoadAsset<ShaderVariantCollection>("warm");
    ASSERT_TRUE(variants);
    // Both variants belong to the same shader, so it counts once.
    EXPECT_EQ(variants->shaderCount(), 1);
    EXPECT_EQ(variants->variantCount(), 2);
    ASSERT_TRUE(variants->entries[0].shader);
    EXPECT_EQ(variants->entries[0].shader->ShaderName(), "Kez/Unlit");

    auto font = misc->LoadAsset<Font>("ui");
    ASSERT_TRUE(font);
    EXPECT_EQ(font->lineHeight, 24);
    EXPECT_TRUE(font->HasCharacter('A'));
    EXPECT_FALSE(font->HasCharacter('B'));
    // The font's material lives in the atlas bundle and is the same object that bundle hands out.
    EXPECT_EQ(font->material, atlas->LoadAsset<Material>("atlas"));

    auto lighting = misc->LoadAsset<SceneData>("lighting");
    ASSERT_TRUE(lighting);
    EXPECT_EQ(lighting->fields["fog"], true);
    // Data assets keep their fields as JSON. Reference turns a reference value found there into
    // the loaded asset, here a texture from another bundle.
    EXPECT_EQ(lighting->Reference(lighting->fields["lightmaps"][0]), textures->LoadAsset<Texture2D>("checker"));
    EXPECT_TRUE(misc->LoadAsset<TerrainLayerList>("terrain"));
    auto settings = misc->LoadAsset<RenderPipelineSettings>("ForwardSettings");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->fields["shadowDistance"], 50);
    EXPECT_TRUE(misc->LoadAsset<PostProcessData>("Renderer/PostProcessData.asset"));
    // Loading by the base type also finds the derived ones, matching the four data assets loaded
    // above by their own types.
    EXPECT_EQ(misc->LoadAllAssets(DataAsset::StaticType()).size(), 4u);
}

TEST_F(AssetTest, ReferencesAcrossBundlesResolveOnlyWhileTheyAreOpen) {
    // Without the shader bundle the material's shader stays unresolved.
    auto atlas = AssetBundle::LoadFromFile(Bundle("ui/atlas/common.bytes"));
    ASSERT_TRUE(atlas);
    auto lonely = atlas->LoadAsset<Material>("atlas");
    ASSERT_TRUE(lonely);
    EXPECT_EQ(lonely->shader, nullptr);
    auto texture = atlas->LoadAsset<Texture2D>("atlas");
    // References inside the same bundle do not need another one, so the texture resolves although
    // the shader does not.
    EXPECT_EQ(lonely->GetTexture("_MainTex"), texture);
    EXPECT_FLOAT_EQ(lonely->GetFloat("_Cutoff"), 0.5f);
    EXPECT_EQ(lonely->GetColor("_Color"), Color(1, 0.5f, 0.25f, 1));
    EXPECT_TRUE(lonely->IsKeywordEnabled("KEZ_CLIP"));
    // The bundle must be closed before it is opened again below. Unloading with true also
    // invalidates the material that was built without its shader.
    atlas->Unload(true);
    EXPECT_TRUE(lonely->IsUnloaded());

    // This time the shader bundle is opened first, and the newly built material finds its shader.
    auto shaders = AssetBundle::LoadFromFile(Bundle("shaders/common.bytes"));
    atlas = AssetBundle::LoadFromFile(Bundle("ui/atlas/common.bytes"));
    ASSERT_TRUE(shaders && atlas);
    auto material = atlas->LoadAsset<Material>("atlas");
    ASSERT_TRUE(material && material->shader);
    EXPECT_EQ(material->shader->ShaderName(), "Kez/UI/Default");
    EXPECT_EQ(material->shader->name(), "Kez/UI/Default");
    // The asset is looked up by its short name in the bundle, while name() gives the shader's
    // declared name.
    EXPECT_EQ(material->shader, shaders->LoadAsset<Shader>("uidefault"));
    auto icon = atlas->LoadAsset<Sprite>("icon");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->texture, atlas->LoadAsset<Texture2D>("atlas"));
    EXPECT_EQ(icon->rect, (std::array<float, 4>{0, 0, 8, 8}));
    EXPECT_EQ(icon->border, (std::array<float, 4>{1, 1, 1, 1}));
}

TEST_F(AssetTest, OpenTwiceAndUnload) {
    auto bundle = AssetBundle::LoadFromFile(Bundle("misc/all.bytes"));
    ASSERT_TRUE(bundle);
    // Cleared so that the count below covers just the refused second open.
    errors.clear();
    EXPECT_EQ(AssetBundle::LoadFromFile(Bundle("misc/all.bytes")), nullptr);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("another AssetBundle with the same files is already loaded"), std::string::npos);
    // The refused attempt leaves the first bundle registered and usable.
    EXPECT_EQ(AssetBundle::FindLoaded("misc/all.bytes"), bundle);

    auto text = bundle->LoadAsset<TextAsset>("readme");
    // With false the bundle closes but assets already loaded from it stay valid. Loading from the
    // closed bundle then gives null.
    bundle->Unload(false);
    EXPECT_TRUE(bundle->isUnloaded());
    EXPECT_FALSE(text->IsUnloaded());
    EXPECT_EQ(text->AssetPath(), "Misc/readme.txt");
    EXPECT_EQ(bundle->LoadAsset<TextAsset>("readme"), nullptr);
    EXPECT_TRUE(bundle->GetAllAssetNames().empty());

    auto again = AssetBundle::LoadFromFile(Bundle("misc/all.bytes"));
    ASSERT_TRUE(again);
    auto text2 = again->LoadAsset<TextAsset>("readme");
    // A reopened bundle does not take over objects from the earlier opening; it builds its own.
    EXPECT_NE(text2, text);
    Ref<Asset> before(text2.get());
    EXPECT_EQ(before.get(), text2.get());
    // With true the assets go too: text2 is still held here, yet it is marked unloaded and its
    // bytes are released. The text from the earlier opening is not affected.
    again->Unload(true);
    EXPECT_TRUE(text2->IsUnloaded());
    EXPECT_TRUE(text2->bytes().empty());
    EXPECT_FALSE(text->IsUnloaded());
    // Handles read null after the unload, also one first taken afterwards.
    EXPECT_FALSE(before);
    EXPECT_FALSE(Ref<Asset>(text2.get()));
    // A handle outliving the asset itself reads null too.
    Ref<TextAsset> outliving(text.get());
    // Drops the reference held here, and the following pass lets the engine release the object, so
    // the handle outlives its target.
    text.reset();
    Resources::UnloadUnusedAssets();
    EXPECT_FALSE(outliving);
    // A handle whose target is gone can still be told apart from one that was never set.
    EXPECT_TRUE(outliving.assigned());
}

// "jar:file://<archive>!/<entry>" reads the entry through the installed
// package-file reader; a jar url without an entry is a plain file.
TEST_F(AssetTest, JarUrlsReadThroughThePackageFileReader) {
    // A real bundle on disk stands in for the archive's content, so no package file is needed.
    const std::string file = Bundle("misc/all.bytes");
    std::vector<std::pair<std::string, std::string>> asked;
    // Its address is the key under which the reader is installed, and the same address is needed
    // to remove it.
    const char owner = 0;
    AssetBundle::PackageFileReader().Install(
        &owner, [&](const std::string& archive, const std::string& entry, bundle_format::Bytes& out) {
            // The url is split at "!/": the archive keeps its leading slash, and the entry has
            // none.
            asked.emplace_back(archive, entry);
            // Returning false means the entry does not exist, which the caller sees as "cannot
            // open file".
            if (entry != "assets/misc/all.bytes") return false;
            std::ifstream in(file, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), {});
            out.assign(bytes.begin(), bytes.end());
            return true;
        });
    auto packaged = AssetBundle::LoadFromFile("jar:file:///opt/app.apk!/assets/misc/all.bytes");
    ASSERT_TRUE(packaged);
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{"/opt/app.apk", "assets/misc/all.bytes"}}));
    // The bundle remembers the url it was asked for, not the archive path.
    EXPECT_EQ(packaged->filePath(), "jar:file:///opt/app.apk!/assets/misc/all.bytes");
    // Unloaded because the same bundle is opened again below, and a second open would be refused.
    packaged->Unload(true);

    errors.clear();
    EXPECT_EQ(AssetBundle::LoadFromFile("jar:file:///opt/app.apk!/assets/missing.bytes"), nullptr);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("cannot open file"), std::string::npos);
    auto plain = AssetBundle::LoadFromFile("jar:file://" + file);
    ASSERT_TRUE(plain);
    // Closed again, so the null at the end comes from the missing reader and not from a bundle
    // that is already open.
    plain->Unload(true);

    // Without a reader no archive entry opens.
    AssetBundle::PackageFileReader().Remove(&owner);
    EXPECT_EQ(AssetBundle::LoadFromFile("jar:file:///opt/app.apk!/assets/misc/all.bytes"), nullptr);
}

// Text assets reuse the blocks of freed ones; freed on this thread or on
// another, building them again must give intact assets each round.
TEST_F(AssetTest, TextAssetsFreedOnAnyThreadBuildAgainIntact) {
    namespace bf = bundle_format;
    // Builds the bundle in memory, with 300 small entries whose text and name both carry the
    // index, so any mix-up between blocks shows.
    bf::Writer w("test/texts.bytes");
    for (int i = 0; i < 300; ++i) {
        const std::string text = "text " + std::to_string(i);
        w.AddEntry("Texts/t" + std::to_string(i) + ".txt", "t" + std::to_string(i), "TextAsset",
                   bf::MakePayload("", {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
    }
    auto bundle = AssetBundle::LoadFromMemory(w.Finish());
    ASSERT_TRUE(bundle);
    for (int round = 0; round < 4; ++round) {
        auto all = bundle->LoadAllAssets(TextAsset::StaticType());
        ASSERT_EQ(all.size(), 300u);
        // The index can be used directly because assets come back in the order in which they were
        // added.
        for (std::size_t i = 0; i < all.size(); ++i) {
            auto t = AssetCast<TextAsset>(all[i]);
            ASSERT_TRUE(t);
            EXPECT_FALSE(t->IsUnloaded());
            EXPECT_EQ(t->text(), "text " + std::to_string(i));
            EXPECT_EQ(t->name(), "t" + std::to_string(i));
            // Marks the asset as unloaded, so the next round builds a new one instead of getting
            // this object back.
            Resources::UnloadAsset(all[i]);
        }
        // Odd rounds release the references on another thread, even rounds on this one. The lambda
        // is mutable because it clears its captured list, and the join finishes the release before
        // the next round builds.
        if (round % 2 == 1) std::thread([held = std::move(all)]() mutable { held.clear(); }).join();
        else all.clear();
    }
    bundle->Unload(true);
}

TEST_F(AssetTest, AsyncOpenAndLoadFinishAtTheNextDrain) {
    auto request = AssetBundle::LoadFromFileAsync(Bundle("misc/all.bytes"));
    EXPECT_FALSE(request->isDone());
    EXPECT_FLOAT_EQ(request->progress(), 0.f);
    // Until the drain the bundle is not open at all, so it cannot be found by name.
    EXPECT_EQ(AssetBundle::FindLoaded("misc/all.bytes"), nullptr);
    MainThread::Drain();
    EXPECT_TRUE(request->isDone());
    EXPECT_FLOAT_EQ(request->progress(), 1.f);
    auto bundle = request->assetBundle();
    ASSERT_TRUE(bundle);

    auto one = bundle->LoadAssetAsync("walk", AnimationClip::StaticType());
    auto all = bundle->LoadAllAssetsAsync(DataAsset::StaticType());
    auto none = bundle->LoadAssetAsync("nothing", Asset::StaticType());
    // All three requests stay pending, including the one for a name that does not exist.
    EXPECT_FALSE(one->isDone() || all->isDone() || none->isDone());
    MainThread::Drain();
    EXPECT_TRUE(one->isDone() && all->isDone() && none->isDone());
    // The asynchronous load shares objects with the direct one.
    EXPECT_EQ(one->asset(), bundle->LoadAsset<AnimationClip>("walk"));
    EXPECT_EQ(all->allAssets().size(), 4u);
    // A missing asset still completes its request; the null result is the only sign of it.
    EXPECT_EQ(none->asset(), nullptr);

    // Asking for the result finishes a pending request at once; its queued
    // step then does nothing.
    auto other = AssetBundle::LoadFromFileAsync(Bundle("shaders/common.bytes"));
    // Asking for the bundle here opens it before any drain has run.
    auto shaders = other->assetBundle();
    EXPECT_TRUE(other->isDone());
    ASSERT_TRUE(shaders);
    // Drain returns the number of steps it ran: just the leftover one, which must not open the
    // bundle a second time.
    EXPECT_EQ(MainThread::Drain(), 1u);
    EXPECT_EQ(other->assetBundle(), shaders);

    // A second asynchronous open of an open bundle yields null.
    auto twice = AssetBundle::LoadFromFileAsync(Bundle("shaders/common.bytes"));
    MainThread::Drain();
    EXPECT_EQ(twice->assetBundle(), nullptr);
    auto missing = AssetBundle::LoadFromFileAsync(Bundle("nope.bytes"));
    // A failed open also completes when its result is asked for, with null.
    EXPECT_EQ(missing->assetBundle(), nullptr);
    EXPECT_TRUE(missing->isDone());
}

TEST_F(AssetTest, UnloadUnusedAssetsSparesWhatIsHeld) {
    auto bundle = AssetBundle::LoadFromFile(Bundle("ui/atlas/common.bytes"));
    ASSERT_TRUE(bundle);
    auto icon = bundle->LoadAsset<Sprite>("icon");
    // Held weakly, so nothing in this test keeps the frame sprite alive.
    std::weak_ptr<Asset> frame = bundle->LoadAsset<Sprite>("frame");
    std::weak_ptr<Asset> texture = icon->texture;
    // Two sprites were requested; the third asset is the texture they brought in by reference.
    EXPECT_EQ(Resources::LoadedAssetCount(), 3u);
    EXPECT_EQ(Resources::UnloadUnusedAssets(), 1u);  // the frame sprite
    EXPECT_TRUE(frame.expired());
    EXPECT_FALSE(texture.expired());
    // The texture is held through the icon that refers to it.
    icon.reset();
    // One pass releases both the icon and the texture that was held only through it.
    EXPECT_EQ(Resources::UnloadUnusedAssets(), 2u);
    EXPECT_TRUE(texture.expired());
    EXPECT_EQ(Resources::LoadedAssetCount(), 0u);
    // The bundle stays open and builds new objects on request.
    EXPECT_TRUE(bundle->LoadAsset<Sprite>("icon"));

    auto tex = bundle->LoadAsset<Texture2D>("atlas");
    // Unloads the asset although it is still held: tex remains a valid object with no pixel data,
    // and the next load builds a new one.
    Resources::UnloadAsset(tex);
    EXPECT_TRUE(tex->IsUnloaded());
    EXPECT_TRUE(tex->GetRawTextureData().empty());
    auto fresh = bundle->LoadAsset<Texture2D>("atlas");
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, tex);
    EXPECT_EQ(fresh->width(), 16);

    // Destroying an asset through a plain pointer unloads it; the engine lets
    // go of it at its next pass.
    Asset* raw = bundle->LoadAsset<Sprite>("frame").get();
    // A second load gives the same object as raw. The engine's own reference keeps it alive
    // between the two statements.
    std::weak_ptr<Asset> weak = bundle->LoadAsset<Sprite>("frame");
    Object::DestroyImmediate(raw);
    ASSERT_FALSE(weak.expired());
    EXPECT_TRUE(weak.lock()->IsUnloaded());
    Resources::UnloadUnusedAssets();
    EXPECT_TRUE(weak.expired());

    errors.clear();
    auto prefab = bundle->LoadAsset<ObjectTemplate>("atlas");
    Resources::UnloadAsset(prefab);
    // A template cannot be unloaded one by one: the call is refused with an error and the template
    // stays usable.
    EXPECT_FALSE(prefab->IsUnloaded());
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(AssetTest, PlatformManifestListsDependencies) {
    auto bundle = AssetBundle::LoadFromFile(Bundle("Android"));
    ASSERT_TRUE(bundle);
    auto manifest = bundle->LoadAsset<AssetBundleManifest>("AssetBundleManifest");
    ASSERT_TRUE(manifest);
    auto all = manifest->GetAllAssetBundles();
    EXPECT_EQ(all.size(), 9u);
    // The built-in bundle is mounted separately and is not listed in the manifest.
    EXPECT_EQ(std::count(all.begin(), all.end(), "builtin.bytes"), 0);
    // Direct dependencies are the bundle's own, in their listed order.
    EXPECT_EQ(manifest->GetDirectDependencies("chain/top.bytes"),
              (std::vector<std::string>{"chain/mid.bytes", "chain/side.bytes"}));
    // The full list follows each dependency down before going on to the next: mid, then its base,
    // then side.
    EXPECT_EQ(manifest->GetAllDependencies("chain/top.bytes"),
              (std::vector<std::string>{"chain/mid.bytes", "chain/base.bytes", "chain/side.bytes"}));
    EXPECT_EQ(manifest->GetDirectDependencies("ui/atlas/common.bytes"),
              std::vector<std::string>{"shaders/common.bytes"});
    // The atlas bundle also needs the shaders, but a bundle already listed is not repeated.
    EXPECT_EQ(manifest->GetAllDependencies("misc/all.bytes"),
              (std::vector<std::string>{"shaders/common.bytes", "ui/atlas/common.bytes", "textures/common.bytes"}));
    EXPECT_TRUE(manifest->GetDirectDependencies("chain/base.bytes").empty());
    // An unknown bundle gives an empty list, the same answer as one without dependencies.
    EXPECT_TRUE(manifest->GetAllDependencies("unknown.bytes").empty());
}

TEST_F(AssetTest, TemplatesAreStoredAsData) {
    auto bundle = AssetBundle::LoadFromFile(Bundle("ui/atlas/common.bytes"));
    ASSERT_TRUE(bundle);
    auto prefab = bundle->LoadAsset<ObjectTemplate>("atlas");
    ASSERT_TRUE(prefab);
    EXPECT_EQ(prefab->name(), "atlas");
    // The hierarchy is read as plain fields on the template's nodes; no scene object is needed for
    // it.
    EXPECT_EQ(prefab->root.layer, 5);
    EXPECT_EQ(prefab->root.position, (std::array<float, 3>{1, 2, 3}));
    ASSERT_EQ(prefab->root.children.size(), 1u);
    EXPECT_FALSE(prefab->root.children[0].active);
    EXPECT_EQ(prefab->root.children[0].scale, (std::array<float, 3>{2, 2, 2}));
    // A plain pointer to the component data, used while the template is held.
    const TemplateComponent* data = prefab->FindComponent("UIAtlasData");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->fields["pixelSize"], 2);
    // A reference inside component data resolves to the same material that a load by name gives.
    EXPECT_EQ(prefab->Reference(data->fields["material"]), bundle->LoadAsset<Material>("atlas"));
}

TEST_F(AssetTest, BuiltinResourcesByPath) {
    // Built-in assets are then found by path without a file extension and without naming a bundle.
    ASSERT_TRUE(Resources::MountBuiltin(Bundle("builtin.bytes")));
    auto loading = Resources::Load<ObjectTemplate>("DefaultRes/loading");
    ASSERT_TRUE(loading);
    ASSERT_TRUE(loading->FindComponent("UISpriteData"));
    EXPECT_EQ(Resources::Load<ObjectTemplate>("DefaultRes/loading"), loading);
    auto tex = Resources::Load<Texture2D>("DefaultRes/DefaultTexture");
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->width(), 4);
    // The path exists but holds a template, so asking for a texture gives null, the same as a
    // missing path.
    EXPECT_EQ(Resources::Load<Texture2D>("DefaultRes/loading"), nullptr);
    EXPECT_EQ(Resources::Load<Texture2D>("DefaultRes/missing"), nullptr);
    EXPECT_EQ(Resources::LoadAll("DefaultRes/Icons", TextAsset::StaticType()).size(), 2u);
    EXPECT_EQ(Resources::LoadAll("DefaultRes", Asset::StaticType()).size(), 4u);
    // Folders match by whole path parts: "Ic" is the beginning of "Icons" but not a folder itself.
    EXPECT_TRUE(Resources::LoadAll("DefaultRes/Ic", Asset::StaticType()).empty());
    // Built-in resources do not count as an open bundle.
    EXPECT_TRUE(AssetBundle::LoadFromFile(Bundle("builtin.bytes")));
    Resources::UnmountBuiltin();
    // After unmounting, a path that worked before no longer resolves.
    EXPECT_EQ(Resources::Load<Texture2D>("DefaultRes/DefaultTexture"), nullptr);
    EXPECT_FALSE(Resources::MountBuiltin(Bundle("missing.bytes")));
}

}  // namespace
