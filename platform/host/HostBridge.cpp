/*
 * Answers named calls to the host. A Host that is set gets the call directly; otherwise the call
 * is recorded and answered from a JSON map of method names, where an object can ask for an error
 * or for messages to game objects besides its result. Messages wait in a queue that a loop system
 * counts down once a frame before it sends the due ones. One State behind one mutex holds all of
 * this, and the lock is released before a host or a message handler runs, so both may call back
 * in.
 */
#include "platform/host/HostBridge.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "platform/io/BoundedJson.h"
#include "platform/log/Debug.h"
#include "platform/loop/MainThread.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/loop/ResetList.h"
#include "platform/scene/GameObject.h"

namespace engine {
namespace {

struct PendingMessage {
    HostBridge::Message message;
    // Falls by one at each delivery pass; 1 means the next pass.
    long long framesLeft;
};

struct State {
    std::mutex lock;
    nlohmann::json behaviour = nlohmann::json::object();
    std::vector<HostBridge::Call> calls;
    std::shared_ptr<HostBridge::Host> host;
    std::vector<PendingMessage> messages;  // in sending order
};

State& state() {
    static State s;
    return s;
}

// The whole text must be the number, apart from spaces around it: " 12 " and "+3" pass, "12px"
// does not. On false, out may still have been written, so callers must look at the result first.
bool ParseNumber(const std::string& s, double& out) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    if (b == e) return false;
    // from_chars does not accept a plus sign.
    if (s[b] == '+') ++b;
    auto r = std::from_chars(s.data() + b, s.data() + e, out);
    return r.ec == std::errc() && r.ptr == s.data() + e;
}

// One message of an answer's "__messages__"; false with *error when malformed.
bool ReadMessage(const nlohmann::json& entry, HostBridge::Message& out, int& frames, std::string* error) {
    auto fail = [error](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    if (!entry.is_object()) return fail("a message is not an object");
    auto object = entry.find("object");
    auto method = entry.find("method");
    if (object == entry.end() || !object->is_string() || object->get_ref<const std::string&>().empty())
        return fail("a message needs the object's name in \"object\"");
    if (method == entry.end() || !method->is_string() || method->get_ref<const std::string&>().empty())
        return fail("a message needs the handler's name in \"method\"");
    frames = 1;
    if (auto f = entry.find("frames"); f != entry.end()) {
        // Tested as a 64-bit value, so the cast to int below loses nothing. 2.0 is refused too,
        // since JSON reads it as a floating-point number.
        if (!f->is_number_integer() || f->get<long long>() < 1 || f->get<long long>() > INT32_MAX)
            return fail("\"frames\" of a message must be a whole number of at least 1");
        frames = static_cast<int>(f->get<long long>());
    }
    out.object = object->get<std::string>();
    out.method = method->get<std::string>();
    // A text as it stands; any other JSON value as its compact text.
    out.text.clear();
    if (auto t = entry.find("text"); t != entry.end()) out.text = t->is_string() ? t->get<std::string>() : t->dump();
    return true;
}

// Does the same reading as Invoke but drops the outcome, so that a mistake in a file shows at load
// and not at the first call. An answer with "__error__" passes unread, because Invoke throws
// before it gets to the messages.
bool CheckAnswer(const nlohmann::json& answer, std::string* error) {
    if (!answer.is_object()) return true;
    if (auto err = answer.find("__error__"); err != answer.end()) return true;
    auto list = answer.find("__messages__");
    if (list == answer.end()) return true;
    if (!list->is_array()) {
        if (error) *error = "\"__messages__\" must be an array";
        return false;
    }
    HostBridge::Message m;
    int frames = 0;
    for (const auto& entry : *list)
        if (!ReadMessage(entry, m, frames, error)) return false;
    return true;
}

void DeliverDueMessages() {
    State& s = state();
    std::vector<HostBridge::Message> due;
    {
        // Due messages are moved out under the lock and sent without it: a handler may send again,
        // and this mutex cannot be locked twice by one thread. What it sends waits for a later
        // pass.
        std::lock_guard<std::mutex> g(s.lock);
        std::vector<PendingMessage> waiting;
        for (auto& p : s.messages) {
            // A message sent with 2 frames drops to 1 in the first pass and stays, then reaches 0
            // in the second and is due. Both lists keep the sending order.
            if (--p.framesLeft <= 0) due.push_back(std::move(p.message));
            else waiting.push_back(std::move(p));
        }
        s.messages.swap(waiting);
    }
    for (const auto& m : due) {
        // Looked up only now, so an object created after the sending is still found. Without one
        // the message is dropped, not tried again.
        GameObject* target = GameObject::Find(m.object);
        if (!target) {
            Debug::LogWarning("Host message " + m.method + ": no active object named " + m.object);
            continue;
        }
        // The handler receives a std::string inside the any and must cast to that type.
        target->SendMessage(m.method, std::any(m.text));
    }
}

// Delivery runs as a loop system, added on the main thread.
void EnsureDelivery() {
    // The id has no lock of its own, so this must stay on the main thread; SendMessage sees to
    // that.
    static PlayerLoopSystemId id = 0;
    if (id != 0 && PlayerLoop::HasSystem(id)) return;
    id = PlayerLoop::AddSystem(PlayerLoopPhase::PreUpdate, &DeliverDueMessages);
}

}  // namespace

nlohmann::json HostBridge::Invoke(std::string_view method, const std::vector<nlohmann::json>& args) {
    State& s = state();
    std::shared_ptr<Host> host;
    nlohmann::json result;
    {
        std::lock_guard<std::mutex> g(s.lock);
        // The shared pointer keeps the host alive through the call, even if SetHost replaces it
        // meanwhile.
        host = s.host;
        if (!host) {
            // Only calls answered from the map are recorded, with or without an entry for them.
            s.calls.push_back({std::string(method), args});
            auto it = s.behaviour.find(std::string(method));
            if (it != s.behaviour.end()) result = *it;
        }
    }
    if (host) return host->Invoke(std::string(method), args);
    // Plain values and arrays are the answer as they stand; a method without an entry gives null.
    if (!result.is_object()) return result;
    // An error wins over messages: none are queued when the call throws.
    if (auto err = result.find("__error__"); err != result.end()) throw HostCallError(AsString(*err));
    auto list = result.find("__messages__");
    // Only an answer with "__messages__" is unwrapped; another object is returned whole.
    if (list == result.end()) return result;
    // Malformed messages of a map set in code are skipped; files are checked
    // when they are read.
    if (list->is_array()) {
        for (const auto& entry : *list) {
            Message m;
            int frames = 1;
            // SendMessage takes the lock itself, so this loop has to stay outside the locked block
            // above.
            if (ReadMessage(entry, m, frames, nullptr))
                SendMessage(std::move(m.object), std::move(m.method), std::move(m.text), frames);
        }
    }
    auto value = result.find("__result__");
    return value != result.end() ? *value : nlohmann::json();
}

void HostBridge::CallVoid(std::string_view method, const std::vector<nlohmann::json>& args) {
    (void)Invoke(method, args);
}
std::string HostBridge::CallString(std::string_view method, const std::vector<nlohmann::json>& args) {
    return AsString(Invoke(method, args));
}
bool HostBridge::CallBool(std::string_view method, const std::vector<nlohmann::json>& args) {
    return AsBool(Invoke(method, args));
}
int HostBridge::CallInt(std::string_view method, const std::vector<nlohmann::json>& args) {
    long long v = AsLong(Invoke(method, args));
    // Limits instead of wrapping: 3000000000 gives 2147483647.
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int>(v);
}
long long HostBridge::CallLong(std::string_view method, const std::vector<nlohmann::json>& args) {
    return AsLong(Invoke(method, args));
}
double HostBridge::CallDouble(std::string_view method, const std::vector<nlohmann::json>& args) {
    return AsDouble(Invoke(method, args));
}
std::vector<std::uint8_t> HostBridge::CallBytes(std::string_view method, const std::vector<nlohmann::json>& args) {
    return AsBytes(Invoke(method, args));
}

std::string HostBridge::AsString(const nlohmann::json& v) {
    // Null becomes an empty text, not the word "null"; a number such as 42 becomes "42".
    if (v.is_null()) return {};
    if (v.is_string()) return v.get<std::string>();
    return v.dump();
}

bool HostBridge::AsBool(const nlohmann::json& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
    // Only these two spellings count, so the text "1" is false although the number 1 is true.
    if (v.is_string()) return v.get<std::string>() == "true" || v.get<std::string>() == "True";
    return false;
}

long long HostBridge::AsLong(const nlohmann::json& v) {
    double d = AsDouble(v);
    // Whole numbers skip the double, which is exact only up to 2^53.
    if (v.is_number_integer()) return v.get<long long>();
    if (!std::isfinite(d)) return 0;
    // The bounds lie just inside the 64-bit range of about 9.22e18, so the cast below cannot
    // overflow. It cuts toward zero: "2.9" gives 2. NaN and infinity have already given 0.
    if (d >= 9.2e18) return INT64_MAX;
    if (d <= -9.2e18) return INT64_MIN;
    return static_cast<long long>(d);
}

double HostBridge::AsDouble(const nlohmann::json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    double d = 0;
    // A text that is not a number counts as 0, with no error.
    if (v.is_string() && ParseNumber(v.get<std::string>(), d)) return d;
    return 0;
}

std::vector<std::uint8_t> HostBridge::AsBytes(const nlohmann::json& v) {
    std::vector<std::uint8_t> out;
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        out.assign(s.begin(), s.end());
    } else if (v.is_array()) {
        out.reserve(v.size());
        // Keeps the lowest eight bits: 256 becomes 0 and -1 becomes 255.
        for (const auto& e : v) out.push_back(static_cast<std::uint8_t>(AsLong(e) & 0xff));
    }
    return out;
}

