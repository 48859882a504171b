// Web images: files of the data directory decoded into one-sprite atlases
// and textures, cached by name; a rewritten file is decoded again and a
// corrupt one leaves the widget as it was.

#include "tests/resources/BindingEnvironment.h"

#include "core/KEZDef.h"
#include "platform/assets/ImageCodec.h"
#include "resources/WebManager.h"
#include "ui/toolkit/UIAtlas.h"

namespace binding_env {
namespace {

using kez::WebManager;

// Collects logged errors beside the binding environment, so that a test can tell a reported
// failure from a silent one.
class WebManagerTest : public BindingTest {
protected:
    void SetUp() override {
        BindingTest::SetUp();
        errorId_ = engine::Debug::AddListener([this](const std::string& text, const std::string&, engine::LogType t) {
            if (t == engine::LogType::Error) errors.push_back(text);
        });
    }
    void TearDown() override {
        // The listener holds a pointer to this fixture, so it is removed before the rest is taken
        // down.
        engine::Debug::RemoveListener(errorId_);
        BindingTest::TearDown();
    }
    // A w x h PNG of one colour at the data-directory path.
    static void WriteImage(const std::string& path, int w, int h, std::uint8_t red) {
        // The buffer starts as zeros, so green and blue stay 0 and only red and full alpha are
        // written. The cast comes first to make the whole product a std::size_t.
        std::vector<std::uint8_t> pixels(std::size_t(w) * h * 4);
        for (std::size_t i = 0; i < pixels.size(); i += 4) pixels[i] = red, pixels[i + 3] = 255;
        const auto png = engine::EncodePNG(pixels, w, h, 4);
        WriteRaw(path, std::string(png.begin(), png.end()));
    }
    // Paths are relative to the data directory, and missing parent directories are created. An
    // existing file is replaced, which the rewrite tests rely on.
    static void WriteRaw(const std::string& path, const std::string& bytes) {
        const fs::path file = fs::path(kez::KEZDef::DataPath()) / path;
        fs::create_directories(file.parent_path());
        loader_env::WriteBytes(file, bytes);
    }
    std::vector<std::string> errors;

private:
    engine::LogListenerId errorId_ = 0;
};

TEST_F(WebManagerTest, AnImageFileBecomesAOneSpriteAtlasWithBothMaterials) {
    WriteImage("Head/p1.png", 6, 4, 200);
    kez::UISprite* sprite = Sprite();
    WebManager::SetUISpriteRGB("Head/p1.png", sprite, "head_p1");
    auto* atlas = sprite->gameObject()->GetComponent<kez::UIAtlas>();
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(sprite->atlas(), atlas);
    EXPECT_EQ(sprite->spriteName(), "head_p1");
    const kez::UISpriteData* data = atlas->GetSprite("head_p1");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->width, 6);
    EXPECT_EQ(data->height, 4);
    // Asking for the same name again gives the cached atlas, so its material can be compared by
    // pointer with the one the sprite shows.
    auto web = kez::WebAtlas::LoadImage("Head/p1.png", "head_p1", engine::TextureFormat::RGB24);
    ASSERT_TRUE(web);
    EXPECT_EQ(atlas->spriteMaterial, web->mMaterial);
    EXPECT_EQ(web->mTexture->format(), engine::TextureFormat::RGB24);
    EXPECT_EQ(web->mTexture->name(), "head_p1");
    EXPECT_EQ(web->mTexture->mipmapCount(), 1);
    // Red 200 reads back as about 0.784. The tolerance is smaller than one colour step of 1 / 255,
    // so a value off by one would fail.
    EXPECT_NEAR(web->mTexture->GetPixel(1, 1).r, 200 / 255.f, 1e-3f);
    EXPECT_TRUE(web->mMaterial->IsKeywordEnabled("_DISABLE_GAMMA_CORRECTION"));
    EXPECT_EQ(web->mZoffMaterial->GetInt("_ZTest"), 8);

    // The same name asked in full colour with the depth offset: the cached
    // RGB24 texture, the depth-offset material.
    kez::UISprite* other = Sprite("other");
    WebManager::SetUISpriteRGBA("Head/p1.png", other, "head_p1", true);
    EXPECT_EQ(other->gameObject()->GetComponent<kez::UIAtlas>()->spriteMaterial, web->mZoffMaterial);

