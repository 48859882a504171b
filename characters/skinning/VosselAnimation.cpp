/*
 * Builds a skinned animation asset from JSON and refuses it unless its parts fit together.
 * FromPayload reads the fields through small typed readers, which throw with the place of a bad
 * value, and then runs Check, which compares bones, clips, frames and texture size with each
 * other. Either kind of failure is reported through the load context and yields a null asset.
 * Frames can hold their bone matrices as matrix objects or as one flat float array; GetMatrix
 * reads both, and ChangeFormat moves a loaded asset to the flat form.
 */
#include "characters/skinning/VosselAnimation.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "platform/assets/Texture.h"
#include "platform/scene/Transform.h"

namespace kez {

KEZ_OBJECT_TYPE_DEF(VosselAnimation, &engine::Asset::StaticType())

using engine::Matrix4x4;
using nlohmann::json;

namespace {

// Element (r, c) comes from f[4 * c + r], so f[13] lands in row 1, column 3. The caller must
// supply 16 floats, since nothing is checked here.
engine::Matrix4x4 FromColumnOrder(const float* f) {
    Matrix4x4 m;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) m(r, c) = f[4 * c + r];
    return m;
}

// Field readers for the payload: a wrong type or value throws with the
// field's place ("clips[1].fps: ..."), which becomes the asset's error.
[[noreturn]] void Bad(const std::string& where, const std::string& what) {
    throw std::runtime_error(where + ": " + what);
}

// A key that is absent and one that holds null both give a null pointer, so the readers below
// treat them alike and use their fallback.
const json* Find(const json& j, const char* key) {
    auto it = j.find(key);
    return it == j.end() || it->is_null() ? nullptr : &*it;
}

float Float(const json& j, const char* key, const std::string& where, float fallback) {
    const json* v = Find(j, key);
    if (!v) return fallback;
    if (!v->is_number()) Bad(where + "." + key, "not a number");
    // Read as a double and tested before narrowing: 1e39 is a finite double, but converting it to
    // float would be undefined. The limit lies just below the largest float.
    const double d = v->get<double>();
    if (!std::isfinite(d) || std::fabs(d) > 3.4e38) Bad(where + "." + key, "not a finite float");
    return static_cast<float>(d);
}

int Int(const json& j, const char* key, const std::string& where, int fallback) {
    const json* v = Find(j, key);
    if (!v) return fallback;
    if (!v->is_number_integer()) Bad(where + "." + key, "not an integer");
    // Read in 64 bits first, so that 3000000000 reaches the range test with its value intact
    // instead of being cut to 32 bits.
    const auto i = v->get<std::int64_t>();
    if (i < INT32_MIN || i > INT32_MAX) Bad(where + "." + key, "out of the integer range");
    return static_cast<int>(i);
}

bool Bool(const json& j, const char* key, const std::string& where, bool fallback) {
    const json* v = Find(j, key);
    if (!v) return fallback;
    if (!v->is_boolean()) Bad(where + "." + key, "not a boolean");
    return v->get<bool>();
}

std::string Text(const json& j, const char* key, const std::string& where) {
    const json* v = Find(j, key);
    if (!v) return {};
    if (!v->is_string()) Bad(where + "." + key, "not a text");
    return v->get<std::string>();
}

const json& Array(const json& j, const char* key, const std::string& where) {
    // Being static, the empty array outlives the call, so the returned reference stays valid for
    // an absent key. Otherwise the reference points into `j`, which has to outlive its use.
    static const json empty = json::array();
    const json* v = Find(j, key);
    if (!v) return empty;
    if (!v->is_array()) Bad(where + "." + key, "not an array");
    return *v;
}

// One bad element rejects the whole list; skipping it would shift the numbers after it to wrong
// positions. The length is left to the callers.
std::vector<float> Floats(const json& a, const std::string& where) {
    if (!a.is_array()) Bad(where, "not an array of numbers");
    std::vector<float> out;
    out.reserve(a.size());
    for (const json& v : a) {
        if (!v.is_number()) Bad(where, "not an array of numbers");
        const double d = v.get<double>();
        if (!std::isfinite(d) || std::fabs(d) > 3.4e38) Bad(where, "holds a value that is not a finite float");
        out.push_back(static_cast<float>(d));
    }
    return out;
}

Matrix4x4 Matrix(const json& j, const char* key, const std::string& where, const Matrix4x4& fallback) {
    const json* v = Find(j, key);
    if (!v) return fallback;
    const std::vector<float> f = Floats(*v, where + "." + key);
    if (f.size() != 16) Bad(where + "." + key, "a matrix needs 16 numbers");
    return FromColumnOrder(f.data());
}

engine::Vector3 Vector3Of(const json& j, const char* key, const std::string& where) {
    const json* v = Find(j, key);
    if (!v) return {};
    const std::vector<float> f = Floats(*v, where + "." + key);
    if (f.size() != 3) Bad(where + "." + key, "a vector needs 3 numbers");
    return {f[0], f[1], f[2]};
}

// An absent field means no rotation. The four numbers are passed on as stored, without being
// normalized here.
engine::Quaternion QuaternionOf(const json& j, const char* key, const std::string& where) {
    const json* v = Find(j, key);
    if (!v) return engine::Quaternion::identity();
    const std::vector<float> f = Floats(*v, where + "." + key);
    if (f.size() != 4) Bad(where + "." + key, "a quaternion needs 4 numbers (x, y, z, w)");
    return {f[0], f[1], f[2], f[3]};
}

// Takes the mode by name or by number, with Once for an absent field. Other values fall through to
// Bad, which does not return, so the function needs no final return.
VosselWrapMode WrapModeOf(const json& j, const std::string& where) {
    const json* v = Find(j, "wrapMode");
    if (!v) return VosselWrapMode::Once;
    if (v->is_string()) {
        if (*v == "Once") return VosselWrapMode::Once;
        if (*v == "Loop") return VosselWrapMode::Loop;
    } else if (v->is_number_integer()) {
        if (*v == 0) return VosselWrapMode::Once;
        if (*v == 1) return VosselWrapMode::Loop;
    }
    Bad(where + ".wrapMode", "not Once (0) or Loop (1)");
}

// Reads whichever matrix form the frame has, or both. The number of matrices is not tested here,
// because only Check can compare it with the bone count.
VosselFrame ReadFrame(const json& j, const std::string& where) {
    if (!j.is_object()) Bad(where, "not an object");
    VosselFrame f;
    if (const json* m = Find(j, "matrices_float")) f.matrices_float = Floats(*m, where + ".matrices_float");
    const json& ms = Array(j, "matrices", where);
    f.matrices.reserve(ms.size());
    for (std::size_t i = 0; i < ms.size(); ++i) {
        // The path grows with each level, so an error can read "clips[1].frames[4].matrices[2]: a
        // matrix needs 16 numbers".
        const std::string at = where + ".matrices[" + std::to_string(i) + "]";
        const std::vector<float> m = Floats(ms[i], at);
        if (m.size() != 16) Bad(at, "a matrix needs 16 numbers");
        f.matrices.push_back(FromColumnOrder(m.data()));
    }
    f.rootMotionDeltaPositionQ = QuaternionOf(j, "rootMotionDeltaPositionQ", where);
    f.rootMotionDeltaPositionL = Float(j, "rootMotionDeltaPositionL", where, 0);
    f.rootMotionDeltaRotation = QuaternionOf(j, "rootMotionDeltaRotation", where);
    return f;
}

// Absent numbers become 0 here without complaint; Check later refuses a clip whose length or fps
// is still 0, or that has no frames.
std::shared_ptr<VosselClip> ReadClip(const json& j, const std::string& where) {
    if (!j.is_object()) Bad(where, "not an object");
    auto c = std::make_shared<VosselClip>();
    c->name = Text(j, "name", where);
    c->length = Float(j, "length", where, 0);
    c->fps = Int(j, "fps", where, 0);
    c->wrapMode = WrapModeOf(j, where);
    c->pixelSegmentation = Int(j, "pixelSegmentation", where, 0);
    c->rootMotionEnabled = Bool(j, "rootMotionEnabled", where, false);
    c->individualDifferenceEnabled = Bool(j, "individualDifferenceEnabled", where, false);
    const json& frames = Array(j, "frames", where);
    c->frames.reserve(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
        c->frames.push_back(ReadFrame(frames[i], where + ".frames[" + std::to_string(i) + "]"));
    const json& events = Array(j, "events", where);
    for (std::size_t i = 0; i < events.size(); ++i) {
        const std::string at = where + ".events[" + std::to_string(i) + "]";
        if (!events[i].is_object()) Bad(at, "not an object");
        c->events.push_back({Int(events[i], "frameIndex", at, 0), Int(events[i], "eventId", at, 0)});
    }
    return c;
}

VosselBone ReadBone(const json& j, const std::string& where) {
    if (!j.is_object()) Bad(where, "not an object");
    VosselBone b;
    b.name = Text(j, "name", where);
    b.guid = Text(j, "guid", where);
    b.bindpose = Matrix(j, "bindpose", where, Matrix4x4::identity());
    b.animationMatrix = Matrix(j, "animationMatrix", where, Matrix4x4::identity());
    // Parent and child indices are only stored here, since they may point to bones that are not
    // read yet; Check tests them once the list is complete. An absent parent becomes -1, the one
    // value outside the list that Check accepts.
    b.parentBoneIndex = Int(j, "parentBoneIndex", where, -1);
    const json& children = Array(j, "childrenBonesIndices", where);
    for (const json& c : children) {
        if (!c.is_number_integer()) Bad(where + ".childrenBonesIndices", "not an array of integers");
        const auto i = c.get<std::int64_t>();
        if (i < INT32_MIN || i > INT32_MAX) Bad(where + ".childrenBonesIndices", "out of the integer range");
        b.childrenBonesIndices.push_back(static_cast<int>(i));
    }
    b.isExposed = Bool(j, "isExposed", where, false);
    return b;
}

}  // namespace

// Matrix objects win over the flat array. An index that neither form covers gives the identity
// instead of failing, so a wrong index shows up as an unmoved bone and not as an error.
Matrix4x4 VosselFrame::GetMatrix(int index) const {
    if (index >= 0 && static_cast<std::size_t>(index) < matrices.size()) return matrices[std::size_t(index)];
    const std::size_t at = static_cast<std::size_t>(index) * 16;
    // Index 2 starts at float 32 and needs at least 48 floats. For a negative index the cast above
    // wraps around, so the sign is tested before `at` is used.
    if (index < 0 || at + 16 > matrices_float.size()) return Matrix4x4::identity();
    return FromColumnOrder(matrices_float.data() + at);
}

// Call it once the frame's matrices are in place: if GetMatrix finds none for the bone, the
// inverse of the identity is stored.
void VosselFrame::ComputeRootMotionInv(int rootBoneIndex) {
    rootMotionInv_ = GetMatrix(rootBoneIndex).inverse();
    rootMotionInvComputed_ = true;
}

void VosselFrame::Matrix2Array() {
    // A frame that came with floats only must keep them; going on would replace them with an empty
    // array.
    if (matrices.empty()) return;
    std::vector<float> out(matrices.size() * 16);
    // Writes the order that FromColumnOrder reads: row 2, column 3 of matrix 1 goes to 16 + 12 + 2
    // = 30.
    for (std::size_t i = 0; i < matrices.size(); ++i)
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) out[16 * i + std::size_t(4 * c + r)] = matrices[i](r, c);
    matrices_float = std::move(out);
}

