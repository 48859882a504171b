#pragma once

#include <string>
#include <string_view>

namespace engine {

// Persistent settings by key: integers, floats and strings. Kept in the
// SQLite file "preferences.sqlite" in the data directory; every write is
// committed at once (write-ahead log), so a crash loses no setting whose
// Set call returned. Reading a key stored with another type gives the
// default. Without a data directory the values live in memory only.
class Preferences {
public:
    static void SetInt(std::string_view key, int value);
    static int GetInt(std::string_view key, int defaultValue = 0);
    static void SetFloat(std::string_view key, float value);
    static float GetFloat(std::string_view key, float defaultValue = 0.0f);
    static void SetString(std::string_view key, std::string_view value);
    static std::string GetString(std::string_view key, std::string_view defaultValue = {});
    static bool HasKey(std::string_view key);
    static void DeleteKey(std::string_view key);
    static void DeleteAll();
    // Writes are already durable; this folds the write-ahead log into the file.
    static void Save();

    static constexpr const char* kFileName = "preferences.sqlite";
    // The file in use ("" when in memory).
    static std::string filePath();
    // Closes the file (it reopens on next use, in the data directory then set).
    static void Close();
};

}  // namespace engine
