/*
 * Keeps the dictionaries, the current language and the listeners in one function-local State that
 * the static methods share. LoadCSV splits a table into one dictionary per language column and
 * hands each to Set, which replaces that language whole. Get and Exists look only in the current
 * language, with no fallback to another one. Listeners are called from SetLanguage alone, so
 * loading or replacing texts does not notify them.
 */
#include "ui/toolkit/Localization.h"

#include <vector>

#include "platform/loop/ResetList.h"

namespace kez {

namespace {

struct State {
    std::map<std::string, Localization::Dictionary, std::less<>> languages;
    std::string current;
    std::map<int, std::function<void()>> listeners;
    int nextId = 1;
};

State& S() {
    static State s;
    return s;
}

// Initialised with the namespace's statics, so Reset gets onto the reset list without a call from
// the table's users.
const bool kResetRegistered = engine::ResetList::Add("Localization", &Localization::Reset);

// One row of comma-separated fields; false when a quote is never closed.
bool SplitRow(std::string_view line, std::vector<std::string>& out) {
    out.clear();
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one, and the extra step skips its second
            // half: "a ""b""" gives a "b".
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                field.push_back('"');
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field.push_back(c);
            }
        } else if (c == '"' && field.empty()) {
            // A quote opens a quoted field only as its first character; in 5" it is kept as text.
            quoted = true;
        } else if (c == ',') {
            out.push_back(std::move(field));
            field.clear();
        } else {
            field.push_back(c);
        }
    }
    // The last field has no comma after it, so it is added here; "a," gives two fields, the second
    // empty.
    out.push_back(std::move(field));
    return !quoted;
}

}  // namespace

// Drops the listeners along with the languages, and ids start again at 1.
void Localization::Reset() { S() = State(); }

void Localization::Set(const std::string& language, Dictionary entries) {
    (void)kResetRegistered;
    S().languages[language] = std::move(entries);
    if (S().current.empty()) S().current = language;
}

bool Localization::LoadCSV(std::string_view csv, std::string* error) {
    const auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    std::vector<std::string> header, row;
    std::vector<Dictionary> dicts;
    int lineNo = 0;
    // Rows are cut at line ends before quotes are looked at, so a quoted field cannot span lines.
    // At the end of the text start becomes size + 1, which ends the loop.
    for (std::size_t start = 0; start <= csv.size();) {
        std::size_t end = csv.find('\n', start);
        if (end == std::string_view::npos) end = csv.size();
        std::string_view line = csv.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        start = end + 1;
        // Blank lines count too, so an error names the line as an editor shows it.
        ++lineNo;
        if (line.empty()) continue;
        if (!SplitRow(line, header.empty() ? header : row))
            return fail("line " + std::to_string(lineNo) + ": a quote is not closed");
        if (dicts.empty()) {
            if (header.size() < 2 || header[0] != "KEY") return fail("the first row must be KEY and the languages");
            dicts.resize(header.size() - 1);
            continue;
        }
        if (row.empty() || row[0].empty()) continue;
        // A short row gives empty texts for the missing languages, surplus fields are ignored, and
        // a repeated key takes its last row.
        for (std::size_t k = 1; k < header.size(); ++k) dicts[k - 1][row[0]] = k < row.size() ? row[k] : std::string();
    }
    if (dicts.empty()) return fail("no header row");
    // Set is reached only once the whole table has parsed, so a bad row leaves the old
    // dictionaries in place.
    for (std::size_t k = 0; k < dicts.size(); ++k) Set(header[k + 1], std::move(dicts[k]));
    return true;
}

const std::string& Localization::language() { return S().current; }

bool Localization::SetLanguage(std::string_view language) {
    auto it = S().languages.find(language);
    if (it == S().languages.end()) return false;
    if (S().current == language) return true;
    S().current = it->first;
    // A listener may add or remove listeners.
    const auto listeners = S().listeners;
    // Runs over the copy: a listener removed during the notice is still called, and one added
    // waits for the next change.
    for (const auto& [id, f] : listeners)
        if (f) f();
    return true;
}

std::string Localization::Get(std::string_view key) {
    auto lang = S().languages.find(S().current);
    if (lang != S().languages.end()) {
        if (auto it = lang->second.find(key); it != lang->second.end()) return it->second;
    }
    return std::string(key);
}

bool Localization::Exists(std::string_view key) {
    auto lang = S().languages.find(S().current);
    return lang != S().languages.end() && lang->second.find(key) != lang->second.end();
}

int Localization::AddListener(std::function<void()> onLocalize) {
    const int id = S().nextId++;
    S().listeners.emplace(id, std::move(onLocalize));
    return id;
}

void Localization::RemoveListener(int id) { S().listeners.erase(id); }

}  // namespace kez
