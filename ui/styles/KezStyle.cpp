// The presets as templates store them. A field that is missing or of the
// wrong kind keeps its default.

#include "ui/styles/KezStyle.h"

#include <nlohmann/json.hpp>

#include "platform/scene/ComponentRegistry.h"
#include "ui/TemplateFields.h"

namespace kez {
namespace {

using nlohmann::json;
using namespace template_fields;

// Shared by every preset, so a field added to the base needs its reader only here.
void ReadBase(KezStyleBase& s, const json& f) {
    Read(f, "IsFirst", s.IsFirst);
    Read(f, "Style", s.Style);
}

// Registers T with a reader of its own fields after the base's.
template <class T, class Fields>
void Register(Fields fields) {
    // T cannot be deduced from the argument, so callers name it. The reader is captured by value
    // because the registered function is used after this call has returned.
    engine::ComponentRegistry::Register<T>([fields](engine::Component& c, const json& f) {
        // Anything but an object leaves all defaults in place, the base's included.
        if (!f.is_object()) return;
        // A component of another type would throw std::bad_cast here rather than be filled
        // wrongly.
        auto& s = dynamic_cast<T&>(c);
        ReadBase(s, f);
        fields(s, f);
    });
}

}  // namespace

bool RegisterKezStyles() {
    // The static local makes the first call do the registration and later calls return the stored
    // result. A new preset needs its own entry in this function.
    static const bool registered = [] {
        // Taking the base by reference lets this one reader serve all presets that add no fields.
        const auto none = [](KezStyleBase&, const json&) {};
        Register<KezStyleBase>(none);
        Register<KezStyleLayout>(none);
        Register<KezStyleListAnim>(none);
        Register<KezStyleSpriteColor>(none);
        Register<KezStyleButton>([](KezStyleButton& s, const json& f) {
            // The keys are the names stored in templates. Renaming a member must leave its key
            // alone, or existing templates fall back to the default.
            Read(f, "BtnSize", s.BtnSize);
            Read(f, "FontSizeChange", s.FontSizeChange);
            Read(f, "BaseDepth", s.BaseDepth);
        });
        Register<KezStyleImageGroup>([](KezStyleImageGroup& s, const json& f) {
            Read(f, "Size", s.Size);
            Read(f, "BaseDepth", s.BaseDepth);
        });
        Register<KezStyleInput>([](KezStyleInput& s, const json& f) {
            Read(f, "Size", s.Size);
            Read(f, "CharacterLimit", s.CharacterLimit);
            Read(f, "BaseDepth", s.BaseDepth);
        });
        Register<KezStylePop>([](KezStylePop& s, const json& f) { Read(f, "Size", s.Size); });
        Register<KezStylePopupList>([](KezStylePopupList& s, const json& f) {
            // This size is an integer vector, unlike the button preset's BtnSize under the same
            // key.
            Read(f, "BtnSize", s.BtnSize);
            Read(f, "DropListUnitSize", s.DropListUnitSize);
            Read(f, "DropListLabelSize", s.DropListLabelSize);
            // Several fields of this preset have non-zero defaults, so a template without
            // ItemHeight gets 72, not 0.
            Read(f, "ItemHeight", s.ItemHeight);
            Read(f, "DropListHeight", s.DropListHeight);
            Read(f, "FontSizeChange", s.FontSizeChange);
            Read(f, "BaseDepth", s.BaseDepth);
            Read(f, "DropListWidth", s.DropListWidth);
            Read(f, "DropLabelPadding", s.DropLabelPadding);
            // Enumerations go through ReadEnum with a number that belongs to their type; the text
            // alignments here and in KezStyleText pass the same one.
            ReadEnum(f, "Position", s.Position, 2);
            ReadEnum(f, "DropListAlignment", s.DropListAlignment, 2);
            ReadEnum(f, "TopLabelAlignment", s.TopLabelAlignment, 4);
            ReadEnum(f, "DropListLabelAlignment", s.DropListLabelAlignment, 4);
        });
        Register<KezStyleProgressBar>([](KezStyleProgressBar& s, const json& f) {
            Read(f, "Size", s.Size);
            Read(f, "Step", s.Step);
            Read(f, "BaseDepth", s.BaseDepth);
        });
        Register<KezStyleSlider>([](KezStyleSlider& s, const json& f) {
            Read(f, "Size", s.Size);
            Read(f, "BaseDepth", s.BaseDepth);
        });
        Register<KezStyleText>([](KezStyleText& s, const json& f) {
            Read(f, "TextSize", s.TextSize);
            // This key starts with a lower-case letter, and JSON keys are matched exactly.
            Read(f, "textStr", s.textStr);
            Read(f, "FontSizeChange", s.FontSizeChange);
            Read(f, "FontSpacing", s.FontSpacing);
            ReadEnum(f, "Alignment", s.Alignment, 4);
            ReadEnum(f, "Overflow", s.Overflow, 3);
            Read(f, "OverflowEllipsis", s.OverflowEllipsis);
            Read(f, "KeepComponentWhenRefresh", s.KeepComponentWhenRefresh);
        });
        Register<KezStyleToggle>([](KezStyleToggle& s, const json& f) {
            Read(f, "Size", s.Size);
            Read(f, "FontSizeChange", s.FontSizeChange);
            // A missing value leaves the toggle's starting state false.
            Read(f, "StartingState", s.StartingState);
            Read(f, "BaseDepth", s.BaseDepth);
        });
        return true;
    }();
    return registered;
}

}  // namespace kez
