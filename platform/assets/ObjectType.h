#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Describes an engine object class by name and base, so that a request for a
// base type (Texture) matches assets of derived types (Texture2D, RenderTexture).
// Descriptors live for the whole process; compare them by address.
class ObjectType {
public:
    ObjectType(std::string name, const ObjectType* base);
    ObjectType(const ObjectType&) = delete;
    ObjectType& operator=(const ObjectType&) = delete;

    const std::string& Name() const { return name_; }
    const ObjectType* Base() const { return base_; }

    // True when this is `other` or derives from it.
    bool IsA(const ObjectType* other) const;

    // The registered descriptor of a type name, or null.
    static const ObjectType* Find(std::string_view name);
    static std::vector<const ObjectType*> All();

private:
    std::string name_;
    const ObjectType* base_;
};

inline bool IsA(const ObjectType* type, const ObjectType* base) { return type != nullptr && type->IsA(base); }

}  // namespace engine

// Declares and defines the descriptor accessor of an engine object class.
#define KEZ_OBJECT_TYPE_DECL(Class)                  \
public:                                              \
    static const ::engine::ObjectType& StaticType(); \
    const ::engine::ObjectType& GetType() const override { return StaticType(); }

#define KEZ_OBJECT_TYPE_DEF(Class, BaseExpr)                      \
    const ::engine::ObjectType& Class::StaticType() {             \
        static const ::engine::ObjectType type(#Class, BaseExpr); \
        return type;                                              \
    }
