# Compiles the script side of the engine classes (scripting/lua/*.lua) into a
# target: kez::EngineScript("<file name without .lua>") returns the source.
set(KEZ_ENGINE_SCRIPT_DIR ${CMAKE_CURRENT_LIST_DIR})

function(kez_embed_engine_scripts target)
  file(GLOB files CONFIGURE_DEPENDS ${KEZ_ENGINE_SCRIPT_DIR}/*.lua)
  set(out ${CMAKE_BINARY_DIR}/generated/scripting/EngineScripts.cpp)
  set(body "// Generated from scripting/lua at configure time.\n#include \"scripting/EngineScripts.h\"\n\nnamespace kez {\n\nconst char* EngineScript(std::string_view name) {\n")
  foreach(f ${files})
    get_filename_component(n ${f} NAME_WE)
    file(READ ${f} text)
    string(APPEND body "    if (name == \"${n}\") return R\"kez_engine_lua(${text})kez_engine_lua\";\n")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${f})
  endforeach()
  string(APPEND body "    return nullptr;\n}\n\n}  // namespace kez\n")
  file(GENERATE OUTPUT ${out} CONTENT "${body}")
  target_sources(${target} PRIVATE ${out})
endfunction()