// The inverse is computed on the first call and reused after that, so `bindpose` has to be final
// before anyone asks for it.
const Matrix4x4& VosselBone::BindposeInv() const {
    if (!bindposeInvComputed_) {
        bindposeInv_ = bindpose.inverse();
        bindposeInvComputed_ = true;
    }
    return bindposeInv_;
}

void VosselAnimation::ChangeFormat() {
    for (auto& clip : clips) {
        if (!clip) continue;
        for (auto& frame : clip->frames) {
            // The conversion must come before the clearing, as it reads the matrix objects.
            // Running ChangeFormat again changes nothing for frames that hold only floats.
            frame.Matrix2Array();
            frame.ClearMatrices();
        }
    }
}

// Returns the first problem found as text, or an empty string when the asset passes. The bone
// count is tested first because the later index and frame tests depend on it.
std::string VosselAnimation::Check() const {
    const int nb = static_cast<int>(bones.size());
    if (nb == 0) return "the asset has no bones";
    if (bonesChainLength <= 0) return "bonesChainLength must be above 0";
    if (!engine::Texture::ValidSize(textureWidth, textureHeight))
        return "the matrix texture size " + std::to_string(textureWidth) + " x " + std::to_string(textureHeight) +
               " is not a texture size";
    if (rootBoneIndex < 0 || rootBoneIndex >= nb)
        return "rootBoneIndex " + std::to_string(rootBoneIndex) + " is not a bone";
    for (int b = 0; b < nb; ++b) {
        const VosselBone& bone = bones[std::size_t(b)];
        const std::string at = "bones[" + std::to_string(b) + "]";
        // -1 passes as a bone without a parent; a bone may not be its own parent.
        if (bone.parentBoneIndex < -1 || bone.parentBoneIndex >= nb || bone.parentBoneIndex == b)
            return at + ".parentBoneIndex " + std::to_string(bone.parentBoneIndex) + " is not another bone";
        for (int c : bone.childrenBonesIndices)
            if (c < 0 || c >= nb || c == b)
                return at + ".childrenBonesIndices holds " + std::to_string(c) + ", not another bone";
    }
    if (!std::isfinite(sphereRadius) || sphereRadius < 0) return "sphereRadius must be 0 or more";
    // Widened to 64 bits before multiplying, so that the product of the two sizes cannot overflow
    // an int.
    const std::int64_t texels = std::int64_t(textureWidth) * textureHeight;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const std::string at = "clips[" + std::to_string(i) + "]";
        const VosselClip* c = clips[i].get();
        if (!c) return at + " is missing";
        // Written as a negated comparison so that NaN, which is not greater than 0, is refused
        // too.
        if (!(c->length > 0) || !std::isfinite(c->length)) return at + " (" + c->name + ") has no length";
        if (c->fps <= 0) return at + " (" + c->name + ") has no frame rate";
        if (c->frames.empty()) return at + " (" + c->name + ") has no frames";
        if (c->wrapMode != VosselWrapMode::Once && c->wrapMode != VosselWrapMode::Loop)
            return at + " (" + c->name + ") has an unknown wrap mode";
        // Each frame takes `bonesChainLength` texels from `pixelSegmentation` on. With a start of
        // 100, 30 frames and 75 texels per frame the end is 2350: too much for a 64 x 32 texture
        // with 2048 texels, but fine for 64 x 64 with 4096. The end is exclusive, so it may equal
        // the texel count.
        const std::int64_t end = std::int64_t(c->pixelSegmentation) + std::int64_t(c->FrameCount()) * bonesChainLength;
        if (c->pixelSegmentation < 0 || end > texels)
            return at + " (" + c->name + ") lies outside the matrix texture (texels " +
                   std::to_string(c->pixelSegmentation) + " to " + std::to_string(end) + " of " +
                   std::to_string(texels) + ")";
        for (std::size_t f = 0; f < c->frames.size(); ++f) {
            const VosselFrame& frame = c->frames[f];
            // One complete form is enough: with 40 bones a frame needs 640 floats or 40 matrices.
            if (frame.matrices_float.size() != std::size_t(nb) * 16 && frame.matrices.size() != std::size_t(nb))
                return at + ".frames[" + std::to_string(f) + "] holds " + std::to_string(frame.matrices_float.size()) +
                       " floats and " + std::to_string(frame.matrices.size()) + " matrices for " + std::to_string(nb) +
                       " bones (16 floats or one matrix per bone)";
        }
        // Frame indices count from 0, so a clip of 30 frames accepts events at 0 to 29.
        for (const VosselAnimEvent& e : c->events)
            if (e.frameIndex < 0 || e.frameIndex >= c->FrameCount())
                return at + " (" + c->name + ") has an event at frame " + std::to_string(e.frameIndex) + " of " +
                       std::to_string(c->FrameCount());
    }
    return {};
}

