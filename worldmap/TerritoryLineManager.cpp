/*
 * Creates territory line objects under the territory root, keeps a list of them, and applies
 * removal, visibility and update permission through that list. A line joins the list only after
 * its component has been found and initialised. Failures to create one are logged and thrown,
 * whereas clearing an unknown or null line does nothing.
 */
#include "worldmap/TerritoryLineManager.h"

#include <algorithm>
#include <stdexcept>

#include "core/KEZLog.h"
#include "platform/scene/Transform.h"
#include "resources/ResCache.h"
#include "worldmap/LodTerritoryLine.h"
#include "worldmap/TerritoryManager.h"

namespace kez {

namespace {

std::unique_ptr<TerritoryLineManager>& Slot() {
    static std::unique_ptr<TerritoryLineManager> instance;
    return instance;
}

// Never returns, so callers can use a pointer right after its null check.
[[noreturn]] void Fail(const std::string& what) {
    KEZLog::Error("TerritoryLineManager", "{0}", what);
    throw std::runtime_error("TerritoryLineManager: " + what);
}

}  // namespace

const std::string TerritoryLineManager::linePath = "World/Territory/territory_line";

TerritoryLineManager* TerritoryLineManager::GetInstance() {
    if (!Slot()) Slot() = std::make_unique<TerritoryLineManager>();
    return Slot().get();
}

// Pointers obtained earlier from GetInstance dangle after this; the next GetInstance makes a new
// manager.
void TerritoryLineManager::Reset() { Slot().reset(); }

engine::GameObject* TerritoryLineManager::CreateLine(const std::vector<engine::Vector2>& posArray, engine::Color color,
                                                     float uvStep, float width) {
    engine::Transform* root = TerritoryManager::lineRoot();
    if (root == nullptr) Fail("CreateLine: there is no territory line root (territoryLineRoot is not set)");
    engine::GameObject* line = ResCache::AddGameObject(root->gameObject(), linePath, -1);
    if (line == nullptr) Fail("CreateLine: the line template \"" + linePath + "\" did not load");
    LodTerritoryLine* lod = line->GetComponent<LodTerritoryLine>();
    if (lod == nullptr) {
        // The object is not in the list yet, so ClearAllLine would never reach it; it has to be
        // destroyed before the throw.
        engine::Object::Destroy(line);
        Fail("CreateLine: the line template \"" + linePath + "\" carries no LodTerritoryLine");
    }
    lod->Init(posArray, color, uvStep, width);
    territoryLineList_.emplace_back(line);
    return line;
}

void TerritoryLineManager::ClearLine(engine::GameObject* gameObject) {
    if (gameObject == nullptr) return;
    auto it = std::find(territoryLineList_.begin(), territoryLineList_.end(), gameObject);
    // Objects not in the list are left alone, which also makes a second call for the same line
    // harmless.
    if (it == territoryLineList_.end()) return;
    territoryLineList_.erase(it);
    engine::Object::Destroy(gameObject);
}

void TerritoryLineManager::ClearAllLine() {
    // Entries that test empty are skipped here and vanish with the clear below.
    for (const auto& line : territoryLineList_)
        if (line) engine::Object::Destroy(line.get());
    territoryLineList_.clear();
}

// Reaches only lines listed now; one created later is not told.
void TerritoryLineManager::SetCanUpdate(bool canUpdate) {
    for (const auto& line : territoryLineList_) {
        if (!line) continue;
        if (LodTerritoryLine* lod = line->GetComponent<LodTerritoryLine>()) lod->SetCanUpdate(canUpdate);
    }
}

// Hidden lines stay in the list, so they can be shown again or cleared.
void TerritoryLineManager::SetLineShow(bool isShow) {
    for (const auto& line : territoryLineList_)
        if (line) line->SetActive(isShow);
}

}  // namespace kez
