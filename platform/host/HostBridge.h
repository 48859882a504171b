#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace engine {

// A host call that failed inside the host; passed to the caller unchanged.
class HostCallError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The bridge to the host activity: calls of host methods by name with
// positional arguments (int, bool, double, float and string values) and a
// typed result.
//
// The default host is an in-process one: it records every call and answers
// from a behaviour map {method: result}. A result of the form
// {"__error__": "text"} makes the call fail with HostCallError; a method that
// the map does not name answers null (read as the type's empty value).
class HostBridge {
public:
    struct Call {
        std::string method;
        std::vector<nlohmann::json> args;
    };

    // A host implementation other than the default one.
    class Host {
    public:
        virtual ~Host() = default;
        virtual nlohmann::json Invoke(const std::string& method, const std::vector<nlohmann::json>& args) = 0;
    };

    static nlohmann::json Invoke(std::string_view method, const std::vector<nlohmann::json>& args = {});
    static void CallVoid(std::string_view method, const std::vector<nlohmann::json>& args = {});
    static std::string CallString(std::string_view method, const std::vector<nlohmann::json>& args = {});
    static bool CallBool(std::string_view method, const std::vector<nlohmann::json>& args = {});
    static int CallInt(std::string_view method, const std::vector<nlohmann::json>& args = {});
    static long long CallLong(std::string_view method, const std::vector<nlohmann::json>& args = {});
    static double CallDouble(std::string_view method, const std::vector<nlohmann::json>& args = {});
    static std::vector<std::uint8_t> CallBytes(std::string_view method, const std::vector<nlohmann::json>& args = {});

    // Typed reading of a result: strings as they are, numbers and bools as
    // text; bools from bools and nonzero numbers; numbers from numbers and
    // numeric strings; bytes from an array of numbers 0..255 or a string.
    static std::string AsString(const nlohmann::json& v);
    static bool AsBool(const nlohmann::json& v);
    static long long AsLong(const nlohmann::json& v);
    static double AsDouble(const nlohmann::json& v);
    static std::vector<std::uint8_t> AsBytes(const nlohmann::json& v);

    // Default host: the behaviour map and the record of calls.
    static void SetBehaviour(nlohmann::json behaviour);
    static void SetResult(std::string_view method, nlohmann::json result);
    // Reads a behaviour file (a JSON object); false with *error on failure.
    static bool LoadBehaviourFile(const std::string& path, std::string* error = nullptr);
    static std::vector<Call> Calls();
    static std::vector<Call> CallsOf(std::string_view method);
    static void ClearCalls();
    // The calls recorded so far, leaving the record empty (one step, so a
    // call made meanwhile on another thread is in this batch or the next).
    static std::vector<Call> TakeCalls();

    // Replaces the host (nullptr restores the default in-process host).
    static void SetHost(std::shared_ptr<Host> host);
    // Back to the default host with an empty behaviour map and no calls.
    static void Reset();
};

}  // namespace engine
