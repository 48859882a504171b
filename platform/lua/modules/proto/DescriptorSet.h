#pragma once
// A serialized FileDescriptorSet read into plain records: the parts of
// descriptor.proto that the protobuf modules build their types from. Unknown
// and unused parts (services, options other than packed and map_entry, source
// info) are skipped.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace engine::luamod::proto {

struct FieldDesc {
    std::string name;
    std::string typeName;
    std::string extendee;
    std::string defaultValue;
    int64_t number = 0;
    int label = 0;  // 1 optional, 2 required, 3 repeated
    int type = 0;   // FieldType
    int oneofIndex = -1;
    bool hasName = false;
    bool hasTypeName = false;
    bool hasExtendee = false;
    bool hasDefault = false;
    bool hasPacked = false;
    bool packed = false;
};

struct EnumValueDesc {
    std::string name;
    int64_t number = 0;
};

struct EnumDesc {
    std::string name;
    std::vector<EnumValueDesc> values;
};

struct MessageDesc {
    std::string name;
    std::vector<FieldDesc> fields;
    std::vector<FieldDesc> extensions;
    std::vector<MessageDesc> nested;
    std::vector<EnumDesc> enums;
    std::vector<std::string> oneofs;
    bool mapEntry = false;
};

struct FileDesc {
    std::string name;
    std::string package;
    std::string syntax;
    std::vector<std::string> dependencies;
    std::vector<MessageDesc> messages;
    std::vector<EnumDesc> enums;
    std::vector<FieldDesc> extensions;
};

// Parses the whole set; on malformed bytes returns false with the byte offset
// where reading stopped.
bool ParseDescriptorSet(const char* data, size_t size, std::vector<FileDesc>& files, size_t& errorOffset);

}  // namespace engine::luamod::proto
