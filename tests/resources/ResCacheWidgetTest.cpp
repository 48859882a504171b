// Lifetime bindings and the widget bindings of the resource cache: the
// reference of every binding lives exactly as long as its widget or object,
// rebinding gives back what the slot showed, and the loading sprite.

#include "tests/resources/BindingEnvironment.h"

#include "ui/toolkit/UIAtlas.h"

namespace binding_env {
namespace {

using kez::CacheNoClear;
using kez::ReleaseOnDestroy;
using kez::UISprite;
using kez::UITexture;

// Binds atlases, textures, materials and instances through ResCache and reads the loaders'
// reference counts as slots are rebound, holders die and requests fail. An asynchronous call
// reports through a Result, inside the call if the asset is loaded already and otherwise after
// some frames. ReleaseOnDestroy keeps the entries of widgets, and a CacheNoClear component those
// of plain objects. Tests pair Destroy with Frame() to see the release at the end of the frame, or
// use DestroyImmediate to see it at once. Tpl() and Tex() supply the asset types by which loaders
// are looked up together with a path.
const engine::ObjectType& Tpl() { return engine::ObjectTemplate::StaticType(); }
const engine::ObjectType& Tex() { return engine::Texture::StaticType(); }

using LifetimeBindingTest = BindingTest;

TEST_F(LifetimeBindingTest, OneReferencePerLoaderAndHolderUntilItIsDestroyed) {
    UISprite* sprite = Sprite();
    ResCache::SetUISprite(sprite, kAtlasA, "icon");
    ResCache::SetUISprite(sprite, kAtlasA, "frame");
    // Both calls reach the same loader, so the widget holds it once and just the sprite name
    // changes. Counting each call would leave a reference over when the widget gives back its one
    // entry.
    EXPECT_EQ(TemplateCount(kAtlasA), 1);
    EXPECT_EQ(sprite->spriteName(), "frame");
    ASSERT_NE(sprite->atlas(), nullptr);
    EXPECT_EQ(ReleaseOnDestroy::UIWidgetHeldCount(*sprite), 1u);
    // A widget's object gets no binding component.
    EXPECT_EQ(sprite->gameObject()->GetComponent<CacheNoClear>(), nullptr);

    engine::GameObject* plain = Object("plain");
    ResCache::CacheGameObject(plain, kPlain);
    // A plain object follows the same rule through its component: two instances, one held loader.
    ResCache::CacheGameObject(plain, kPlain);
    EXPECT_EQ(TemplateCount(kPlain), 1);
    ASSERT_NE(plain->GetComponent<CacheNoClear>(), nullptr);
    EXPECT_EQ(plain->GetComponent<CacheNoClear>()->HeldCount(), 1u);

    engine::Object::Destroy(sprite->gameObject());
    engine::Object::Destroy(plain);
    EXPECT_EQ(TemplateCount(kAtlasA), 1);  // at the end of the frame
    Frame();
    EXPECT_EQ(TemplateCount(kAtlasA), 0);
    EXPECT_EQ(TemplateCount(kPlain), 0);
    EXPECT_EQ(ReleaseOnDestroy::UIWidgetCount(), 0u);
}

TEST_F(LifetimeBindingTest, RebindingASlotGivesBackWhatItShowed) {
    UISprite* sprite = Sprite();
    ResCache::SetUISprite(sprite, kAtlasA, "icon");
    ResCache::SetUISprite(sprite, kAtlasB, "icon");
    // The new atlas takes over the slot and the old one's reference goes back at once, with no
    // frame in between.
    EXPECT_EQ(TemplateCount(kAtlasA), 0);
    EXPECT_EQ(TemplateCount(kAtlasB), 1);
    // A material on the same widget is another slot and stays.
    ResCache::SetMaterial(sprite, kPhotoMat);
    ResCache::SetUISprite(sprite, kAtlasA, "icon");
    EXPECT_EQ(TemplateCount(kAtlasB), 0);
    EXPECT_EQ(Count(kPhotoMat, engine::Material::StaticType()), 1);
    // One reference is for atlas A, bound again, and one for the material; atlas B left when its
    // slot was taken over.
    EXPECT_EQ(ReleaseOnDestroy::UIWidgetHeldCount(*sprite), 2u);

    UITexture* texture = Object("tex", ui_)->AddComponent<UITexture>();
    ResCache::SetUITexture(texture, kPhoto);
    ResCache::SetUITexture(texture, kOther);
    EXPECT_EQ(Count(kPhoto, Tex()), 0);
    EXPECT_EQ(Count(kOther, Tex()), 1);
    EXPECT_EQ(texture->mainTexture()->name(), std::string("other"));

    // Immediate destruction releases the atlas, the material and the texture without waiting for a
    // frame.
    engine::Object::DestroyImmediate(sprite->gameObject());
    engine::Object::DestroyImmediate(texture->gameObject());
    EXPECT_EQ(TemplateCount(kAtlasA), 0);
    EXPECT_EQ(Count(kPhotoMat, engine::Material::StaticType()), 0);
    EXPECT_EQ(Count(kOther, Tex()), 0);
}

TEST_F(LifetimeBindingTest, ClearAllForgetsAndCacheCountsNothing) {
    UISprite* sprite = Sprite();
    ResCache::SetUISprite(sprite, kAtlasA, "icon");
    auto loader = AbstractLoader::GetCacheLoader<kez::AssetLoader>(kAtlasA, &Tpl());
    // The count of 1 comes from the sprite's binding, and Cache adds nothing to it. ClearAll then
    // forgets the widget's entry without releasing it, so the destroyed widget has nothing to give
    // back. The reference is left for UnCache, which takes the count from 1 to 0.
    ReleaseOnDestroy::Cache(loader);
    EXPECT_EQ(loader->RefCount, 1);
    ReleaseOnDestroy::ClearAll();
    EXPECT_EQ(loader->RefCount, 1);
    EXPECT_EQ(ReleaseOnDestroy::UIWidgetCount(), 0u);
    // A widget without an entry costs nothing when destroyed.
    engine::Object::DestroyImmediate(sprite->gameObject());
    EXPECT_EQ(loader->RefCount, 1);
    ReleaseOnDestroy::UnCache(loader);
    EXPECT_EQ(loader->RefCount, 0);
}

TEST_F(LifetimeBindingTest, HoldersThatSurviveARestartKeepOnlyLiveReferences) {
    engine::GameObject* keeper = Object("keeper");
    engine::Object::DontDestroyOnLoad(keeper);
    ResCache::CacheGameObject(keeper, kPlain);
    // Kept across the restart so that its UID can be compared with the new loader's.
    const auto before = AbstractLoader::GetCacheLoader<kez::AssetLoader>(kPlain, &Tpl());
    ASSERT_TRUE(before);
    // The restart's reset and run step: the serial counter goes on.
    kez::ResModule::Reset();
    kez::ResModule::Run();
    ASSERT_TRUE(kez::AssetBundleLoader::ReloadManifest());
    // The keeper still has the component that was bound before the restart. Binding the same path
    // again must take a fresh reference, because the loader is a new one with a higher UID;
    // treating the path as already held would leave the new loader without a reference.
    ResCache::CacheGameObject(keeper, kPlain);
    const auto after = AbstractLoader::GetCacheLoader<kez::AssetLoader>(kPlain, &Tpl());
    ASSERT_TRUE(after);
    EXPECT_GT(after->UID, before->UID);
    EXPECT_EQ(after->RefCount, 1);
    EXPECT_TRUE(keeper->GetComponent<CacheNoClear>()->Holds(*after));
    // The earlier binding must not disturb the release: destroying the keeper takes the new loader
    // from 1 to 0.
    engine::Object::DestroyImmediate(keeper);
    EXPECT_EQ(after->RefCount, 0);
}

using WidgetBindingTest = BindingTest;

TEST_F(WidgetBindingTest, AnAsyncBindingOfALoadedAssetCompletesInsideTheCall) {
    UISprite* keep = Sprite("keep");
    // Loading the atlas here is what lets the asynchronous call below finish inside itself. This
    // binding also accounts for one of the two references expected there.
    ResCache::SetUISprite(keep, kAtlasA, "icon");
    UISprite* sprite = Sprite();
    Result r;
    ResCache::SetUISpriteAsync(sprite, kAtlasA, "frame", r.Callback(), true);
    EXPECT_EQ(r.calls, 1);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.loader->RefCount, 2);
    EXPECT_EQ(sprite->spriteName(), "frame");
    // The loading sprite was made and then marked for removal within the same call; a marked
    // object can still be found until the frame ends.
    ASSERT_NE(ResCache::FindLoadingSprite(sprite), nullptr);
    EXPECT_TRUE(ResCache::FindLoadingSprite(sprite)->IsDestroyRequested());
    Frame();
    EXPECT_EQ(ResCache::FindLoadingSprite(sprite), nullptr);
}

TEST_F(WidgetBindingTest, ATargetDestroyedBeforeTheCompletionGetsNothing) {
    UISprite* sprite = Sprite();
    Result r;
    ResCache::SetUISpriteAsync(sprite, kAtlasA, "icon", r.Callback());
    EXPECT_EQ(r.calls, 0);
    // Immediate, because Destroy would leave the widget alive until the end of the frame. The
    // callback still has to come, as a failure, with no reference left on the loader.
    engine::Object::DestroyImmediate(sprite->gameObject());
    ASSERT_TRUE(FramesUntil([&] { return r.calls > 0; }));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.obj, nullptr);
    ASSERT_TRUE(r.loader);
    EXPECT_EQ(r.loader->RefCount, 0);
}

