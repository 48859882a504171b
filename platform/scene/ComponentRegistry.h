#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/scene/Component.h"

namespace engine {

// Component types by name, so that objects can be built from data: each
// type registers a creator and, optionally, how it reads its serialized
// fields (a JSON object of field name -> value). Fields absent from the data
// keep the defaults of the type's constructor.
class ComponentRegistry {
public:
    using Creator = std::function<std::unique_ptr<Component>()>;
    using FieldReader = std::function<void(Component& component, const nlohmann::json& fields)>;

    struct Entry {
        std::string name;
        Creator create;
        FieldReader readFields;  // may be empty
    };

    // Replaces an earlier registration of the same name.
    static void Register(std::string name, Creator create, FieldReader readFields = {});
    template <class T>
    static void Register(FieldReader readFields = {}) {
        Register(
            std::string(T::kTypeName), [] { return std::make_unique<T>(); }, std::move(readFields));
    }
    static void Unregister(std::string_view name);
    static const Entry* Find(std::string_view name);
    static bool IsRegistered(std::string_view name) { return Find(name) != nullptr; }
    // A new component of that type with the given fields read into it; null
    // when the name is unknown. A field reader that throws makes it fail with
    // an error in the log.
    static std::unique_ptr<Component> Create(std::string_view name, const nlohmann::json* fields = nullptr);
    static std::vector<std::string> Names();
};

}  // namespace engine