    kez::UITexture* texture = Object("tex", ui_)->AddComponent<kez::UITexture>();
    // A new name means a new decode: the file is already cached as RGB24 under "head_p1", yet
    // "tex_p1" gets the RGBA32 asked for here.
    WebManager::SetUITextureRGBA("Head/p1.png", texture, "tex_p1");
    auto shown = std::dynamic_pointer_cast<engine::Texture2D>(texture->mainTexture());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->format(), engine::TextureFormat::RGBA32);
    EXPECT_EQ(shown->name(), "tex_p1");
}

TEST_F(WebManagerTest, TheCacheKeepsANameUntilResetButNoticesARewrittenFile) {
    WriteImage("Head/a.png", 2, 2, 10);
    WriteImage("Head/b.png", 8, 8, 20);
    kez::UITexture* texture = Object("tex", ui_)->AddComponent<kez::UITexture>();
    WebManager::SetUITextureRGB("Head/a.png", texture, "icon");
    // Holding the first texture keeps it alive, so a later texture cannot take its address and
    // pass for the same one.
    const auto first = texture->mainTexture();
    WebManager::SetUITextureRGB("Head/b.png", texture, "icon");
    EXPECT_EQ(texture->mainTexture(), first);  // another file under a cached name
    // Asking for another file under this name must not have disturbed the entry: the original file
    // still gives the first texture.
    WebManager::SetUITextureRGB("Head/a.png", texture, "icon");
    EXPECT_EQ(texture->mainTexture(), first);

    WriteImage("Head/a.png", 4, 2, 30);  // the same file with a new picture
    WebManager::SetUITextureRGB("Head/a.png", texture, "icon");
    ASSERT_NE(texture->mainTexture(), first);
    // The width tells the pictures apart: 2 for the first, 4 for the rewritten one, 8 for the
    // other file.
    EXPECT_EQ(texture->mainTexture()->width(), 4);

    // Forgets the names but not the textures in use. "icon" is free again afterwards, so the other
    // file is now accepted under it.
    WebManager::Reset();
    EXPECT_EQ(texture->mainTexture()->width(), 4);  // what is shown stays
    WebManager::SetUITextureRGB("Head/b.png", texture, "icon");
    EXPECT_EQ(texture->mainTexture()->width(), 8);
}

TEST_F(WebManagerTest, CorruptOrMissingFilesLeaveTheWidgetAsItWas) {
    WriteImage("Head/good.png", 3, 3, 50);
    kez::UISprite* sprite = Sprite();
    WebManager::SetUISpriteRGB("Head/good.png", sprite, "placeholder");
    ASSERT_NE(sprite->atlas(), nullptr);

    // The PNG signature followed by text, so the file looks like an image at its start and fails
    // only in decoding. The 17 bytes are eight of signature, eight of text and the closing zero of
    // the literal.
    WriteRaw("Head/bad.png", std::string("\x89PNG\r\n\x1a\n garbage", 17));
    WebManager::SetUISpriteRGB("Head/bad.png", sprite, "bad");
    EXPECT_EQ(sprite->spriteName(), "placeholder");
    EXPECT_NE(sprite->atlas()->GetSprite("placeholder"), nullptr);
    // Counted before the next load of the bad file. Stopping on a wrong count also protects the
    // access to the first entry.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Head/bad.png"), std::string::npos);
    EXPECT_EQ(kez::WebAtlas::LoadImage("Head/bad.png", "bad", engine::TextureFormat::RGB24), nullptr);

    // A missing file, an empty path and a null widget are all passed over, and the sprite keeps
    // its name.
    WebManager::SetUISpriteRGB("Head/none.png", sprite, "none");
    WebManager::SetUISpriteRGB("", sprite, "x");
    WebManager::SetUISpriteRGB("Head/good.png", nullptr, "x");
    EXPECT_EQ(sprite->spriteName(), "placeholder");

    // Once the file is good it decodes: nothing of the failure was cached.
    WriteImage("Head/bad.png", 5, 5, 60);
    WebManager::SetUISpriteRGB("Head/bad.png", sprite, "bad");
    EXPECT_EQ(sprite->spriteName(), "bad");
}

}  // namespace
}  // namespace binding_env