TEST_F(WidgetBindingTest, FailuresBindNothingAndHoldNoReference) {
    struct Case {
        const char* path;
        // False for the missing asset and the empty path, which end without a loader to pass on.
        // True for the template without an atlas: it does load, so the callback gets its loader,
        // but nothing can be bound and the count must be back at 0.
        bool loaderGiven;
    };
    // A missing asset, an empty path, and a template that has no atlas.
    for (Case c : {Case{"Bind/Atlas/A/missing.prefab", false}, Case{"", false}, Case{kNoAtlas, true}}) {
        SCOPED_TRACE(c.path);
        UISprite* sprite = Sprite();
        Result r;
        ResCache::SetUISpriteAsync(sprite, c.path, "icon", r.Callback(), true);
        ASSERT_TRUE(FramesUntil([&] { return r.calls > 0; }));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.obj, nullptr);
        EXPECT_EQ(r.loader != nullptr, c.loaderGiven);
        if (r.loader) {
            EXPECT_EQ(r.loader->RefCount, 0);
        }
        EXPECT_EQ(sprite->atlas(), nullptr);
        // The loading sprite stays until the caller removes it.
        Frame();
        ASSERT_NE(ResCache::FindLoadingSprite(sprite), nullptr);
        ResCache::RemoveLoadingSprite(sprite);
        Frame();
        EXPECT_EQ(ResCache::FindLoadingSprite(sprite), nullptr);
        EXPECT_EQ(ReleaseOnDestroy::UIWidgetHeldCount(*sprite), 0u);
    }
    EXPECT_EQ(TemplateCount(kNoAtlas), 0);
}

