#include "platform/host/HostBridge.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "platform/loop/ResetList.h"

namespace engine {
namespace {

struct State {
    std::mutex lock;
    nlohmann::json behaviour = nlohmann::json::object();
    std::vector<HostBridge::Call> calls;
    std::shared_ptr<HostBridge::Host> host;
};

State& state() {
    static State s;
    return s;
}

bool ParseNumber(const std::string& s, double& out) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    if (b == e) return false;
    if (s[b] == '+') ++b;
    auto r = std::from_chars(s.data() + b, s.data() + e, out);
    return r.ec == std::errc() && r.ptr == s.data() + e;
}

}  // namespace

nlohmann::json HostBridge::Invoke(std::string_view method, const std::vector<nlohmann::json>& args) {
    State& s = state();
    std::shared_ptr<Host> host;
    nlohmann::json result;
    {
        std::lock_guard<std::mutex> g(s.lock);
        host = s.host;
        if (!host) {
            s.calls.push_back({std::string(method), args});
            auto it = s.behaviour.find(std::string(method));
            if (it != s.behaviour.end()) result = *it;
        }
    }
    if (host) return host->Invoke(std::string(method), args);
    if (result.is_object()) {
        auto err = result.find("__error__");
        if (err != result.end()) throw HostCallError(AsString(*err));
    }
    return result;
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
    if (v.is_null()) return {};
    if (v.is_string()) return v.get<std::string>();
    return v.dump();
}

bool HostBridge::AsBool(const nlohmann::json& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
    if (v.is_string()) return v.get<std::string>() == "true" || v.get<std::string>() == "True";
    return false;
}

long long HostBridge::AsLong(const nlohmann::json& v) {
    double d = AsDouble(v);
    if (v.is_number_integer()) return v.get<long long>();
    if (!std::isfinite(d)) return 0;
    if (d >= 9.2e18) return INT64_MAX;
    if (d <= -9.2e18) return INT64_MIN;
    return static_cast<long long>(d);
}

double HostBridge::AsDouble(const nlohmann::json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    double d = 0;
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
        for (const auto& e : v) out.push_back(static_cast<std::uint8_t>(AsLong(e) & 0xff));
    }
    return out;
}

void HostBridge::SetBehaviour(nlohmann::json behaviour) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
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
    nlohmann::json j = nlohmann::json::parse(ss.str(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        if (error) *error = "host behaviour file is not a JSON object: " + path;
        return false;
    }
    SetBehaviour(std::move(j));
    return true;
}

std::vector<HostBridge::Call> HostBridge::Calls() {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.calls;
}

std::vector<HostBridge::Call> HostBridge::CallsOf(std::string_view method) {
    std::vector<Call> out;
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
    taken.swap(s.calls);
    return taken;
}

void HostBridge::SetHost(std::shared_ptr<Host> host) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.host = std::move(host);
}

void HostBridge::Reset() {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.host.reset();
    s.behaviour = nlohmann::json::object();
    s.calls.clear();
}

namespace {

// Back to the in-process host with no behaviour and no record.
const bool kResetRegistered = ResetList::Add("engine.HostBridge", &HostBridge::Reset);

}  // namespace

}  // namespace engine
