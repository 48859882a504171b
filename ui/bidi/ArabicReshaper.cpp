/*
 * Picks joined letter forms in one left-to-right pass, then folds letter groups into ligatures. A
 * kept character becomes a list entry, and adding a letter may still change the form of the entry
 * before it, so the ligature pass has to wait until the list is complete. The output pass then
 * turns the entries into code points. The letter table and the list of enabled ligatures are built
 * on first use and shared by later calls.
 */
#include "ui/bidi/ArabicReshaper.h"

#include <vector>

#include "ui/bidi/ArabicConfig.h"
#include "ui/bidi/UnicodeTables.h"
#include "ui/bidi/Utf8Text.h"

namespace Bidi {

namespace {

using Forms = ArabicReshaper::Forms;

// The letter table over U+0621..U+06D3, where all shaped letters lie, filled
// from the generated forms; tatweel and the joiner map to themselves.
class LetterTable {
public:
    static constexpr char32_t kFirst = 0x0621;
    static constexpr char32_t kLast = 0x06D3;

    LetterTable() {
        for (std::size_t i = 0; i < tables::kArabicLetterCount; ++i) {
            // A row holds five values: the letter, then its isolated, initial, medial and final
            // forms. The letter indexes the arrays unchecked and must lie in kFirst..kLast. A form
            // of 0 is stored as EMPTY_CHAR, which the joining tests read as absent.
            const std::uint32_t* row = tables::kArabicForms + i * 5;
            auto& f = forms_[row[0] - kFirst];
            for (int k = 0; k < 4; ++k) f[k] = row[k + 1] != 0 ? row[k + 1] : ArabicReshaper::EMPTY_CHAR;
            present_[row[0] - kFirst] = true;
        }
        // With all four forms present, tatweel counts as joining on both sides, so letters next to
        // it take connected forms.
        const char32_t t = ArabicReshaper::TATWEEL;
        forms_[t - kFirst] = {t, t, t, t};
        present_[t - kFirst] = true;
    }

