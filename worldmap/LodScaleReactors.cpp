/*
 * Scales map objects with the LOD distance and, for the kinds that hide, moves them between a show
 * layer and the hide layer. LodAutoScale and LodHideAndShow evaluate a curve of their own, while
 * the LodCachedScale family reads what LodScaleManager stored. Each cached reader owns a pooled
 * record, and its dispatch handler targets that record instead of the reader. A record that holds
 * a transform is written directly, in runs; one that does not goes through the reader's
 * OnLodChange. RefreshRecord switches a record between the two paths.
 */
#include "worldmap/LodScaleReactors.h"

#include <cstddef>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "characters/HideRecord.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/LayerMask.h"
#include "worldmap/LodReactorRules.h"
#include "worldmap/LodScaleManager.h"
#include "worldmap/WorldCameraImpl.h"

namespace kez {

namespace {

// For reactors whose template has no fields beyond those of LodBase.
template <class T>
void registerPlain() {
    engine::ComponentRegistry::Register<T>(&LodBase::ReadFields);
}

const bool kRegistered = [] {
    engine::ComponentRegistry::Register<LodAutoScale>(&LodAutoScale::ReadFields);
    engine::ComponentRegistry::Register<LodHideAndShow>(&LodHideAndShow::ReadFields);
    engine::ComponentRegistry::Register<LodModel>(&LodModel::ReadFields);
    registerPlain<LodUnitFade>();
    registerPlain<LodModelFade>();
    registerPlain<LodUnit>();
    registerPlain<Lod3DTree>();
    return true;
}();

engine::Vector3 uniform(float s) { return engine::Vector3(s, s, s); }

// The manager is looked up on each call, so a scene without one gives 1 and leaves objects at unit
// scale.
float cachedValue(LodCachedScale::Source source) {
    using Source = LodCachedScale::Source;
    const LodScaleManager* m = LodReactorRules::ScaleCache();
    if (!m) return 1;
    switch (source) {
        case Source::UnitFade: return m->unitFadeScale();
        case Source::UnitModelFade: return m->unitModelFadeScale();
        case Source::Unit: return m->unitScale();
        case Source::UnitModel: return m->unitModelScale();
        case Source::Tree: return m->treeScale();
        case Source::MapUI: return m->mapUIScale();
        case Source::MapHighSpUI: return m->mapHighSpUIScale();
    }
    return 1;
}

}  // namespace

// ---------------------------------------------------------------- LodAutoScale

LodAutoScale::LodAutoScale()
    : m_show_layer(engine::LayerMask::NameToLayer("Scene")), m_hide_layer(engine::LayerMask::NameToLayer("Hide")) {
    (void)kRegistered;
}

bool LodAutoScale::isHide() const { return HideRecord::IsHeldBy(*gameObject(), *this); }

// While this reactor hides the object, the new layer is just stored, and the hide rule uses it
// when the object comes back. Moving it now would show an object that is scaled to almost nothing.
void LodAutoScale::SetShowLayer(int layer) {
    m_show_layer = layer;
    if (m_is_change_layer && !isHide() && layer != gameObject()->layer()) HideRecord::Show(*gameObject(), *this, layer);
}

// The scale is written even when layers are left alone. With m_is_change_layer set, a curve value
// of 0.005 hides the object and a later 0.02 brings it back.
void LodAutoScale::UpdateLod() {
    _scale = uniform(mScaleCurve.Evaluate(WorldCameraImpl::GetLodDistance()));
    transform()->SetLocalScale(_scale);
    if (!m_is_change_layer) return;
    LodReactorRules::ApplyHideRule(*gameObject(), _scale, *this, m_hide_layer, m_show_layer);
}

void LodAutoScale::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    LodBase::ReadFields(component, fields);
    auto& self = static_cast<LodAutoScale&>(component);
    const LodFields f{fields, "LodAutoScale"};
    f.Curve("mScaleCurve", self.mScaleCurve);
    f.Bool("m_is_change_layer", self.m_is_change_layer);
    f.Int("showLayer", self.m_show_layer);
}

// ---------------------------------------------------------------- LodHideAndShow

LodHideAndShow::LodHideAndShow() : m_hide_layer(engine::LayerMask::NameToLayer("Hide")) {}

void LodHideAndShow::Awake() {
    // The name comes with the template, after the constructor.
    m_show_layer = engine::LayerMask::NameToLayer(m_show_layer_name.empty() ? "Scene" : m_show_layer_name);
    m_hide_layer = engine::LayerMask::NameToLayer("Hide");
}