TEST_F(WidgetBindingTest, TwoAsyncAtlasesOnOneWidgetShowTheLastAndHoldIt) {
    UISprite* sprite = Sprite();
    Result a, b;
    ResCache::SetUISpriteAsync(sprite, kAtlasA, "icon", a.Callback());
    ResCache::SetUISpriteAsync(sprite, kAtlasB, "icon", b.Callback());
    ASSERT_TRUE(FramesUntil([&] { return a.calls && b.calls; }));
    EXPECT_TRUE(a.ok && b.ok);
    // The order of completion decides, not the order of the calls, so the winner is read from
    // FinishTiming. If atlas B finishes later, the sprite shows AtlasB, B's count is 1 and A's is
    // 0, since B's binding displaced A's.
    auto last = a.loader->FinishTiming > b.loader->FinishTiming ? a.loader : b.loader;
    auto first = last == a.loader ? b.loader : a.loader;
    EXPECT_EQ(sprite->atlas()->gameObject()->name(), last == a.loader ? "AtlasA" : "AtlasB");
    EXPECT_EQ(last->RefCount, 1);
    EXPECT_EQ(first->RefCount, 0);
    engine::Object::DestroyImmediate(sprite->gameObject());
    EXPECT_EQ(last->RefCount, 0);
}

TEST_F(WidgetBindingTest, TexturesMaterialsAndTheDepthOffsetMaterial) {
    UITexture* texture = Object("tex", ui_)->AddComponent<UITexture>();
    Result t;
    ResCache::SetUITextureAsync(texture, kPhoto, t.Callback());
    ASSERT_TRUE(FramesUntil([&] { return t.calls > 0; }));
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(t.obj, texture->mainTexture());

    // The widget receives a copy that differs from the loader's own object, so changing it leaves
    // the cached material alone.
    auto copy = ResCache::SetMaterial(texture, kPhotoMat);
    ASSERT_TRUE(copy);
    EXPECT_EQ(texture->material(), copy);
    auto original = AbstractLoader::GetCacheLoader<kez::AssetLoader>(kPhotoMat, &engine::Material::StaticType());
    EXPECT_NE(copy, original->ResultObject);

    UISprite* sprite = Sprite();
    Result z;
    // The path is that of the atlas template; the material is taken from there and not loaded by a
    // path of its own.
    ResCache::SetUISpriteZOffAsync(sprite, kAtlasA, z.Callback());
    ASSERT_TRUE(FramesUntil([&] { return z.calls > 0; }));
    EXPECT_TRUE(z.ok);
    ASSERT_TRUE(sprite->material());
    EXPECT_EQ(sprite->material()->name(), std::string("zoff"));
    // Atlas B has no depth-offset material: a failure, nothing held.
    UISprite* other = Sprite("other");
    Result none;
    ResCache::SetUISpriteZOffAsync(other, kAtlasB, none.Callback());
    ASSERT_TRUE(FramesUntil([&] { return none.calls > 0; }));
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(TemplateCount(kAtlasB), 0);
}

