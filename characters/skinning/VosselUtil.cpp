/*
 * Builds a half-float texture from raw bytes, converts between normalized clip time and frame
 * index, writes out bone paths and trees, and hashes text. The functions keep no state between
 * calls, so they can run in any order. Bones refer to each other by index into one array, so both
 * skeleton walks check each index before using it and end even when the links loop.
 */
#include "characters/skinning/VosselUtil.h"

#include <algorithm>
#include <cmath>

#include "core/KEZUtils.h"
#include "platform/log/Debug.h"

namespace kez {

std::shared_ptr<engine::Texture2D> VosselUtil::CreateTexture2D(const engine::TextAsset* textureRawData,
                                                               const VosselAnimation* anim) {
    if (!textureRawData || !anim) return nullptr;
    const int w = anim->textureWidth, h = anim->textureHeight;
    if (!engine::Texture::ValidSize(w, h)) {
        engine::Debug::LogError("VosselUtil.CreateTexture2D: " + std::to_string(w) + " x " + std::to_string(h) +
                                " is not a texture size");
        return nullptr;
    }
    const auto bytes = textureRawData->bytes();
    // Four 16-bit channels make 8 bytes a texel, so 64 x 32 needs 16384 bytes; a shorter or longer
    // buffer is refused before a texture is made.
    const std::size_t expected = engine::RawTextureSize(w, h, engine::TextureFormat::RGBAHalf, 1);
    if (bytes.size() != expected) {
        engine::Debug::LogError("VosselUtil.CreateTexture2D: the raw data holds " + std::to_string(bytes.size()) +
                                " bytes, a " + std::to_string(w) + " x " + std::to_string(h) +
                                " half-float texture needs " + std::to_string(expected));
        return nullptr;
    }
    auto texture = std::make_shared<engine::Texture2D>(w, h, engine::TextureFormat::RGBAHalf, false, true);
    texture->filterMode = engine::FilterMode::Bilinear;
    if (!texture->LoadRawTextureData(bytes)) return nullptr;
    // Must follow the load: the second argument gives up the CPU copy, after which no texels can
    // be written.
    texture->Apply(false, true);
    return texture;
}

int VosselUtil::NormalizeTimeToFrameIndex(const VosselClip* clip, float normalizedTime) {
    if (!clip) return 0;
    const float t = std::clamp(normalizedTime, 0.f, 1.f);
    // Two seconds at 30 fps span indices 0 to 59: time 0.5 gives 29.5, cut to 29, and only time 1
    // reaches 59.
    return static_cast<int>(t * (clip->length * static_cast<float>(clip->fps) - 1));
}

float VosselUtil::FrameIndexToNormalizedTime(const VosselClip* clip, int frameIndex) {
    if (!clip) return 0;
    // A partial last frame does not count: 1.5 s at 25 fps is 37.5, so n is 37 and index 18 gives
    // 18 / 36 = 0.5.
    const int n = static_cast<int>(clip->length * static_cast<float>(clip->fps));
    // One frame (or none) has no span to divide.
    if (n <= 1) return 0;
    return static_cast<float>(std::clamp(frameIndex, 0, n - 1)) / static_cast<float>(n - 1);
}

std::optional<std::string> VosselUtil::BoneHierarchyPath(const std::vector<VosselBone>* bones, int boneIndex) {
    if (!bones || boneIndex < 0 || static_cast<std::size_t>(boneIndex) >= bones->size()) return std::nullopt;
    std::vector<const std::string*> names;
    // A parent chain that loops ends after as many steps as there are bones.
    for (int b = boneIndex; b >= 0 && static_cast<std::size_t>(b) < bones->size() && names.size() < bones->size();
         b = (*bones)[std::size_t(b)].parentBoneIndex)
        names.push_back(&(*bones)[std::size_t(b)].name);
    std::string path;
    // The names were gathered from the bone up to its root, so they are joined backwards: hand,
    // arm, root becomes root/arm/hand.
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!path.empty()) path += '/';
        path += **it;
    }
    return path;
}

std::optional<std::string> VosselUtil::BoneHierarchyPath(const VosselAnimation* anim, int boneIndex) {
    if (!anim) return std::nullopt;
    return BoneHierarchyPath(&anim->bones, boneIndex);
}

std::optional<std::string> VosselUtil::BonesHierarchyTree(const VosselAnimation* anim) {
    if (!anim) return std::nullopt;
    const auto& bones = anim->bones;
    std::string out;
    // A root index outside the array gives an empty text, not the nullopt of a missing asset.
    if (anim->rootBoneIndex < 0 || static_cast<std::size_t>(anim->rootBoneIndex) >= bones.size()) return out;
    // Depth first, children in order; each bone is listed once.
    std::vector<bool> listed(bones.size(), false);
    std::vector<std::pair<int, int>> stack{{anim->rootBoneIndex, 0}};
    while (!stack.empty()) {
        const auto [b, depth] = stack.back();
        stack.pop_back();
        // Tested when popped, not when pushed, since a bone named by two parents can be on the
        // stack twice.
        if (listed[std::size_t(b)]) continue;
        listed[std::size_t(b)] = true;
        out.append(std::size_t(depth) * 4, ' ');
        out += bones[std::size_t(b)].name;
        out += '\n';
        const auto& children = bones[std::size_t(b)].childrenBonesIndices;
        // Pushed last to first, so that the first child is popped next and its whole subtree is
        // listed before its siblings.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (*it >= 0 && static_cast<std::size_t>(*it) < bones.size()) stack.emplace_back(*it, depth + 1);
    }
    return out;
}

std::string VosselUtil::MD5(std::string_view input) {
    return KEZUtils::CalcMD5(std::vector<std::uint8_t>(input.begin(), input.end()));
}

}  // namespace kez
