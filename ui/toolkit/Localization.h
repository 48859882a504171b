#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace kez {

// The toolkit's translation table: per language a dictionary from key to
// text, one current language, and listeners told when it changes.
class Localization {
public:
    using Dictionary = std::map<std::string, std::string, std::less<>>;

    // Adds or replaces a language's dictionary; the first one added becomes
    // the current language.
    static void Set(const std::string& language, Dictionary entries);
    // Reads a table of comma-separated values: the first row "KEY" and the
    // language names, each further row a key and its texts ("..." quotes a
    // field with commas, "" a quote). False with the reason on a bad table,
    // which then changes nothing.
    static bool LoadCSV(std::string_view csv, std::string* error = nullptr);

    static const std::string& language();
    // Switches to a known language and tells the listeners; false for an
    // unknown one.
    static bool SetLanguage(std::string_view language);

    // The text of the key in the current language, or the key itself.
    static std::string Get(std::string_view key);
    static bool Exists(std::string_view key);

    // The language-change notice.
    static int AddListener(std::function<void()> onLocalize);
    static void RemoveListener(int id);

    static void Reset();
};

}  // namespace kez
