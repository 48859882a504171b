#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "characters/skinning/VosselAnimation.h"
#include "platform/assets/TextAsset.h"
#include "platform/assets/Texture.h"

namespace kez {

// Helpers for the asset tools; nothing at run time calls them.
class VosselUtil {
public:
    // The matrix texture of an asset from its raw texels: RGBA half floats,
    // no mips, linear, bilinear, no longer readable once uploaded. Null when
    // either is missing or the bytes are not width x height x 8 (logged).
    static std::shared_ptr<engine::Texture2D> CreateTexture2D(const engine::TextAsset* textureRawData,
                                                              const VosselAnimation* anim);

    // The time clamped to 0..1 times (length x fps - 1), truncated; 0 without a clip.
    static int NormalizeTimeToFrameIndex(const VosselClip* clip, float normalizedTime);
    // The index clamped to 0..n - 1 over n - 1, n = length x fps truncated;
    // 0 without a clip and for a clip of at most one frame.
    static float FrameIndexToNormalizedTime(const VosselClip* clip, int frameIndex);

    // Bone names from the root down to the bone, joined with "/"; nothing
    // for a missing array or an index outside it.
    static std::optional<std::string> BoneHierarchyPath(const std::vector<VosselBone>* bones, int boneIndex);
    static std::optional<std::string> BoneHierarchyPath(const VosselAnimation* anim, int boneIndex);
    // The skeleton from the root bone, one name per line, four more spaces
    // per level; nothing for a missing asset.
    static std::optional<std::string> BonesHierarchyTree(const VosselAnimation* anim);

    // MD5 of the text's bytes, 32 lower-case hexadecimal digits.
    static std::string MD5(std::string_view input);
};

}  // namespace kez