void HostBridge::SetBehaviour(nlohmann::json behaviour) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    // Replaces the whole map; anything but an object empties it.
    s.behaviour = behaviour.is_object() ? std::move(behaviour) : nlohmann::json::object();
}

void HostBridge::SetResult(std::string_view method, nlohmann::json result) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.behaviour[std::string(method)] = std::move(result);
}

bool HostBridge::LoadBehaviourFile(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read host behaviour file " + path;
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    std::string reason;
    nlohmann::json j = BoundedJson::Parse(ss.str(), &reason);
    if (j.is_discarded() || !j.is_object()) {
        if (error)
            *error = "host behaviour file is not a JSON object: " + path + (reason.empty() ? "" : " (" + reason + ")");
        return false;
    }
    std::string problem;
    if (!CheckBehaviour(j, &problem)) {
        if (error) *error = problem;
        return false;
    }
    // Reached only after every check, so a refused file leaves the earlier behaviour in place.
    SetBehaviour(std::move(j));
    return true;
}

bool HostBridge::CheckBehaviour(const nlohmann::json& behaviour, std::string* error) {
    if (!behaviour.is_object()) {
        if (error) *error = "the behaviour is not a JSON object";
        return false;
    }
    for (auto it = behaviour.begin(); it != behaviour.end(); ++it) {
        std::string problem;
        if (!CheckAnswer(it.value(), &problem)) {
            // Stops at the first bad method and names it.
            if (error) *error = "method " + it.key() + ": " + problem;
            return false;
        }
    }
    return true;
}

