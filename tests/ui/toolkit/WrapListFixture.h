#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/app/Input.h"
#include "platform/scene/GameObject.h"
#include "tests/ui/toolkit/EventCameraFixture.h"
#include "ui/toolkit/UIScrollView.h"
#include "ui/toolkit/UIWrapContent.h"

namespace kez::testing {

// A scroll view whose panel clips a region around the root's centre, with a
// content node of items that pass their drags to it. The list component
// goes on the content node; its initialiser records every call.
class WrapListTest : public EventCameraTest {
protected:
    struct Call {
        std::string item;
        int wrapIndex;
        int realIndex;
        bool operator==(const Call&) const = default;
    };

    template <class List, class View = UIScrollView>
    List* MakeList(UIScrollView::Movement movement, engine::Vector4 clip, int items, int width, int height) {
        listObject = Child(rootObject, "list");
        listPanel = listObject->AddComponent<UIPanel>();
        listPanel->SetDepth(1);
        listPanel->SetClipping(UIPanel::Clipping::SoftClip);
        listPanel->SetBaseClipRegion(clip);
        view = listObject->AddComponent<View>();
        view->movement = movement;
        view->dragEffect = UIScrollView::DragEffect::None;
        content = Child(listObject, "content");
        for (int i = 0; i < items; ++i)
            Target("item" + std::to_string(i), 0, 0, width, height, 0, content)
                ->gameObject()
                ->AddComponent<UIDragScrollView>();
        List* list = content->AddComponent<List>();
        list->onInitializeItem = Recorder();
        return list;
    }

    UIWrapContent::OnInitializeItem Recorder() {
        return [this](engine::GameObject* go, int wrapIndex, int realIndex) {
            calls.push_back({go->name(), wrapIndex, realIndex});
            lastIndex[go] = realIndex;
        };
    }

    engine::GameObject* Item(int i) const { return content->transform()->GetChild(i)->gameObject(); }
    engine::Vector3 At(int i) const { return content->transform()->GetChild(i)->localPosition(); }

    // A finger down at `from`, moved by each step in a frame of its own, and
    // lifted.
    static void Drag(engine::Vector2 from, const std::vector<engine::Vector2>& steps) {
        engine::Input::BeginTouch(0, from);
        Step();
        for (const engine::Vector2& s : steps) {
            from = from + s;
            engine::Input::MoveTouch(0, from);
            Step();
        }
        engine::Input::EndTouch(0);
        Step();
    }

    engine::GameObject* listObject = nullptr;
    UIPanel* listPanel = nullptr;
    UIScrollView* view = nullptr;
    engine::GameObject* content = nullptr;
    std::vector<Call> calls;
    std::map<engine::GameObject*, int> lastIndex;
};

}  // namespace kez::testing