    const Forms* Find(char32_t c) const {
        if (c >= kFirst && c <= kLast) return present_[c - kFirst] ? &forms_[c - kFirst] : nullptr;
        return c == ArabicReshaper::ZWJ ? &zwj_ : nullptr;
    }

private:
    std::array<Forms, kLast - kFirst + 1> forms_{};
    std::array<bool, kLast - kFirst + 1> present_{};
    Forms zwj_{ArabicReshaper::ZWJ, ArabicReshaper::ZWJ, ArabicReshaper::ZWJ, ArabicReshaper::ZWJ};
};

const LetterTable& Letters() {
    static const LetterTable table;
    return table;
}

struct Ligature {
    std::string_view name;
    std::u32string_view letters;
    // Isolated, initial, medial, final; 0 where Unicode has no such form.
    std::array<char32_t, 4> forms;
};

constexpr Ligature kLigatures[] = {
    {"ARABIC LIGATURE ALLAH", U"\u0627\u0644\u0644\u0647", {0xFDF2, 0, 0, 0}},
    {"ARABIC LIGATURE LAM WITH ALEF", U"\u0644\u0627", {0xFEFB, 0, 0, 0xFEFC}},
    {"ARABIC LIGATURE LAM WITH ALEF WITH HAMZA ABOVE", U"\u0644\u0623", {0xFEF7, 0, 0, 0xFEF8}},
    {"ARABIC LIGATURE LAM WITH ALEF WITH HAMZA BELOW", U"\u0644\u0625", {0xFEF9, 0, 0, 0xFEFA}},
    {"ARABIC LIGATURE LAM WITH ALEF WITH MADDA ABOVE", U"\u0644\u0622", {0xFEF5, 0, 0, 0xFEF6}},
};

// The enabled ligatures, in table order: the alternatives of the ligature
// pattern, tried in this order at each position.
const std::vector<const Ligature*>& EnabledLigatures() {
    // Built once, so the configuration flags are read at the first call only.
    static const std::vector<const Ligature*> enabled = [] {
        std::vector<const Ligature*> out;
        for (const auto& lig : kLigatures)
            for (const auto& flag : ArabicConfig::LigaturesConf)
                if (flag.name == lig.name && flag.enabled) out.push_back(&lig);
        return out;
    }();
    return enabled;
}

struct Entry {
    char32_t c;
    int form;
    const Forms* forms;  // nullptr for a character outside the letter table
};

bool JoinsBefore(const Forms& f) {
    return f[ArabicReshaper::FINAL] != ArabicReshaper::EMPTY_CHAR ||
           f[ArabicReshaper::MEDIAL] != ArabicReshaper::EMPTY_CHAR;
}
bool JoinsAfter(const Forms& f) {
    return f[ArabicReshaper::INITIAL] != ArabicReshaper::EMPTY_CHAR ||
           f[ArabicReshaper::MEDIAL] != ArabicReshaper::EMPTY_CHAR;
}
bool JoinsBoth(const Forms& f) { return f[ArabicReshaper::MEDIAL] != ArabicReshaper::EMPTY_CHAR; }

// UNSHAPED makes the output pass write the letter itself. The joining and ligature tests compare
// with this constant, not with ISOLATED, so they hold for either setting.
constexpr int kIsolated =
    ArabicConfig::use_unshaped_instead_of_isolated ? ArabicReshaper::UNSHAPED : ArabicReshaper::ISOLATED;

void ApplyLigatures(std::vector<Entry>& list) {
    const auto& ligatures = EnabledLigatures();
    const std::size_t m = list.size();
    std::size_t a = 0;
    while (a < m) {
        // Every enabled ligature begins with alef or lam.
        if (list[a].c != 0x0627 && list[a].c != 0x0644) {
            ++a;
            continue;
        }
        const Ligature* match = nullptr;
        for (const Ligature* lig : ligatures) {
            const std::size_t len = lig->letters.size();
            if (m - a < len) continue;
            std::size_t k = 0;
            while (k < len && list[a + k].c == lig->letters[k]) ++k;
            if (k == len) {
                match = lig;
                break;
            }
        }
        if (!match) {
            ++a;
            continue;
        }
        const std::size_t b = a + match->letters.size() - 1;
        // The outer letters decide the ligature's own form: the first tells whether it joins to
        // what precedes, the last whether it joins to what follows. Lam INITIAL with alef FINAL
        // gives ISOLATED, U+FEFB; lam MEDIAL with alef FINAL gives FINAL, U+FEFC.
        const int fa = list[a].form;
        const int fb = list[b].form;
        const bool endsHere = fb == kIsolated || fb == ArabicReshaper::FINAL;
        int kind;
        if (fa == kIsolated || fa == ArabicReshaper::INITIAL)
            kind = endsHere ? ArabicReshaper::ISOLATED : ArabicReshaper::INITIAL;
        else kind = endsHere ? ArabicReshaper::FINAL : ArabicReshaper::MEDIAL;
        if (const char32_t form = match->forms[kind]; form != 0) {
            list[a] = {form, ArabicReshaper::NOT_SHAPED, nullptr};
            // The tail is blanked rather than erased, so m and the indices stay valid; the output
            // pass skips these entries.
            for (std::size_t j = a + 1; j <= b; ++j)
                list[j] = {ArabicReshaper::EMPTY_CHAR, ArabicReshaper::NOT_SHAPED, nullptr};
        }
        // A match is stepped over even without a replacement: if the alef of the four-letter
        // ligature is FINAL, its form is 0 and the letters stay separate.
        a = b + 1;
    }
}

}  // namespace

const ArabicReshaper::Forms* ArabicReshaper::LETTERS(char32_t c) { return Letters().Find(c); }

bool ArabicReshaper::Connects_with_letter_before(char32_t letter) {
    const Forms* f = LETTERS(letter);
    return f && JoinsBefore(*f);
}
bool ArabicReshaper::Connects_with_letter_after(char32_t letter) {
    const Forms* f = LETTERS(letter);
    return f && JoinsAfter(*f);
}
bool ArabicReshaper::Connects_with_letters_before_and_after(char32_t letter) {
    const Forms* f = LETTERS(letter);
    return f && JoinsBoth(*f);
}

void ArabicReshaper::Reshape(std::u32string_view text, std::u32string& out) {
    // Cleared before `text` is read, so `text` must not view `out`.
    out.clear();
    if (text.empty()) return;
    const LetterTable& letters = Letters();
    // The shaped letter list; kept between calls for its capacity only.
    thread_local std::vector<Entry> list;
    list.clear();
    for (const char32_t c : text) {
        // Marks go before the joining test, so a vowel mark between two letters does not part
        // them.
        if (IsHaraka(c)) continue;
        if constexpr (ArabicConfig::delete_tatweel)
            if (c == TATWEEL) continue;
        if constexpr (!ArabicConfig::support_zwj)
            if (c == ZWJ) continue;
        const Forms* forms = letters.Find(c);
        if (!forms) {
            list.push_back({c, NOT_SHAPED, nullptr});
        } else {
            const Forms* last = list.empty() ? nullptr : list.back().forms;
            // The last test covers a previous letter that is already FINAL: joining onward would
            // make it MEDIAL, so it needs that form.
            if (!last || list.back().form == NOT_SHAPED || !JoinsBefore(*forms) || !JoinsAfter(*last) ||
                (list.back().form == FINAL && !JoinsBoth(*last))) {
                list.push_back({c, kIsolated, forms});
            } else {
                // Three beh in a row develop as ISOLATED, then INITIAL FINAL, then INITIAL MEDIAL
                // FINAL.
                list.back().form = list.back().form == kIsolated ? INITIAL : MEDIAL;
                list.push_back({c, FINAL, forms});
            }
        }
        // A joiner has done its work once the next character is in.
        if (list.size() >= 2 && list[list.size() - 2].c == ZWJ) {
            // The newest entry takes the joiner's place, while the letter before keeps the form
            // the joiner gave it: beh, joiner, space leaves an INITIAL beh and the space.
            list[list.size() - 2] = list.back();
            list.pop_back();
        }
    }
    if (!list.empty() && list.back().c == ZWJ) list.pop_back();
    if constexpr (ArabicConfig::support_ligatures) ApplyLigatures(list);

    out.reserve(list.size());
    for (const Entry& e : list) {
        // A U+0001 in the input is dropped here too, since it equals the blank marker.
        if (e.c == EMPTY_CHAR) continue;
        // Must come before the lookup: NOT_SHAPED entries, ligatures among them, have no forms to
        // read.
        if (e.form == NOT_SHAPED || e.form == UNSHAPED) {
            out.push_back(e.c);
            continue;
        }
        const char32_t shaped = (*e.forms)[static_cast<std::size_t>(e.form)];
        out.push_back(shaped != EMPTY_CHAR ? shaped : e.c);
    }
}

std::string ArabicReshaper::Reshape(std::string_view text) {
    if (text.empty()) return {};
    // Kept between calls for their capacity only.
    thread_local std::u32string decoded, shaped;
    DecodeUtf8(text, decoded);
    Reshape(decoded, shaped);
    std::string out;
    // Arabic letters of the table take two bytes in UTF-8 and their presentation forms three, so
    // 20 bytes may grow to 30.
    out.reserve(text.size() + text.size() / 2);
    AppendUtf8(out, shaped);
    return out;
}

}  // namespace Bidi
