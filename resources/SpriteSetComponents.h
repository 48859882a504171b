#pragma once

namespace kez {

// Registers how object templates store the sprite sets and the asynchronous
// sprite binders, so that they come from resource bundles. Idempotent.
bool RegisterSpriteSetComponents();

}  // namespace kez
