#pragma once

#include <nlohmann/json_fwd.hpp>

#include "platform/scene/Behaviour.h"

namespace kez {

// Small components that map templates carry, so that the scripts can tell
// what a touched object is, and the designers' grid guides (headless: their
// values are kept, nothing is drawn).

// What a clickable map object stands for; written and read by the scripts.
class MapClickHelper : public engine::Behaviour {
public:
    ENGINE_COMPONENT(MapClickHelper)
    int type = 0;
    int playerId = 0;
    int backendId = 0;
    int tableId = 0;
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);
};

// The environment type of a map piece, for the near map ambience.
class AmbMapNearEnvTypeHelper : public engine::Behaviour {
public:
    ENGINE_COMPONENT(AmbMapNearEnvTypeHelper)
    int envType = 0;
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);
};

// A check point of the map and the side of its square of tiles.
class CheckPointConfig : public engine::Behaviour {
public:
    ENGINE_COMPONENT(CheckPointConfig)
    int pointID = 0;
    int pointSize = 5;
    // The editor's validation: the size becomes odd and at least 3.
    void OnValidate();
    static int ValidPointSize(int pointSize);
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);
};

// A block of the map grid of side `tileWidth`, as an editor guide.
class DrawRect : public engine::Behaviour {
public:
    ENGINE_COMPONENT(DrawRect)
    float tileWidth = 180;
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);
};

// The whole map grid as an editor guide.
class DrawTileRect : public engine::Behaviour {
public:
    ENGINE_COMPONENT(DrawTileRect)
};

// Registers the five components by type name with their field readers, so
// that templates and scripts can add them. Done at start-up by this file;
// calling it (again) also makes sure a program links it.
void RegisterMapObjectTags();

}  // namespace kez