bool LodHideAndShow::isHide() const { return HideRecord::IsHeldBy(*gameObject(), *this); }

void LodHideAndShow::UpdateLod() {
    const engine::Vector3 scale = uniform(scaleCurve.Evaluate(WorldCameraImpl::GetLodDistance()));
    transform()->SetLocalScale(scale);
    LodReactorRules::ApplyHideRule(*gameObject(), scale, *this, m_hide_layer, m_show_layer, changeChildren);
}

void LodHideAndShow::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    LodBase::ReadFields(component, fields);
    auto& self = static_cast<LodHideAndShow&>(component);
    const LodFields f{fields, "LodHideAndShow"};
    f.Curve("scaleCurve", self.scaleCurve);
    f.Text("m_show_layer_name", self.m_show_layer_name);
    f.Bool("changeChildren", self.changeChildren);
}

// ---------------------------------------------------------------- cached scales

// What a dispatch needs of a reader; its source is in the handler's kind.
struct LodCachedScale::Record {
    // The transform to write while that is all the reader needs (no hook,
    // nothing else to update); null otherwise.
    engine::Transform* direct = nullptr;
    LodCachedScale* reader = nullptr;

    // Works on one record, with the source fixed at compile time. RunStretch is the counterpart
    // for a run of neighbouring entries, and both must apply the same scale.
    template <Source S>
    void Run() {
        if (direct) direct->SetLocalScale(uniform(cachedValue(S)));
        else reader->OnLodChange();
    }
};

namespace {

// Records in chunks that never move, reused once freed, so that records of
// readers made one after another lie side by side. Never destroyed: readers
// may go while the process winds down.
template <class T>
class RecordPool {
public:
    static RecordPool& Instance() {
        static auto* pool = new RecordPool();
        return *pool;
    }
    // Hands out a record in its default state, adding a chunk when none is free. The caller owns
    // it until Give.
    T* Take() {
        if (free_.empty()) {
            chunks_.push_back(std::make_unique<T[]>(kChunk));
            // Pushed from the highest index down, because Take pops from the back: a fresh chunk
            // gives out records 0, 1, 2 and so on, in address order.
            for (std::size_t i = kChunk; i-- > 0;) free_.push_back(&chunks_.back()[i]);
        }
        // The last record freed is reused first. It is reset below, so the former reader's
        // pointers do not carry over.
        T* record = free_.back();
        free_.pop_back();
        *record = T{};
        return record;
    }
    // Give a record back once, and after its handler has left the dispatchers: a pointer listed
    // twice would end up serving two readers.
    void Give(T* record) { free_.push_back(record); }

private:
    static constexpr std::size_t kChunk = 512;
    std::vector<std::unique_ptr<T[]>> chunks_;
    std::vector<T*> free_;
};

}  // namespace

// A reader that hides cannot be scaleOnly, since a direct write would skip the hide rule. The
// record starts without a transform, so the first dispatch takes the full path.
LodCachedScale::LodCachedScale(Source source, bool hides, bool scaleOnly)
    : m_show_layer(engine::LayerMask::NameToLayer("Scene")),
      m_hide_layer(engine::LayerMask::NameToLayer("Hide")),
      source_(source),
      hides_(hides),
      scaleOnly_(scaleOnly && !hides) {
    Init();
}

// The copy takes a record of its own. With a shared one, dispatches would reach a single reader
// and both destructors would give the same record back.
LodCachedScale::LodCachedScale(const LodCachedScale& other)
    : LodBase(other),
      m_show_layer(other.m_show_layer),
      m_hide_layer(other.m_hide_layer),
      source_(other.source_),
      hides_(other.hides_),
      scaleOnly_(other.scaleOnly_) {
    Init();
}

// The handler's kind carries S. Entries of one kind therefore share one cached value, which
// RunStretch relies on.
template <LodCachedScale::Source S>
EventDispatcher::EventHandler LodCachedScale::HandlerOf(Record& record) {
    return EventDispatcher::EventHandler::Stretching<&Record::Run<S>, &RunStretch<S>>(record);
}

