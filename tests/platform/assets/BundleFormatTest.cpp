/*
 * Builds bundle images in memory, opens them through the parser or AssetBundle, and compares the
 * results with the errors the fixture collected. Damage to the header or table shows when the
 * bundle is opened, damage to a payload only when its asset is loaded, so the tests check the two
 * stages separately. Tests that patch bytes reseal the image when the check they aim at lies
 * behind the checksums. Later tests push scale: nesting depth, reference chains, declared sizes
 * and random edits.
 */
#include <fstream>
#include <random>

#include "platform/assets/AssetBundle.h"
#include "platform/assets/DataAsset.h"
#include "platform/assets/TextAsset.h"
#include "platform/assets/Texture.h"
#include "tests/platform/assets/AssetTestSupport.h"

namespace {

namespace bf = engine::bundle_format;
using assets_test::AssetTest;

// The smallest image that still has a dependency, two entries and both kinds of reference. The
// second entry points at entry 0 of its own bundle and at entry 7 of dependency 1, which is never
// opened here, so parsing must not need it. The byte patches below rely on this entry being last
// and having exactly two references.
bf::Bytes SmallBundle() {
    bf::Writer w("test/small.bytes");
    w.AddDependency("test/other.bytes");
    w.AddEntry("Test/a.txt", "a", "TextAsset", bf::MakePayload("", {(const std::uint8_t*)"alpha", 5}));
    w.AddEntry("Test/b.txt", "b", "TextAsset", bf::MakePayload("", {(const std::uint8_t*)"beta", 4}),
               {{bf::kLocalBundle, 0}, {1, 7}});
    return w.Finish();
}

// Reads little-endian by starting at the highest byte and shifting down to the lowest: bytes 2C 01
// followed by six zeros give 0x12C, or 300. The caller must leave eight bytes after at, as nothing
// checks the range.
std::uint64_t ReadU64(const bf::Bytes& b, std::size_t at) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | b[at + i];
    return v;
}
// The inverse of ReadU64, with the low byte first. It overwrites in place, so the image keeps its
// length and other offsets stay valid.
void WriteU64(bf::Bytes& b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

TEST_F(AssetTest, WriterAndParserRoundTrip) {
    std::string error;
    auto parsed = bf::Parse(std::make_shared<const bf::Bytes>(SmallBundle()), error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->toc.bundleName, "test/small.bytes");
    EXPECT_EQ(parsed->toc.dependencies, std::vector<std::string>{"test/other.bytes"});
    ASSERT_EQ(parsed->toc.entries.size(), 2u);
    const auto& b = parsed->toc.entries[1];
    EXPECT_EQ(b.path, "Test/b.txt");
    EXPECT_EQ(b.name, "b");
    EXPECT_EQ(b.type, "TextAsset");
    // The local bundle is index 0 and dependencies count from 1, so {1, 7} means the first
    // dependency, not the second.
    EXPECT_EQ(b.references, (std::vector<bf::Reference>{{0, 0}, {1, 7}}));
    auto payload = bf::SplitPayload(parsed->Payload(1), error);
    ASSERT_TRUE(payload);
    EXPECT_EQ(std::string(payload->blob.begin(), payload->blob.end()), "beta");
    // A lookup name loses its folders and extension and is lowercased; a name with neither folder
    // nor extension passes through unchanged.
    EXPECT_EQ(bf::LookupName("UI/Atlas/Common/Icon.PNG"), "icon");
    // CRC-32C check value, by the fast and the portable path.
    const auto* digits = reinterpret_cast<const std::uint8_t*>("123456789abcdefghij");
    EXPECT_EQ(bf::Crc32(digits, 9), 0xE3069283u);
    EXPECT_EQ(bf::Crc32Portable(digits, 9), 0xE3069283u);
    // Nineteen bytes is not a multiple of 4 or 8, so a path that takes whole words must also
    // handle the three bytes left over to agree.
    EXPECT_EQ(bf::Crc32(digits, 19), bf::Crc32Portable(digits, 19));
    EXPECT_EQ(bf::LookupName("noext"), "noext");
}

// Every way a file can be wrong fails to open with its own reason.
TEST_F(AssetTest, BrokenFilesFailWithAClearReason) {
    const bf::Bytes good = SmallBundle();
    struct Case {
        const char* what;
        std::function<bf::Bytes()> make;
        const char* reason;
    };
    // The header holds the table's offset at byte 24 and its size at byte 32. Both are read from
    // the undamaged image, and each case patches its own copy, so the cases do not affect one
    // another.
    const std::size_t tocOffset = ReadU64(good, 24), tocSize = ReadU64(good, 32);
    std::vector<Case> cases = {
        {"empty", [] { return bf::Bytes{}; }, "bad magic"},
        {"foreign", [] { return assets_test::ReadBytes(std::string(KEZ_FIXTURES_DIR) + "/bundles/src/checker.png"); },
         "bad magic"},
        {"header cut", [&] { return bf::Bytes(good.begin(), good.begin() + 20); }, "truncated header"},
        {"file cut", [&] { return bf::Bytes(good.begin(), good.end() - 3); }, "truncated file"},
        {"trailing",
         [&] {
             auto b = good;
             b.push_back(0);
             return b;
         },
         "trailing data"},
        {"header byte",
         [&] {
             auto b = good;
             // There is no reseal here, because the stale checksum is itself what must be
             // reported.
             b[17] ^= 1;
             return b;
         },
         "header checksum"},
        {"table byte",
         [&] {
             auto b = good;
             b[tocOffset + 2] ^= 0x40;
             return b;
         },
         "table of contents checksum"},
        {"version",
         [&] {
             auto b = good;
             b[8] = 9;
             // Without new checksums the image would be refused for its header checksum and the
             // version check would never be reached. The cases below reseal for the same reason.
             bf::Reseal(b);
             return b;
         },
         "unsupported bundle version 9"},
        {"toc outside",
         [&] {
             auto b = good;
             // The offset itself is still inside the file, but only two bytes remain after it, so
             // the table's end falls outside.
             WriteU64(b, 24, good.size() - 2);
             bf::Reseal(b);
             return b;
         },
         "outside the file"},
        {"toc overflow",
         [&] {
             auto b = good;
             // The size is 2^64 - 11, chosen so that offset plus size wraps around. With an offset
             // of 100 the sum would come out as 89, which looks in range to a check that simply
             // adds the two.
             WriteU64(b, 32, ~0ull - 10);
             bf::Reseal(b);
             return b;
         },
         "outside the file"},
        {"payload outside",
         [&] {
             // The second entry's payload size is the last u64 before its reference count.
             auto b = good;
             // Counted back from the table's end: 16 bytes for two references of 8 bytes each, 4
             // for the reference count, then 8 for the size itself. Adding a reference to the last
             // entry of SmallBundle would move this position.
             const std::size_t sizeAt = tocOffset + tocSize - 4 - 16 - 8;
             WriteU64(b, sizeAt, 1000);
             bf::Reseal(b);
             return b;
         },
         "lies outside the data section"},
        {"bad dependency ref",
         [&] {
             auto b = good;
             // A reference is a 4-byte bundle index followed by a 4-byte entry index, so the last
             // one starts 8 bytes before the end. With one dependency only 0 and 1 are valid, and
             // 5 names nothing.
             b[tocOffset + tocSize - 8] = 5;  // bundle index of the last reference
             bf::Reseal(b);
             return b;
         },
         "unknown dependency"},
    };
    for (const auto& c : cases) {
        std::string error;
        // Cleared per case, so the count below proves that one failure logs exactly one error. The
        // case's label is passed as the image's name and must appear in that message.
        errors.clear();
        auto bundle = engine::AssetBundle::LoadFromMemory(c.make(), &error, c.what);
        EXPECT_EQ(bundle, nullptr) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        ASSERT_EQ(errors.size(), 1u) << c.what;
        EXPECT_NE(errors[0].find(c.what), std::string::npos) << errors[0];
    }
    std::string error;
    EXPECT_EQ(engine::AssetBundle::LoadFromFile(assets_test::Bundle("missing.bytes"), &error), nullptr);
    EXPECT_EQ(error, "cannot open file");
}

TEST_F(AssetTest, BadPayloadFailsOnlyThatAsset) {
    bf::Writer w("test/payload.bytes");
    w.AddEntry("T/ok.txt", "ok", "TextAsset", bf::MakePayload("", {}));
    // Declares 4 by 4 pixels but brings no pixel bytes. It is the first asset loaded in the loop
    // below, which is why errors[0] is its message.
    w.AddEntry("T/bad.png", "bad", "Texture2D", bf::MakePayload(R"({"width":4,"height":4})", {}));
    w.AddEntry("T/json.asset", "json", "SceneData", bf::MakePayload("{not json", {}));
    // Two raw bytes take the place of what MakePayload builds, so the failure comes before any
    // fields can be read.
    w.AddEntry("T/short.asset", "short", "SceneData", bf::Bytes{1, 2});
    w.AddEntry("T/what.asset", "what", "NoSuchType", bf::MakePayload("", {}));
    // Encoded images are never decoded from a bundle file.
    const bf::Bytes png = assets_test::ReadBytes(std::string(KEZ_FIXTURES_DIR) + "/bundles/src/checker.png");
    w.AddEntry("T/enc.png", "enc", "Texture2D", bf::MakePayload(R"({"format":"PNG"})", png));
    auto bundle = engine::AssetBundle::LoadFromMemory(w.Finish());
    ASSERT_TRUE(bundle);
    EXPECT_TRUE(bundle->LoadAsset<engine::TextAsset>("ok"));
    for (const char* name : {"bad", "json", "short", "enc"})
        EXPECT_EQ(bundle->LoadAsset(name, engine::Asset::StaticType()), nullptr) << name;
    // Five loads give null but only four errors are expected: the four names in the loop account
    // for them, and an unknown type adds none.
    EXPECT_EQ(bundle->LoadAsset("what", engine::Asset::StaticType()), nullptr);
    EXPECT_EQ(errors.size(), 4u);
    EXPECT_NE(errors[0].find("texture pixels do not match its size"), std::string::npos) << errors[0];
}

TEST_F(AssetTest, LocalReferenceCycleResolvesToNull) {
    bf::Writer w("test/cycle.bytes");
    // The number in $ref picks a slot in the asset's own reference list, not an entry of the
    // bundle. Both assets use slot 0, which leads a to entry 1 and b to entry 0.
    w.AddEntry("T/a.asset", "a", "DataAsset", bf::MakePayload(R"({"other":{"$ref":0}})", {}), {{0, 1}});
    w.AddEntry("T/b.asset", "b", "DataAsset", bf::MakePayload(R"({"other":{"$ref":0}})", {}), {{0, 0}});
    auto bundle = engine::AssetBundle::LoadFromMemory(w.Finish());
    ASSERT_TRUE(bundle);
    auto a = bundle->LoadAsset("a", engine::Asset::StaticType());
    ASSERT_TRUE(a);
    auto b = a->Reference(nlohmann::json{{"$ref", 0}});
    ASSERT_TRUE(b);
    // Loading a brings in b while a is still unfinished, so the link that would close the loop is
    // null. Code that follows references has to expect this.
    EXPECT_EQ(b->Reference(nlohmann::json{{"$ref", 0}}), nullptr);
}

// A data asset's fields are copied into the asset and walked by its readers:
// fields nested past any real depth fail that asset alone.
TEST_F(AssetTest, DeeplyNestedFieldsFailOnlyThatAsset) {
    // Puts depth arrays inside one object: nested(2) gives {"a": [[]]}. The object counts as a
    // level too, so 400 arrays make 401 levels, below the limit of 512.
    auto nested = [](int depth) {
        return R"({"a": )" + std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']') + "}";
    };
    bf::Writer w("test/deep.bytes");
    w.AddEntry("T/deep.asset", "deep", "DataAsset", bf::MakePayload(nested(100000), {}));
    w.AddEntry("T/template.prefab", "template", "GameObject", bf::MakePayload(nested(100000), {}));
    w.AddEntry("T/fine.asset", "fine", "DataAsset", bf::MakePayload(nested(400), {}));
    auto bundle = engine::AssetBundle::LoadFromMemory(w.Finish());
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->LoadAsset("deep", engine::Asset::StaticType()), nullptr);
    EXPECT_EQ(bundle->LoadAsset("template", engine::Asset::StaticType()), nullptr);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("bad fields JSON: JSON nests deeper than 512 levels"), std::string::npos) << errors[0];
    auto fine = bundle->LoadAsset<engine::DataAsset>("fine");
    ASSERT_TRUE(fine);
    // The expected text has no space after the colon although the input has one, because dump
    // writes compact JSON.
    EXPECT_EQ(fine->fields.dump(), R"({"a":)" + std::string(400, '[') + std::string(400, ']') + "}");
}

