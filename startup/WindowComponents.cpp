// The framework windows as their templates store them: each window's widget
// fields name objects or components of the same template ({"$node": path,
// "component": type}).

#include "startup/WindowComponents.h"

#include <string>

#include <nlohmann/json.hpp>

#include "platform/assets/ObjectTemplate.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "startup/UIManager.h"
#include "ui/toolkit/ToolkitComponents.h"
#include "ui/toolkit/UIButton.h"
#include "ui/toolkit/UIGrid.h"
#include "ui/toolkit/UILabel.h"
#include "ui/toolkit/UIProgressBar.h"
#include "ui/toolkit/UISprite.h"

namespace kez {

namespace {

using nlohmann::json;

// Fills the framework windows from the JSON fields of their templates. RegisterWindowComponents
// pairs each window type with an optional reader through Register; when the registry runs a
// reader, it hands each field key to Node, which looks the key up and has ObjectTemplate resolve
// the stored reference into the window's member. A key the template leaves out is skipped, so that
// member keeps the value it already had.
template <class T>
void Node(const json& f, const std::string& key, engine::Ref<T>& out) {
    if (auto it = f.find(key); it != f.end()) engine::ObjectTemplate::ResolveObjectReference(*it, out);
}

// A type registered without a reader, such as UISplash, is still known to the registry but takes
// nothing from its fields. Readers are plain function pointers, so a lambda passed here cannot
// capture.
template <class T>
void Register(void (*read)(T&, const json&) = nullptr) {
    engine::ComponentRegistry::Register<T>([read](engine::Component& c, const json& f) {
        // The cast is to a reference, so a component of another type throws std::bad_cast.
        if (read != nullptr && f.is_object()) read(dynamic_cast<T&>(c), f);
    });
}

void ReadKeyValueNotice(UIKeyValueNotice& w, const json& f) {
    Node(f, "LabelTitle", w.LabelTitle);
    Node(f, "LabelTop", w.LabelTop);
    Node(f, "LabelBottom", w.LabelBottom);
    // Template keys count from 1, the arrays from 0: i = 0 reads GoInfo1, LabelK1 and LabelV1 into
    // index 0, i = 3 the keys ending in 4.
    for (int i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i + 1);
        Node(f, "GoInfo" + n, w.GoInfo[i]);
        Node(f, "LabelK" + n, w.LabelK[i]);
        Node(f, "LabelV" + n, w.LabelV[i]);
    }
    Node(f, "BtnLeft", w.BtnLeft);
    Node(f, "BtnRight", w.BtnRight);
}

}  // namespace

bool RegisterWindowComponents() {
    // The initializer of a function-local static runs on the first call only, even when threads
    // call at once; later calls just return the stored true.
    static const bool registered = [] {
        RegisterToolkitComponents();
        Register<UISplash>();
        Register<UIKoInform>();
        Register<UIUpdateAnnounce>();
        Register<UITip>(+[](UITip& w, const json& f) { Node(f, "MessageLabel", w.MessageLabel); });
        Register<UILoading>(+[](UILoading& w, const json& f) {
            Node(f, "VersionLabelContainer", w.VersionLabelContainer);
            Node(f, "VersionLabel", w.VersionLabel);
            Node(f, "ContactButton", w.ContactButton);
            Node(f, "AutoRepairButton", w.AutoRepairButton);
            Node(f, "MessageLabel", w.MessageLabel);
            Node(f, "ProgressLabel", w.ProgressLabel);
            Node(f, "StatusLabel", w.StatusLabel);
            Node(f, "ProgressSlider", w.ProgressSlider);
        });
        Register<UIAlert>(+[](UIAlert& w, const json& f) {
            Node(f, "TitleLabel", w.TitleLabel);
            Node(f, "MessageLabel", w.MessageLabel);
            Node(f, "YesButton", w.YesButton);
            Node(f, "NoButton", w.NoButton);
            Node(f, "ButtonGrid", w.ButtonGrid);
        });
        Register<UIAccountBanned>(+[](UIAccountBanned& w, const json& f) {
            ReadKeyValueNotice(w, f);
            Node(f, "LableDesc", w.LableDesc);
        });
        Register<UIAutoRepairRes>(+[](UIAutoRepairRes& w, const json& f) { ReadKeyValueNotice(w, f); });
        Register<UIAutoRepair>(+[](UIAutoRepair& w, const json& f) {
            Node(f, "TitleLabel", w.TitleLabel);
            Node(f, "MessageLabel", w.MessageLabel);
            Node(f, "Button", w.Button);
        });
        Register<UIPillarbox>(+[](UIPillarbox& w, const json& f) {
            Node(f, "spriteLeft", w.spriteLeft);
            Node(f, "spriteRight", w.spriteRight);
        });
        return true;
    }();
    return registered;
}

}  // namespace kez
