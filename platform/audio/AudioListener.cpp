/*
 * Keeps the enabled listeners in one shared list, in the order they were enabled, and uses the
 * front one. Disabling or destroying a listener takes it out, so the next oldest moves up without
 * further work.
 */
#include "platform/audio/AudioListener.h"

#include <algorithm>

#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/Transform.h"

namespace engine {
namespace {

const bool registered = [] {
    ComponentRegistry::Register<AudioListener>();
    return true;
}();

std::vector<AudioListener*>& enabledListeners() {
    static std::vector<AudioListener*> list;
    return list;
}

void forget(AudioListener* l) { std::erase(enabledListeners(), l); }

}  // namespace

AudioListener::~AudioListener() { forget(this); }

Vector3 AudioListener::position() const { return transform() ? transform()->position() : Vector3::zero(); }

AudioListener* AudioListener::current() {
    auto& list = enabledListeners();
    return list.empty() ? nullptr : list.front();
}

void AudioListener::OnEnable() {
    // Enabled again without a disable between, it keeps its place.
    if (std::find(enabledListeners().begin(), enabledListeners().end(), this) == enabledListeners().end())
        enabledListeners().push_back(this);
}

void AudioListener::OnDisable() { forget(this); }

}  // namespace engine
