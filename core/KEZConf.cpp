/*
 * Turns the text of config.json into the static settings that the KEZConf getters hand out.
 * LoadConfigFile reads the text and gives it to InitConfig, which puts the built-in addresses in
 * place and then runs the keys through helpers chosen by the shape of the value. A missing key
 * means two things: a scalar keeps the value it has, a collection is emptied. The getters return
 * references to the static fields, so a second InitConfig changes what earlier callers still hold.
 */
#include "core/KEZConf.h"

#include <cmath>

#include "core/FileUtils.h"
#include "core/KEZLog.h"
#include "platform/io/BoundedJson.h"

namespace kez {
namespace {

using nlohmann::json;

// Null means the key is absent; a key holding a JSON null gives a valid pointer, so callers can
// tell the two apart. The pointer leads into obj and lasts only as long as obj is unchanged.
const json* Member(const json& obj, const char* key) {
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

// Scalar keys: present and not null replaces, else the value stays.
void Scalar(const json& obj, const char* key, std::string& out) {
    if (const json* v = Member(obj, key); v && !v->is_null()) out = KEZConf::ValueText(*v);
}

void Scalar(const json& obj, const char* key, std::optional<std::string>& out) {
    if (const json* v = Member(obj, key); v && !v->is_null()) out = KEZConf::ValueText(*v);
}

// Set keys: absent gives an empty set, an array a new set, anything else
// keeps the old one.
void Set(const json& obj, const char* key, TextSet& out) {
    const json* v = Member(obj, key);
    if (!v) {
        out = TextSet();
        return;
    }
    if (!v->is_array()) return;
    TextSet next;
    // Entries are compared as text: ["a", 1, "1"] gives the two entries a and 1.
    for (const json& e : *v) next.Add(KEZConf::ValueText(e));
    out = std::move(next);
}

// Follows the rule of Set, but keeps duplicates and gives one output element for each input
// element, so positions match the JSON.
template <typename T, typename Read>
void Array(const json& obj, const char* key, std::vector<T>& out, Read read) {
    const json* v = Member(obj, key);
    if (!v) {
        out.clear();
        return;
    }
    if (!v->is_array()) return;
    std::vector<T> next;
    next.reserve(v->size());
    for (const json& e : *v) next.push_back(read(e));
    out = std::move(next);
}

// A wrong type becomes 0 instead of being dropped, which would shift the elements after it.
float AsFloat(const json& e) { return e.is_number() ? e.get<float>() : 0.0f; }

int AsInt(const json& e) {
    if (e.is_number_integer()) {
        long long v = e.get<long long>();
        return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int>(v);
    }
    if (e.is_number()) {
        double d = e.get<double>();
        if (!std::isfinite(d)) return 0;
        // Casting a double outside the int range is undefined, so the limits are tested first: 3e9
        // gives 2147483647, while 2.9 is cut to 2.
        if (d >= 2147483647.0) return INT32_MAX;
        if (d <= -2147483648.0) return INT32_MIN;
        return static_cast<int>(d);
    }
    return 0;
}

}  // namespace

void TextSet::Add(std::string text) {
    // The index takes a copy and reports whether the text is new; only then may the text be moved
    // into the list. The other order would index a moved-from string.
    if (index_.insert(text).second) items_.push_back(std::move(text));
}

bool TextSet::Contains(std::string_view text) const { return index_.count(std::string(text)) > 0; }

std::string KEZConf::ValueText(const json& v) {
    if (v.is_string()) return v.get<std::string>();
    // Without this case dump() would give the word "null".
    if (v.is_null()) return {};
    return v.dump();
}

void KEZConf::InitConfig(std::string_view text) {
    backDomain_ = std::string(DEFAULT_BACK_DOMAIN);
    resDomain_ = std::string(DEFAULT_RES_DOMAIN);
    uploadDomain_ = std::string(DEFAULT_UPLOAD_DOMAIN);
    // These addresses build on the built-in domains, before the JSON is read: a file that sets
    // only "res_domain" changes ResDomain() but not CdnUrl().
    versionCheckUrl_ = backDomain_ + "api/v1";
    cdnUrl_ = resDomain_ + "res/";
    avatarUrl_ = resDomain_ + "avatars/";
    chatResUrl_ = resDomain_ + "chat/";
    uploadUrl_ = uploadDomain_;

    json parsed = engine::BoundedJson::Parse(text);
    if (parsed.is_discarded() || !parsed.is_object()) {
        // The start-up goes on with the built-in configuration.
        if (text.empty()) KEZLog::Error("KEZConf", "config.json is missing or empty; using the built-in configuration");
        else KEZLog::Error("KEZConf", "config.json is not a JSON object; using the built-in configuration");
        parsed = json::object();
    }
    data_ = std::move(parsed);
    const json& d = data_;

    Scalar(d, "name", name_);
    Set(d, "ab_dirs", abDirs_);
    Set(d, "speical_single_dirs", specialSingleABDirs_);
    Set(d, "cache_abs", cacheABs_);
    Array(d, "preload_abs", preloadABs_, [](const json& e) { return ValueText(e); });
    Array(d, "auto_res_gc_time", autoResGCTime_, AsFloat);
    Array(d, "auto_res_unload_schedule", autoResUnloadSchedule_, AsInt);
    Scalar(d, "back_domain", backDomain_);
    Scalar(d, "res_domain", resDomain_);
    Scalar(d, "upload_domain", uploadDomain_);
    Scalar(d, "vc_url", versionCheckUrl_);
    Scalar(d, "cdn_url", cdnUrl_);
    Scalar(d, "avatar_url", avatarUrl_);
    Scalar(d, "chat_res_url", chatResUrl_);
    Scalar(d, "upload_url", uploadUrl_);
    Set(d, "support_langs", supportLangs_);
    // Same three cases as in Set, with an object in place of the array.
    if (const json* v = Member(d, "special_langs"); !v) {
        specialLangs_.clear();
    } else if (v->is_object()) {
        std::map<std::string, std::string> next;
        for (auto it = v->begin(); it != v->end(); ++it) next[it.key()] = ValueText(it.value());
        specialLangs_ = std::move(next);
    }
    Scalar(d, "version", version_);
}

void KEZConf::LoadConfigFile() { InitConfig(FileUtils::ReadResString("config.json")); }

}  // namespace kez
