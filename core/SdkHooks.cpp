/*
 * Holds the single hook table, built with its defaults on first use.
 */
#include "core/SdkHooks.h"

namespace kez {

SdkHooks& SdkHooks::Get() {
    static SdkHooks hooks;
    return hooks;
}

}  // namespace kez
