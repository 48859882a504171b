/*
 * Loads a model below the placeholder's object and plays its animation once it arrives. Start and
 * layerChange both lead to initiativeLoad, which returns early while a load is pending or done, so
 * repeated triggers are harmless. Each request carries a number that Loaded compares with
 * `request_` to drop late results. `m_loaded` ties the steps together: it is set when a request
 * goes out and cleared on failure.
 */
#include "characters/placeholders/AsyncVosselModel.h"

#include <utility>

#include "characters/LayerChangeSource.h"
#include "characters/placeholders/PlaceholderSupport.h"
#include "characters/placeholders/TemplateFields.h"
#include "characters/skinning/VosselPlayerMono.h"
#include "platform/scene/LayerMask.h"
#include "resources/ResCache.h"

namespace kez {
// `m_loaded`, `request_` and `models_` keep their defaults, so the copy can load for itself and
// does not give back the other's instances.
AsyncVosselModel::AsyncVosselModel(const AsyncVosselModel& other)
    : engine::Behaviour(other),
      onLoadFinish(other.onLoadFinish),
      Url(other.Url),
      modelName(other.modelName),
      actionName(other.actionName),
      wrapMode(other.wrapMode),
      m_auto_load(other.m_auto_load) {}

void AsyncVosselModel::Start() {
    if (auto* unit = gameObject()->GetComponent<LayerChangeSource>()) {
        engine::Ref<AsyncVosselModel> self(this);
        // The delegate may outlive this component, so it holds a Ref and tests it before the call.
        unit->layerChangeDelegate = [self] {
            if (self) self->layerChange();
        };
    }
    if (m_auto_load) initiativeLoad();
}

void AsyncVosselModel::layerChange() {
    if (m_auto_load) initiativeLoad();
}

void AsyncVosselModel::initiativeLoad() {
    if (Url.empty() || m_loaded) return;
    const int hide = engine::LayerMask::NameToLayer("Hide");
    if (hide >= 0 && gameObject()->layer() == hide) return;
    // Set before the request goes out: if the completion ran inside the call and failed, setting
    // it afterwards would undo the reset in Loaded.
    m_loaded = true;
    for (auto it = models_.rbegin(); it != models_.rend(); ++it)
        if (*it) ResCache::GameObjectDestroy(it->get());
    models_.clear();
    const int request = ++request_;
    engine::Ref<AsyncVosselModel> self(this);
    ResCache::AddGameObjectAsync(gameObject(), Url,
                                 [self, request](bool ok, const std::shared_ptr<engine::Object>& obj, const auto&) {
                                     engine::GameObject* model = ok ? placeholders::AsGameObject(obj) : nullptr;
                                     if (self) self->Loaded(request, model != nullptr, model);
                                 });
}

void AsyncVosselModel::Loaded(int request, bool ok, engine::GameObject* model) {
    // For example, setLoaded(false) and a second initiativeLoad raise `request_` from 1 to 2; the
    // result of request 1 is then destroyed here.
    if (request != request_) {
        // A newer request replaced this one.
        if (model) ResCache::GameObjectDestroy(model);
        return;
    }
    if (!ok) {
        m_loaded = false;  // so that the next layer change tries again
    } else {
        models_.emplace_back(model);
        // A template without a player stays as it came.
        if (auto* mono = model->GetComponent<VosselPlayerMono>()) {
            mono->Init();
            mono->PlayAnimationFroceWrap(actionName, wrapMode, false, 0);
        }
    }
    if (onLoadFinish) {
        // Emptied before the call, so the callback can assign a new delegate or start another load
        // without losing it afterwards.
        UpdateDelegate finish = std::exchange(onLoadFinish, nullptr);
        finish(ok, model);
    }
}

void AsyncVosselModel::ReadFields(engine::Component& component, const nlohmann::json& f) {
    auto& c = dynamic_cast<AsyncVosselModel&>(component);
    if (!f.is_object()) return;
    using namespace template_fields;
    Read(f, "Url", c.Url);
    Read(f, "modelName", c.modelName);
    Read(f, "actionName", c.actionName);
    ReadEnum(f, "wrapMode", c.wrapMode, 0, 1);
    Read(f, "m_auto_load", c.m_auto_load);
}

}  // namespace kez
