#pragma once

#include <memory>

#include "platform/assets/Mesh.h"
#include "platform/assets/Sprite.h"
#include "platform/math/Vector2.h"

namespace kez {

// The meshes the sprite sets cut from sprites.
namespace SpriteMeshes {

// Which second texture coordinates a plain sprite mesh gets (only for
// sprites of at most four texture coordinates).
enum class SecondUV { SpriteUV, UnitCorners };

// The sprite's own geometry in the x-y plane: its vertices at z = 0, its
// triangles and texture coordinates.
std::shared_ptr<engine::Mesh> Plain(const engine::Sprite& sprite, SecondUV second);

// Fills `mesh` with the nine-slice quad grid of the sprite in the ground
// plane (y = 0), centred, never smaller than the sprite: each border keeps
// its width on its own side (left at -x, right at +x, bottom at -z, top at
// +z) and the edges and centre stretch. The mesh's storage is reused.
void FillNineSlice(const engine::Sprite& sprite, engine::Vector2 size, engine::Mesh& mesh);
// Whether the sprite has a border to slice by.
inline bool HasBorder(const engine::Sprite& sprite) {
    return sprite.border[0] != 0 || sprite.border[1] != 0 || sprite.border[2] != 0 || sprite.border[3] != 0;
}
// Fills `mesh` with one ground-plane quad of the sprite's size whose texture
// coordinates run to the repeat counts.
void FillTiled(const engine::Sprite& sprite, engine::Vector2 repeat, engine::Mesh& mesh);

// The 18 triangles of the nine-slice grid.
const int (&SliceTriangles())[54];

}  // namespace SpriteMeshes

}  // namespace kez
