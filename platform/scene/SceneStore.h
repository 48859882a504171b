#pragma once

// Internal: scene storage shared by the scene classes and the application.

#include <memory>
#include <string>
#include <vector>

namespace engine {
class GameObject;
namespace detail {

// Scene that receives new objects: the one being built, else the active one.
int CreationSceneHandle();
GameObject* CreateObject(std::string name, int sceneHandle);
void AddRoot(int sceneHandle, GameObject* object);
void RemoveRoot(int sceneHandle, GameObject* object);
std::vector<GameObject*>* RootsOf(int sceneHandle);
// Removes the object from its scene's storage; the caller frees it.
std::unique_ptr<GameObject> TakeObject(GameObject* object);
// Moves the ownership of object and all its descendants to another scene.
void MoveTree(GameObject* object, int sceneHandle);
// Loaded scenes in order, then the DontDestroyOnLoad scene when it exists.
std::vector<int> SearchOrder();
int DontDestroyOnLoadHandle();

}  // namespace detail
}  // namespace engine
