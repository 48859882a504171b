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
// typed result, and the host's text messages to a named scene object, which
// arrive on the main thread.
//
// The default host is an in-process one: it records every call and answers
// from a behaviour map {method: answer} (the format is in README.md). An
// answer {"__error__": "text"} makes the call fail with HostCallError; an
// answer {"__result__": value, "__messages__": [...]} returns the value and
// sends the messages; any other answer is the result itself. A method that
// the map does not name answers null (read as the type's empty value).
class HostBridge {
public:
    struct Call {
        std::string method;
        std::vector<nlohmann::json> args;
    };

    // A text message from the host to the scene object named `object`, for
    // its message handler `method`.
    struct Message {
        std::string object;
        std::string method;
        std::string text;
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
    // Reads a behaviour file; false with *error (and the map unchanged) when
    // it is not a JSON object or an answer's messages are malformed.
    static bool LoadBehaviourFile(const std::string& path, std::string* error = nullptr);
    // Checks the answers of a behaviour map; false with *error naming the
    // first malformed one.
    static bool CheckBehaviour(const nlohmann::json& behaviour, std::string* error = nullptr);
    static std::vector<Call> Calls();
    static std::vector<Call> CallsOf(std::string_view method);
    static void ClearCalls();
    // The calls recorded so far, leaving the record empty (one step, so a
    // call made meanwhile on another thread is in this batch or the next).
    static std::vector<Call> TakeCalls();

    // The host sends a message (any thread). It is delivered on the main
    // thread, before the behaviours' updates of the frame `frames` frames on
    // (at least 1: never inside the call that caused it), to every component
    // of the active scene object of that name that handles `method`, with
    // the text as a std::string argument. Messages due in one frame arrive
    // in the order they were sent; an object that cannot be found is logged.
    static void SendMessage(std::string object, std::string method, std::string text, int frames = 1);
    // Messages sent and not delivered yet.
    static std::size_t PendingMessageCount();

    // Replaces the host (nullptr restores the default in-process host).
    static void SetHost(std::shared_ptr<Host> host);
    // Back to the default host with an empty behaviour map, no calls and no
    // pending messages.
    static void Reset();
};

}  // namespace engine