// Assets that reference each other in a long chain, within a bundle and back
// and forth between two, load and are released without recursing per link.
TEST_F(AssetTest, LongReferenceChainsLoadAndRelease) {
    constexpr std::uint32_t kLinks = 20000;
    const auto data = [](std::uint32_t i) { return bf::MakePayload(R"({"i":)" + std::to_string(i) + "}", {}); };
    bf::Writer local("test/chain.bytes");
    for (std::uint32_t i = 0; i < kLinks; ++i) {
        std::vector<bf::Reference> refs;
        // The last entry gets no reference, which ends the chain and stops the walk below.
        if (i + 1 < kLinks) refs.push_back({bf::kLocalBundle, i + 1});
        local.AddEntry("T/" + std::to_string(i) + ".asset", "c" + std::to_string(i), "DataAsset", data(i), refs);
    }
    // a0 -> b0 -> a1 -> b1 -> ...
    bf::Writer a("test/a.bytes"), b("test/b.bytes");
    a.AddDependency("test/b.bytes");
    b.AddDependency("test/a.bytes");
    for (std::uint32_t i = 0; i < kLinks / 2; ++i) {
        // Entry i of a holds 2i and points to entry i of b, which holds 2i + 1 and points to entry
        // i + 1 of a. From a3 the walk reads 6, 7, 8, so one counter checks both chains.
        a.AddEntry("A/" + std::to_string(i), "a" + std::to_string(i), "DataAsset", data(2 * i), {{1, i}});
        std::vector<bf::Reference> refs;
        if (i + 1 < kLinks / 2) refs.push_back({1, i + 1});
        b.AddEntry("B/" + std::to_string(i), "b" + std::to_string(i), "DataAsset", data(2 * i + 1), refs);
    }
    // The bundles a and b depend on each other, so whichever is opened first has a dependency that
    // is not open yet. Both are open before any asset is loaded, which is when the references
    // between them are followed.
    auto chain = engine::AssetBundle::LoadFromMemory(local.Finish());
    auto bundleA = engine::AssetBundle::LoadFromMemory(a.Finish());
    auto bundleB = engine::AssetBundle::LoadFromMemory(b.Finish());
    ASSERT_TRUE(chain && bundleA && bundleB);
    for (const char* head : {"c0", "a0"}) {
        SCOPED_TRACE(head);
        auto bundle = std::string(head) == "c0" ? chain : bundleA;
        auto first = bundle->LoadAsset<engine::DataAsset>(head);
        ASSERT_TRUE(first);
        std::uint32_t walked = 0;
        for (auto at = first; at; ++walked) {
            ASSERT_EQ(at->fields["i"], walked);
            at = at->References().empty() ? nullptr : engine::AssetCast<engine::DataAsset>(at->References()[0]);
        }
        EXPECT_EQ(walked, kLinks);
        // Holding the head would keep the whole chain in use. Once it is dropped, the count
        // returned must equal the number of links, so none stays behind and nothing else is
        // released with them.
        first.reset();
        EXPECT_EQ(engine::Resources::UnloadUnusedAssets(), kLinks);
    }
    // Released at once by its last holder, the chain also goes link by link.
    auto again = chain->LoadAsset<engine::DataAsset>("c0");
    ASSERT_TRUE(again);
    chain->Unload(true);
    bundleA->Unload(true);
    bundleB->Unload(true);
    again.reset();
    EXPECT_TRUE(errors.empty());
}

