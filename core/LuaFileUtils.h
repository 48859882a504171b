#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/FileUtils.h"
#include "platform/lua/LuaState.h"

namespace kez {

// Binding settings fixed in the build.
struct LuaConst {
    static constexpr bool openLuaSocket = true;     // the host registers the socket preloads
    static constexpr bool openLuaDebugger = false;  // chunk names use the module path
};

// Turns a script name into a file: each search template in order ("?" is the
// name), the data-directory copy of a candidate before the packaged one.
// Main thread only; one instance per script state.
class LuaFileUtils {
public:
    // Created on first use; forgotten by Release().
    static LuaFileUtils* Instance();
    // Dispose() on the instance, then forgets it: the next use starts empty.
    static void Release();

    virtual ~LuaFileUtils() = default;
    // Clears the templates.
    virtual void Dispose();
    // The bytes of the first candidate that resolves; none (with an error
    // line) when no template gives a file.
    virtual std::optional<Bytes> ReadFile(std::string_view name);
    // "\n\tno file '<candidate>'" for every template.
    virtual std::string FindFileError(std::string_view name);

    // False, with nothing changed, when the template is there already.
    bool AddSearchPath(std::string searchPath, bool front = false);
    bool RemoveSearchPath(const std::string& searchPath);
    // The relative path of the first candidate that exists; "" for "".
    std::optional<std::string> FindFile(std::string_view name);
    const std::vector<std::string>& SearchPaths() const { return searchPaths; }

    // The binding layer's file lookup hook (require and the file runner).
    static std::optional<engine::LuaScriptFile> Lookup(const std::string& name, engine::LuaLookupKind kind,
                                                       std::string& notFound);

    // The archive mode of the lookup; never switched on (no bundles of
    // scripts are registered), so loose files are always read.
    bool beZip = false;

protected:
    std::vector<std::string> searchPaths;

private:
    static std::string Candidate(const std::string& searchPath, std::string_view name);
    static std::string_view StripLuaExt(std::string_view name);
    static inline std::unique_ptr<LuaFileUtils> sInstance;
};

}  // namespace kez