void HostBridge::SendMessage(std::string object, std::string method, std::string text, int frames) {
    State& s = state();
    {
        std::lock_guard<std::mutex> g(s.lock);
        // Counts below 1 are raised to 1, so a message is never delivered inside the call that
        // sends it.
        s.messages.push_back({{std::move(object), std::move(method), std::move(text)}, frames < 1 ? 1 : frames});
    }
    // From another thread the message is queued at once, and only the setting up of the delivery
    // is posted to the main thread.
    if (MainThread::IsMainThread()) EnsureDelivery();
    else MainThread::Post(&EnsureDelivery);
}

std::size_t HostBridge::PendingMessageCount() {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.messages.size();
}

std::vector<HostBridge::Call> HostBridge::Calls() {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.calls;
}

std::vector<HostBridge::Call> HostBridge::CallsOf(std::string_view method) {
    std::vector<Call> out;
    // Works on the copy that Calls returns, so the lock is not held while filtering.
    for (auto& c : Calls())
        if (c.method == method) out.push_back(c);
    return out;
}

void HostBridge::ClearCalls() {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.calls.clear();
}

std::vector<HostBridge::Call> HostBridge::TakeCalls() {
    State& s = state();
    std::vector<Call> taken;
    std::lock_guard<std::mutex> g(s.lock);
    // Reads and clears in one step. With Calls and then ClearCalls, a call recorded between the
    // two would be lost.
    taken.swap(s.calls);
    return taken;
}

void HostBridge::SetHost(std::shared_ptr<Host> host) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    // Null goes back to the map. The old host may be destroyed here under the lock, so its
    // destructor must not call the bridge.
    s.host = std::move(host);
}

void HostBridge::Reset() {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.host.reset();
    s.behaviour = nlohmann::json::object();
    s.calls.clear();
    // Waiting messages are dropped undelivered. The loop system is left alone; the next send
    // checks whether it is still there.
    s.messages.clear();
}

namespace {

// Back to the in-process host with no behaviour and no record.
const bool kResetRegistered = ResetList::Add("engine.HostBridge", &HostBridge::Reset);

}  // namespace

}  // namespace engine