TEST_F(WidgetBindingTest, TheLoadingSpriteSitsAtTheWidgetsCentre) {
    // The expected offset runs from the pivot to the centre, with y pointing up: right and down
    // from TopLeft, (50, -25), and left and up from BottomRight, (-50, 25).
    struct Case {
        kez::UIPivot pivot;
        float x, y;
    };
    // 101 x 51: halves without remainder (50, 25).
    for (Case c :
         {Case{kez::UIPivot::TopLeft, 50, -25}, Case{kez::UIPivot::Top, 0, -25}, Case{kez::UIPivot::TopRight, -50, -25},
          Case{kez::UIPivot::Left, 50, 0}, Case{kez::UIPivot::Center, 0, 0}, Case{kez::UIPivot::Right, -50, 0},
          Case{kez::UIPivot::BottomLeft, 50, 25}, Case{kez::UIPivot::Bottom, 0, 25},
          Case{kez::UIPivot::BottomRight, -50, 25}}) {
        SCOPED_TRACE(static_cast<int>(c.pivot));
        UISprite* sprite = Sprite();
        sprite->SetDimensions(101, 51);
        sprite->SetRawPivot(c.pivot);
        sprite->SetDepth(3);
        sprite->transform()->SetLocalPosition({7, 8, 9});
        ResCache::AddLoadingSprite(sprite, 0, 1, 2, 0.5f);
        engine::GameObject* loading = ResCache::FindLoadingSprite(sprite);
        ASSERT_NE(loading, nullptr);
        // The pivot offset and the requested offset add up: for TopLeft, x is 50 + 1 = 51 and y is
        // -25 + 2 = -23. The widget's own 7 and 8 do not enter, as the position is relative to the
        // widget, but its z of 9 is carried over.
        EXPECT_EQ(loading->transform()->localPosition(), engine::Vector3(c.x + 1, c.y + 2, 9));
        EXPECT_EQ(loading->transform()->localScale(), engine::Vector3(0.5f, 0.5f, 1));
        // A depth argument of 0 puts the loading sprite one above the widget: 3 + 1 = 4.
        EXPECT_EQ(loading->GetComponent<UISprite>()->depth(), 4);
        engine::Object::DestroyImmediate(sprite->gameObject());
    }
    UISprite* sprite = Sprite();
    ResCache::AddLoadingSprite(sprite, 5);
    // A second request while one is present changes nothing: there is still one child, and its
    // depth stays 5 instead of becoming 9.
    ResCache::AddLoadingSprite(sprite, 9);
    EXPECT_EQ(sprite->transform()->childCount(), 1);
    EXPECT_EQ(ResCache::FindLoadingSprite(sprite)->GetComponent<UISprite>()->depth(), 5);
    // Removed and asked for again in one frame: the present one is found.
    ResCache::RemoveLoadingSprite(sprite);
    ResCache::AddLoadingSprite(sprite);
    // The sprite found was already marked for removal and no second one was made, so the end of
    // the frame leaves the widget without any.
    Frame();
    EXPECT_EQ(ResCache::FindLoadingSprite(sprite), nullptr);
}

TEST_F(WidgetBindingTest, BuiltInResourcesAreLookedUpOnce) {
    auto texture = ResCache::LoadDefaultAsset<engine::Texture2D>(ResCache::kDefaultTexturePath);
    ASSERT_TRUE(texture);
    EXPECT_EQ(ResCache::LoadDefaultAsset<engine::Texture2D>(ResCache::kDefaultTexturePath), texture);
    EXPECT_TRUE(ResCache::GetLoadingGameObject());
    // This miss has to come before the unmount, so that its result is remembered just as the
    // texture is.
    EXPECT_EQ(ResCache::LoadDefaultAsset<engine::Texture2D>("DefaultRes/Missing"), nullptr);
    engine::Resources::UnmountBuiltin();
    // Still there from the cache, and still missing without a second look.
    EXPECT_EQ(ResCache::LoadDefaultAsset<engine::Texture2D>(ResCache::kDefaultTexturePath), texture);
    EXPECT_EQ(ResCache::LoadDefaultAsset<engine::Texture2D>("DefaultRes/Missing"), nullptr);
}

}  // namespace
}  // namespace binding_env