// Turns the runtime source into a template argument. A new Source needs a case here and in
// cachedValue; without one here, update_lod would not be bound to the record.
void LodCachedScale::Init() {
    record_ = RecordPool<Record>::Instance().Take();
    record_->reader = this;
    switch (source_) {
        case Source::UnitFade: update_lod = HandlerOf<Source::UnitFade>(*record_); break;
        case Source::UnitModelFade: update_lod = HandlerOf<Source::UnitModelFade>(*record_); break;
        case Source::Unit: update_lod = HandlerOf<Source::Unit>(*record_); break;
        case Source::UnitModel: update_lod = HandlerOf<Source::UnitModel>(*record_); break;
        case Source::Tree: update_lod = HandlerOf<Source::Tree>(*record_); break;
        case Source::MapUI: update_lod = HandlerOf<Source::MapUI>(*record_); break;
        case Source::MapHighSpUI: update_lod = HandlerOf<Source::MapHighSpUI>(*record_); break;
    }
}

LodCachedScale::~LodCachedScale() {
    // Out of every dispatcher before the record can serve another reader.
    EventDispatcher::RemoveEverywhere(update_lod, GetInstanceID());
    RecordPool<Record>::Instance().Give(record_);
}

float LodCachedScale::CachedValue(Source source) { return cachedValue(source); }

// Handles the entries at the front of the list and returns how many it took, at least 1. It needs
// a count of 1 or more, as entries[0] is read at once. With 150 direct entries before a full one,
// it writes blocks of 64, 64 and 22 and returns 150.
template <LodCachedScale::Source S>
std::size_t LodCachedScale::RunStretch(const EventDispatcher::EventHandler* entries, std::size_t count) {
    // The kind is checked before the cast, since an entry of another kind may target something
    // other than a Record. Null thus means either a full update or a foreign entry, and both end
    // the run.
    auto direct = [entries](std::size_t i) {
        return entries[i].SameKind(entries[0]) ? static_cast<const Record*>(entries[i].target())->direct : nullptr;
    };
    if (direct(0) == nullptr) {
        // The full update may run scripts: alone, and nothing of the list is
        // read after it.
        static_cast<const Record*>(entries[0].target())->reader->OnLodChange();
        return 1;
    }
    // Direct writes run no script: the scale manager stays the same until
    // the stretch ends.
    const engine::Vector3 scale = uniform(cachedValue(S));
    // Transforms lie scattered over the heap: a block of them is asked for
    // at once, then written.
    constexpr std::size_t kBlock = 64;
    // Entries written so far. The first entry is known to be direct here, so the result cannot be
    // 0.
    std::size_t n = 0;
    for (;;) {
        engine::Transform* block[kBlock];
        std::size_t m = 0;
        // Both bounds are tested before direct() reads the entry, so nothing past the list is
        // touched. With exactly 128 direct entries the third block stays empty and the loop ends
        // at n = 128.
        for (engine::Transform* t; m < kBlock && n + m < count && (t = direct(n + m)) != nullptr; ++m) {
            t->PrefetchPoseWrite();
            block[m] = t;
        }
        for (std::size_t j = 0; j < m; ++j) block[j]->SetLocalScale(scale);
        n += m;
        if (m < kBlock) break;  // a full update or the end of the list comes next
    }
    return n;
}

bool LodCachedScale::isHide() const { return HideRecord::IsHeldBy(*gameObject(), *this); }

// A transform is stored only if writing the cached value is the reader's whole work. An update
// hook rules that out, because the direct write never calls OnLodChange.
void LodCachedScale::RefreshRecord() {
    record_->direct = scaleOnly_ && !updateDelegate && gameObject() != nullptr ? transform() : nullptr;
}

// Setting a hook must drop the direct pointer at once, or later dispatches would pass the hook by;
// removing it restores the fast path.
void LodCachedScale::UpdateHookChanged() { RefreshRecord(); }

// Scale() is virtual, so a subclass can adjust the cached value on this path. The direct path does
// not ask it.
void LodCachedScale::UpdateLod() {
    const engine::Vector3 scale = uniform(Scale());
    transform()->SetLocalScale(scale);
    if (hides_) LodReactorRules::ApplyHideRule(*gameObject(), scale, *this, m_hide_layer, m_show_layer);
    // After the first full update the object exists, so the record can take its transform and
    // later dispatches can skip the reader. With a hook set it stays null.
    if (scaleOnly_ && !record_->direct) RefreshRecord();
}

// The applied scale is the cached value times rate: 0.5 cached with a rate of 2 gives 1. This is
// why LodModel is not scaleOnly, as a direct write would leave the rate out.
void LodModel::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    LodBase::ReadFields(component, fields);
    LodFields{fields, "LodModel"}.Float("rate", static_cast<LodModel&>(component).rate);
}

}  // namespace kez
