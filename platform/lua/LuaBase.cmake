# The binding layer's base scripts (platform/lua/base/*.lua).
#
# 1. They are compiled into kez_platform_lua, so a state can run them even when
#    its script tree has no copy (LuaState::RunBaseScripts falls back to them).
# 2. Packages that ship them as files (the sample package, sample/CMakeLists.txt)
#    copy KEZ_LUA_BASE_FILES into their build-tree "src/base/".

set(KEZ_LUA_BASE_DIR ${CMAKE_CURRENT_LIST_DIR}/base)
file(GLOB KEZ_LUA_BASE_FILES CONFIGURE_DEPENDS ${KEZ_LUA_BASE_DIR}/*.lua)

function(kez_lua_embed_base_scripts target)
  set(out ${CMAKE_BINARY_DIR}/generated/platform/lua/LuaBaseScripts.cpp)
  set(body "// Generated from platform/lua/base at configure time.\n#include \"platform/lua/LuaState.h\"\n\nnamespace engine {\n\nconst std::vector<LuaEmbeddedScript>& LuaEmbeddedBaseScripts() {\n    static const std::vector<LuaEmbeddedScript> scripts = {\n")
  foreach(f ${KEZ_LUA_BASE_FILES})
    get_filename_component(n ${f} NAME_WE)
    file(READ ${f} text)
    string(APPEND body "        {\"${n}\", R\"kezlua_embed(${text})kezlua_embed\"},\n")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${f})
  endforeach()
  string(APPEND body "    };\n    return scripts;\n}\n\n}  // namespace engine\n")
  file(GENERATE OUTPUT ${out} CONTENT "${body}")
  target_sources(${target} PRIVATE ${out})
endfunction()