// The peak resident memory of this process, after resetting it (Linux).
long PeakKiB(bool reset) {
    // The temporary stream closes at the end of this statement, so the reset reaches the kernel
    // before the status file is opened.
    if (reset) std::ofstream("/proc/self/clear_refs") << "5";
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Sizes a bundle declares are checked against the bytes it holds before any
// memory is taken for them: a tiny bundle cannot make the reader allocate
// gigabytes. A blank texture takes memory only once pixels are written, and
// may not declare more than a texture may take, so no write exhausts memory.
TEST_F(AssetTest, DeclaredSizesCostNothingUntilTheBytesArePresent) {
    bf::Writer w("test/sizes.bytes");
    const std::uint8_t few[16] = {};
    // At 4 bytes a pixel and 6 faces, 16384 squared needs 6144 MiB, over the 1024 MiB limit. The
    // next entry needs 384 MiB, which is allowed, so it fails on its 16 bytes of pixels instead.
    w.AddEntry("T/huge.cubemap", "huge", "Cubemap", bf::MakePayload(R"({"size":16384})", few));
    w.AddEntry("T/large.cubemap", "large", "Cubemap", bf::MakePayload(R"({"size":4096})", few));
    w.AddEntry("T/blank.cubemap", "blank", "Cubemap", bf::MakePayload(R"({"size":16384})", {}));
    // Half-float pixels take 8 bytes, so this comes to 2048 MiB and is refused. The target below
    // has half the height and 4 bytes a pixel, which is 512 MiB and passes.
    w.AddEntry("T/hdr.rt", "hdr", "RenderTexture",
               bf::MakePayload(R"({"width":16384,"height":16384,"format":"ARGBHalf"})", {}));
    w.AddEntry("T/sky.cubemap", "sky", "Cubemap", bf::MakePayload(R"({"size":4096})", {}));
    w.AddEntry("T/target.rt", "target", "RenderTexture", bf::MakePayload(R"({"width":16384,"height":8192})", {}));
    w.AddEntry("T/small.cubemap", "small", "Cubemap", bf::MakePayload(R"({"size":2})", {}));
    const bf::Bytes image = w.Finish();
    EXPECT_LT(image.size(), 800u);
    auto bundle = engine::AssetBundle::LoadFromMemory(image);
    ASSERT_TRUE(bundle);

    // Measured after the bundle is open, so the difference taken later covers only the asset loads
    // and pixel reads.
    const long before = PeakKiB(true);
    for (const char* name : {"huge", "large", "blank", "hdr"})
        EXPECT_EQ(bundle->LoadAsset(name, engine::Asset::StaticType()), nullptr) << name;
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_NE(errors[0].find("cubemap needs 6144 MiB of pixels, more than the 1024 MiB a texture may take"),
              std::string::npos)
        << errors[0];
    EXPECT_NE(errors[1].find("cubemap pixels do not match its size"), std::string::npos) << errors[1];
    EXPECT_NE(errors[2].find("cubemap needs 6144 MiB"), std::string::npos) << errors[2];
    EXPECT_NE(errors[3].find("render texture needs 2048 MiB"), std::string::npos) << errors[3];
    auto sky = bundle->LoadAsset<engine::Cubemap>("sky");
    auto target = bundle->LoadAsset<engine::RenderTexture>("target");
    ASSERT_TRUE(sky && target);
    EXPECT_EQ(sky->width(), 4096);
    EXPECT_EQ(target->height(), 8192);
    // The last pixel of the last face is the furthest read possible. A blank texture answers with
    // zeros, and the memory check below shows that reading does not allocate its pixels either.
    EXPECT_EQ(engine::Color32(sky->GetPixel(5, 4095, 4095)), engine::Color32(0, 0, 0, 0));
    EXPECT_EQ(engine::Color32(target->GetPixel(100, 100)), engine::Color32(0, 0, 0, 0));
    if (before > 0) {
        // The values are in KiB, so the allowance is 64 MiB. Allocating sky (384 MiB) or target
        // (512 MiB) would go well past it.
        EXPECT_LT(PeakKiB(false) - before, 64 * 1024);
    }

    // Written pixels take their memory and read back.
    auto small = bundle->LoadAsset<engine::Cubemap>("small");
    ASSERT_TRUE(small);
    small->SetPixel(3, 1, 0, engine::Color(engine::Color32(1, 2, 3, 4)));
    EXPECT_EQ(engine::Color32(small->GetPixel(3, 1, 0)), engine::Color32(1, 2, 3, 4));
    EXPECT_EQ(engine::Color32(small->GetPixel(2, 1, 0)), engine::Color32(0, 0, 0, 0));
    // One written pixel brings in storage for the whole cubemap: 2 by 2 pixels, 4 bytes each, 6
    // faces, 96 bytes.
    EXPECT_EQ(small->RawPixels().size(), 2u * 2 * 4 * 6);
}

// Random mutations of a real bundle never crash the reader: each either fails
// to open with a reason or opens and loads what it can.
TEST_F(AssetTest, MutationFuzz) {
    engine::Debug::SetConsoleOutput(false);
    // A bundle with references of every kind, and one of textures.
    for (const char* url : {"ui/atlas/common.bytes", "textures/common.bytes"}) {
        const bf::Bytes original = assets_test::ReadBytes(assets_test::Bundle(url));
        ASSERT_GT(original.size(), 100u);
        // The fixed seed makes a failing round repeatable. Adding or removing a call to rng
        // changes the mutations that follow it.
        std::mt19937 rng(20261227);
        int opened = 0;
        for (int i = 0; i < 1500; ++i) {
            bf::Bytes b = original;
            // One kind of damage is picked per image and applied one to eight times. Repeated bit
            // flips can cancel out, so an image may end up unchanged.
            const int kind = int(rng() % 4);
            const int edits = 1 + int(rng() % 8);
            for (int e = 0; e < edits; ++e) {
                const std::size_t at = rng() % b.size();
                switch (kind) {
                    case 0: b[at] ^= std::uint8_t(1u << (rng() % 8)); break;
                    case 1: b[at] = std::uint8_t(rng()); break;
                    // Keeps at least one byte, since the next edit takes a remainder by the size
                    // and a size of zero would be undefined.
                    case 2: b.resize(std::max<std::size_t>(1, at)); break;
                    default: b.insert(b.begin() + std::ptrdiff_t(at), std::uint8_t(rng())); break;
                }
                if (b.empty()) b.push_back(0);
            }
            // Half of the images get valid checksums so that the table parser
            // and the payload decoders see the damage too.
            if (rng() % 2) bf::Reseal(b);
            std::string error;
            auto bundle = engine::AssetBundle::LoadFromMemory(std::move(b), &error);
            if (!bundle) {
                EXPECT_FALSE(error.empty());
                continue;
            }
            ++opened;
            // The results are ignored on purpose, as a damaged asset may load or give null. Assets
            // are loaded by name and then all together, to take both routes through the damaged
            // data.
            for (const auto& name : bundle->GetAllAssetNames()) bundle->LoadAsset(name, engine::Asset::StaticType());
            bundle->LoadAllAssets(engine::Asset::StaticType());
            bundle->Unload(true);
        }
        // If nearly every mutant were refused at opening, the payload decoders would hardly be
        // tested, so more than 100 of the 1500 must get through.
        EXPECT_GT(opened, 100) << url;
        EXPECT_TRUE(engine::AssetBundle::LoadFromMemory(original)) << url;
        engine::AssetBundle::UnloadAllAssetBundles(true);
    }
    engine::Debug::SetConsoleOutput(true);
}

}  // namespace
