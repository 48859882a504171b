#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

namespace kez {

// A set of texts that keeps the order in which entries were added.
class TextSet {
public:
    void Add(std::string text);
    bool Contains(std::string_view text) const;
    const std::vector<std::string>& Items() const { return items_; }
    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }

private:
    std::vector<std::string> items_;
    std::unordered_set<std::string> index_;
};

// The client configuration: built-in defaults overridden by "config.json"
// (the data-directory copy at the bundle root wins over the packaged one).
class KEZConf {
public:
    // Built-in server base addresses.
    static constexpr std::string_view DEFAULT_BACK_DOMAIN = "https://back.kez-client.net/";
    static constexpr std::string_view DEFAULT_RES_DOMAIN = "https://res.kez-client.net/";
    static constexpr std::string_view DEFAULT_UPLOAD_DOMAIN = "https://upload.kez-client.net/";

    // Resets the defaults and applies the JSON text. Text that is empty or
    // not a JSON object leaves the defaults with one error line.
    static void InitConfig(std::string_view text);
    // InitConfig with FileUtils::ReadResString("config.json").
    static void LoadConfigFile();

    static const nlohmann::json& Data() { return data_; }
    static const std::optional<std::string>& Name() { return name_; }
    static const TextSet& ABDirs() { return abDirs_; }
    static const TextSet& SpecialSingleABDirs() { return specialSingleABDirs_; }
    static const TextSet& CacheABs() { return cacheABs_; }
    static const std::vector<std::string>& PreloadABs() { return preloadABs_; }
    static const std::vector<float>& AutoResGCTime() { return autoResGCTime_; }
    static const std::vector<int>& AutoResUnloadSchedule() { return autoResUnloadSchedule_; }
    static const std::string& BackDomain() { return backDomain_; }
    static const std::string& ResDomain() { return resDomain_; }
    static const std::string& UploadDomain() { return uploadDomain_; }
    static const std::string& VersionCheckUrl() { return versionCheckUrl_; }
    static const std::string& CdnUrl() { return cdnUrl_; }
    static const std::string& AvatarUrl() { return avatarUrl_; }
    static const std::string& ChatResUrl() { return chatResUrl_; }
    static const std::string& UploadUrl() { return uploadUrl_; }
    static const TextSet& SupportLangs() { return supportLangs_; }
    static const std::map<std::string, std::string>& SpecialLangs() { return specialLangs_; }
    static const std::optional<std::string>& Version() { return version_; }

    // The text of a JSON value: a string as it is, anything else as JSON.
    static std::string ValueText(const nlohmann::json& v);

private:
    static inline nlohmann::json data_;
    static inline std::optional<std::string> name_;
    static inline TextSet abDirs_, specialSingleABDirs_, cacheABs_;
    static inline std::vector<std::string> preloadABs_;
    static inline std::vector<float> autoResGCTime_;
    static inline std::vector<int> autoResUnloadSchedule_;
    static inline std::string backDomain_, resDomain_, uploadDomain_, versionCheckUrl_, cdnUrl_, avatarUrl_,
        chatResUrl_, uploadUrl_;
    static inline TextSet supportLangs_;
    static inline std::map<std::string, std::string> specialLangs_;
    static inline std::optional<std::string> version_;
};

}  // namespace kez