std::shared_ptr<VosselAnimation> VosselAnimation::FromPayload(engine::AssetLoadContext& ctx) {
    const json& j = ctx.fields;
    if (!j.is_object()) {
        ctx.Fail("a VosselAnimation needs its fields");
        return nullptr;
    }
    auto a = std::make_shared<VosselAnimation>();
    try {
        const std::string root = "VosselAnimation";
        a->guid = Text(j, "guid", root);
        // An empty or absent name leaves the asset's name untouched.
        if (std::string n = Text(j, "name", root); !n.empty()) a->SetName(std::move(n));
        a->lowQuality = Bool(j, "lowQuality", root, false);
        const json& bones = Array(j, "bones", root);
        for (std::size_t i = 0; i < bones.size(); ++i)
            a->bones.push_back(ReadBone(bones[i], "bones[" + std::to_string(i) + "]"));
        a->bonesChainLength = Int(j, "bonesChainLength", root, 0);
        a->rootBoneIndex = Int(j, "rootBoneIndex", root, 0);
        const json& clips = Array(j, "clips", root);
        for (std::size_t i = 0; i < clips.size(); ++i)
            a->clips.push_back(ReadClip(clips[i], "clips[" + std::to_string(i) + "]"));
        if (const json* b = Find(j, "bounds")) {
            if (!b->is_object()) Bad("bounds", "not an object");
            a->bounds.center = Vector3Of(*b, "center", "bounds");
            a->bounds.extents = Vector3Of(*b, "extents", "bounds");
        }
        a->textureWidth = Int(j, "textureWidth", root, 0);
        a->textureHeight = Int(j, "textureHeight", root, 0);
        if (const json* d = Find(j, "lodDistances")) a->lodDistances = Floats(*d, "lodDistances");
        for (const json& m : Array(j, "lodMeshes", root)) a->lodMeshes.push_back(ctx.RefAs<engine::Mesh>(m));
        // An absent radius becomes 1, unlike the other numbers read here, which fall back to 0.
        a->sphereRadius = Float(j, "sphereRadius", root, 1);
    } catch (const std::exception& e) {
        // A reader's exception ends here and does not reach the asset loader; the half-filled
        // asset is released on return.
        ctx.Fail(e.what());
        return nullptr;
    }
    // Runs after all fields are read, since it tests them against each other.
    if (std::string why = a->Check(); !why.empty()) {
        ctx.Fail(std::move(why));
        return nullptr;
    }
    return a;
}

void VosselAnimation::RegisterAssetType() {
    // The static makes repeated calls register the type only once, so calling this by hand is fine
    // even though the initializer at the end of the file already does it.
    static const bool once = [] {
        engine::AssetTypes::Register(
            StaticType(), [](engine::AssetLoadContext& ctx) -> engine::AssetPtr { return FromPayload(ctx); });
        return true;
    }();
    (void)once;
}

// Frees the bulky data but leaves plain values such as the texture size in place. A clip that is
// still held through a shared pointer elsewhere lives on.
void VosselAnimation::OnUnload() {
    bones.clear();
    clips.clear();
    lodMeshes.clear();
    lodDistances.clear();
}

namespace {
// Registered with the class, so that bundles read it once this file is linked.
const bool registered = [] {
    VosselAnimation::RegisterAssetType();
    return true;
}();
}  // namespace

}  // namespace kez
