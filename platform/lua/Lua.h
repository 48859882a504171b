#pragma once

// The Lua binding layer: include this one header.
#include "platform/lua/LuaClass.h"
#include "platform/lua/LuaCore.h"
#include "platform/lua/LuaNative.h"
#include "platform/lua/LuaRef.h"
#include "platform/lua/LuaStack.h"
#include "platform/lua/LuaState.h"
#include "platform/lua/LuaWait.h"
#include "platform/lua/ObjectTranslator.h"
