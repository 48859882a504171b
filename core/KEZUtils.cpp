/*
 * Computes digests, compares versions, rewrites text and paths, and resolves the game language
 * through static calls that need no object. The text and file helpers build new results from their
 * arguments, while language and address queries read SdkHooks, Preferences and KEZConf. State
 * shared between calls is the language cached in KEZCore::GameLang, the thread pool limits behind
 * their own mutex, the device info slot and the hex table. A language is looked up as the stored
 * choice, then the device language, then the default.
 */
#include "core/KEZUtils.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "core/Format.h"
#include "core/KEZConf.h"
#include "core/KEZCore.h"
#include "core/KEZDef.h"
#include "core/KEZLog.h"
#include "core/SdkHooks.h"
#include "core/ext/StringExt.h"
#include "platform/app/Application.h"
#include "platform/app/Preferences.h"
#include "platform/app/Screen.h"

namespace kez {
namespace {

using Digest = std::array<unsigned char, 16>;

// Owns one OpenSSL context for a single digest: construct, call Update for each block in order,
// then Final once. Copying is deleted because two owners would free the same context.
class Md5 {
public:
    Md5() : ctx_(EVP_MD_CTX_new()) {
        if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr) != 1) throw std::runtime_error("MD5 unavailable");
    }
    ~Md5() { EVP_MD_CTX_free(ctx_); }
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;
    void Update(const void* data, size_t size) {
        // Empty input skips the call, so the possibly null pointer of an empty vector is not
        // passed on; Final then gives the digest of zero bytes.
        if (size && EVP_DigestUpdate(ctx_, data, size) != 1) throw std::runtime_error("MD5 update failed");
    }
    Digest Final() {
        Digest d{};
        unsigned int len = 0;
        if (EVP_DigestFinal_ex(ctx_, d.data(), &len) != 1 || len != d.size()) throw std::runtime_error("MD5 failed");
        return d;
    }

private:
    EVP_MD_CTX* ctx_;
};

// Only regular files are digested: a FIFO, a device such as /dev/zero or a
// directory fails at once instead of blocking or reading without end. The
// open does not block (a FIFO without writer would hold it).
Digest FileDigest(std::string_view path) {
    const std::string p(path);
    // O_CLOEXEC keeps the descriptor from leaking into a program started by exec while the file is
    // being read.
    const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw std::filesystem::filesystem_error("cannot open file for MD5", p,
                                                std::error_code(errno, std::generic_category()));
    }
    // Closes the descriptor on every way out, including the throws below.
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Asks about the open descriptor, not the path, so the file checked is the file read even if
    // the path is replaced in between.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        throw std::filesystem::filesystem_error("not a regular file for MD5", p,
                                                std::make_error_code(std::errc::invalid_argument));
    }
    Md5 md5;
    // Reads up to 65536 bytes at a time, so memory use does not grow with the file.
    std::vector<char> buf(1 << 16);
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n == 0) break;
        if (n < 0) {
            // A signal interrupted the read before any byte arrived; the read is simply repeated.
            if (errno == EINTR) continue;
            // A read error must not pass for the digest of the bytes read so far.
            throw std::filesystem::filesystem_error("cannot read file for MD5", p,
                                                    std::make_error_code(std::errc::io_error));
        }
        md5.Update(buf.data(), static_cast<size_t>(n));
    }
    return md5.Final();
}

// Writes the high half of each byte first: 0xA5 gives digits 10 and 5, so "a5", or "A5" when upper
// is set. Sixteen bytes make 32 characters.
std::string Hex(const Digest& d, bool upper) {
    static const char* lower = "0123456789abcdef";
    static const char* up = "0123456789ABCDEF";
    const char* digits = upper ? up : lower;
    std::string s;
    s.reserve(32);
    for (unsigned char c : d) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// The end of the text counts as a last separator, so there is always at least one part and callers
// may use [0] even for empty input. "a..b" gives "a", "" and "b". The parts are views into s,
// which must outlive them.
std::vector<std::string_view> Split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == sep) {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// Replaces every occurrence left to right, without scanning the result again.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        // from must not be empty: it would match at every position without moving i forward.
        if (s.compare(i, from.size(), from) == 0) {
            out.append(to);
            i += from.size();
        } else {
            out += s[i++];
        }
    }
    return out;
}

std::string Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

std::string Lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Compares by the part before the first '_': "en_au" and "en" both become "en_", which is found in
// "en_us". The added '_' keeps "en" from matching a longer code such as "eng_x".
bool ContainsPrefixOf(std::string_view lang) {
    const std::string prefix = std::string(Split(lang, '_')[0]) + "_";
    for (const std::string& s : KEZConf::SupportLangs().Items())
        if (s.find(prefix) != std::string::npos) return true;
    return false;
}

// Holds the limits as plain numbers and starts no threads itself. Read and write them under lock,
// since a minimum is checked against its maximum and the other way round.
struct ThreadPool {
    std::mutex lock;
    int minWorker, minIo, maxWorker = 32767, maxIo = 1000;
    ThreadPool() {
        int n = static_cast<int>(std::thread::hardware_concurrency());
        // hardware_concurrency may return 0 when the count is unknown; the minimum is then 1.
        minWorker = minIo = n > 0 ? n : 1;
    }
};

ThreadPool& Pool() {
    static ThreadPool p;
    return p;
}

std::optional<std::string>& DeviceInfoSlot() {
    static std::optional<std::string> info;
    return info;
}

}  // namespace

const std::array<std::string, 256>& KEZUtils::hexStringTable() {
    // Built once at first use; initialization of a local static is thread-safe, so worker threads
    // may call this at the same time.
    static const std::array<std::string, 256> table = [] {
        std::array<std::string, 256> t;
        for (int i = 0; i < 256; ++i) t[i] = FormatText("{0:X2}", i);
        return t;
    }();
    return table;
}

std::string KEZUtils::CalcMD5(const std::vector<std::uint8_t>& bytes) {
    Md5 md5;
    md5.Update(bytes.data(), bytes.size());
    return Hex(md5.Final(), false);
}

// A string argument is taken as a path, not as content; pass a byte vector to digest data in
// memory.
std::string KEZUtils::CalcMD5(std::string_view path) { return Hex(FileDigest(path), false); }

std::string KEZUtils::CalcMD5InThread(std::string_view path, std::mutex& lock) {
    // Done before locking, so a long file read does not hold up other threads, and a file error is
    // thrown with the mutex untouched.
    const Digest d = FileDigest(path);
    const auto& table = hexStringTable();
    std::lock_guard<std::mutex> guard(lock);
    std::string s;
    s.reserve(32);
    for (unsigned char c : d) s += table[c];
    return s;
}

int KEZUtils::CompVersion(std::string_view a, std::string_view b) {
    const auto pa = Split(a, '.');
    const auto pb = Split(b, '.');
    // Parts compare as numbers from the left, and the first difference decides: "1.2.10" against
    // "1.2.9" gives 1, since 10 > 9. "1.2" against "1.2.0" gives -1, having fewer parts.
    for (size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
        const int x = StringExt::ToInt32(pa[i], 0);
        const int y = StringExt::ToInt32(pb[i], 0);
        if (x < y) return -1;
        if (x > y) return 1;
    }
    if (pa.size() == pb.size()) return 0;
    return pa.size() > pb.size() ? 1 : -1;
}

std::string KEZUtils::EscapeDataString(std::string_view text) {
    // Escaping works on each character's bytes, so escaping the whole text
    // equals escaping it piece by piece, and no piece can split a character.
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The worst case is three characters for one byte, so the string does not grow again. A space
    // becomes "%20", and the two bytes C3 A9 become "%C3%A9".
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::vector<std::uint8_t> KEZUtils::Str2Byte(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        // one "?" per character outside ASCII
        size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // Skips continuation bytes up to the length the lead byte announces, stopping early at a
        // cut-off character. j starts at i + 1, so even a stray byte moves the loop on. The bytes
        // 61 E2 82 AC give "a?".
        size_t j = i + 1;
        while (j < text.size() && j < i + len && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80) ++j;
        out.push_back('?');
        i = j;
    }
    return out;
}

std::string KEZUtils::FormatAssetPath(std::string_view path) {
    std::string s = ReplaceAll(path, "\\", "/");
    s = ReplaceAll(s, "//", "/");
    s = Trim(s);
    s = ReplaceAll(s, "///", "/");
    s = Trim(s);
    s = ReplaceAll(s, "\\\\", "/");
    return Trim(s);
}

std::int32_t KEZUtils::TimeStamp() {
    const auto now = KEZLog::Clock().now();
    const double secs =
        static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count()) /
        1000.0;
    // With the default rounding mode, 1500 ms is 1.5 and gives 2, and 2500 ms is 2.5 and also
    // gives 2.
    const double rounded = std::nearbyint(secs);
    // Tested while still a double, because converting an out-of-range double to an integer is
    // undefined.
    if (rounded > 2147483647.0 || rounded < -2147483648.0) throw std::overflow_error("TimeStamp past 2038-01-19");
    return static_cast<std::int32_t>(rounded);
}

std::string KEZUtils::GetNowTicks() {
    const auto now = KEZLog::Clock().now();
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
}

std::string KEZUtils::GetDeviceLang() { return SdkHooks::Get().GetDeviceLang(); }

std::string KEZUtils::GetSetLang() {
    const std::string file = FormatText(KEZDef::LangFormat, KEZDef::PkgName());
    std::string stored = SdkHooks::Get().ReadSDCardFile(file);
    // Text from the SD card file wins; the preference is read only when the file yields nothing.
    if (!stored.empty()) return stored;
    return engine::Preferences::GetString(KEZDef::PrefLangKey, "");
}

// Resolves once and caches: later changes to the stored or device language have no effect until
// KEZCore::GameLang is emptied. An alias is replaced first, then an exact match is tried, then the
// first supported entry sharing the prefix. So "en_au" gives "en_us" if that is the first entry
// with "en_"; without a match the default is used.
std::string KEZUtils::GetGameLang() {
    if (!KEZCore::GameLang.empty()) return KEZCore::GameLang;
    std::string candidate = GetSetLang();
    if (candidate.empty()) candidate = GetDeviceLang();
    std::string result = KEZDef::GetDefaultLang();
    if (!candidate.empty()) {
        const auto& aliases = KEZConf::SpecialLangs();
        if (auto it = aliases.find(candidate); it != aliases.end()) candidate = it->second;
        if (KEZConf::SupportLangs().Contains(candidate)) {
            result = candidate;
        } else {
            const std::string prefix = std::string(Split(candidate, '_')[0]) + "_";
            for (const std::string& s : KEZConf::SupportLangs().Items()) {
                if (s.find(prefix) != std::string::npos) {
                    KEZCore::GameLang = s;
                    return s;
                }
            }
        }
    }
    KEZCore::GameLang = result;
    return result;
}

bool KEZUtils::IsSupportLang(std::string_view lang) {
    if (KEZConf::SupportLangs().Contains(lang)) return true;
    return ContainsPrefixOf(lang);
}

bool KEZUtils::IsSupportDeviceLang() {
    const std::string lang = GetDeviceLang();
    // The empty check matters: an empty language would become the prefix "_" and match any
    // supported code with an underscore.
    return !lang.empty() && IsSupportLang(lang);
}

bool KEZUtils::IsArabicLang() {
    const std::string lang = GetGameLang();
    // The length is tested first, so a one-letter code is simply not a match. Case is ignored
    // here, unlike in IsKo.
    return lang.size() >= 2 && Lower(lang.substr(0, 2)) == "ar";
}

bool KEZUtils::IsKo() { return GetGameLang() == "ko_kr"; }

// Returns the code as found, with no alias, support check or caching, so it can differ from
// GetGameLang.
std::string KEZUtils::GetGameLangCode() {
    std::string lang = GetSetLang();
    if (lang.empty()) lang = GetDeviceLang();
    if (lang.empty()) lang = KEZDef::GetDefaultLang();
    return lang;
}

// Ignores the language stored by the user's choice and goes by the device alone.
std::string KEZUtils::GetTransLangCode() {
    std::string lang = GetDeviceLang();
    return lang.empty() ? KEZDef::GetDefaultLang() : lang;
}

std::string KEZUtils::BackDomain() { return KEZConf::BackDomain(); }
std::string KEZUtils::ResDomain() { return KEZConf::ResDomain(); }
std::string KEZUtils::UploadDomain() { return KEZConf::UploadDomain(); }
std::string KEZUtils::VersionCheckUrl() { return KEZConf::VersionCheckUrl(); }
std::string KEZUtils::CdnUrl() { return KEZConf::CdnUrl(); }
std::string KEZUtils::AvatarUrl() { return KEZConf::AvatarUrl(); }
std::string KEZUtils::ChatResUrl() { return KEZConf::ChatResUrl(); }
std::string KEZUtils::UploadUrl() { return KEZConf::UploadUrl(); }

bool KEZUtils::Is32Bit() { return engine::Application::pointerSize() == 4; }
bool KEZUtils::Is64Bit() { return engine::Application::pointerSize() == 8; }

// Takes the screen diagonal in inches: 2048 by 1536 pixels is 2560 across, and at 264 dpi about
// 9.7, so true. 2400 by 1080 at 400 dpi is about 6.6, so false.
bool KEZUtils::IsPad() {
    const double w = engine::Screen::width();
    const double h = engine::Screen::height();
    const double dpi = engine::Screen::dpi();
    // Written as a negation so that a NaN dpi is refused along with zero and negative values.
    if (!(dpi > 0)) return false;
    return std::sqrt(w * w + h * h) / dpi >= 7.0;
}

void KEZUtils::QuitGame() { SdkHooks::Get().QuitGame(); }

std::pair<int, int> KEZUtils::GetThreadPoolMinNum() {
    ThreadPool& p = Pool();
    std::lock_guard<std::mutex> g(p.lock);
    return {p.minWorker, p.minIo};
}

std::pair<int, int> KEZUtils::GetThreadPoolMaxNum() {
    ThreadPool& p = Pool();
    std::lock_guard<std::mutex> g(p.lock);
    return {p.maxWorker, p.maxIo};
}

bool KEZUtils::SetThreadPoolMinNum(int workerThreads, int ioThreads) {
    ThreadPool& p = Pool();
    std::lock_guard<std::mutex> g(p.lock);
    // Both values are checked before either is stored, so a refused call changes nothing: with the
    // initial limits, (8, 2000) fails on 2000 > 1000 and leaves both minimums alone.
    if (workerThreads < 0 || ioThreads < 0 || workerThreads > p.maxWorker || ioThreads > p.maxIo) return false;
    p.minWorker = workerThreads;
    p.minIo = ioThreads;
    return true;
}

bool KEZUtils::SetThreadPoolMaxNum(int workerThreads, int ioThreads) {
    ThreadPool& p = Pool();
    std::lock_guard<std::mutex> g(p.lock);
    const int cpus = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    // A maximum may not drop below the processor count or the current minimum. With 8 processors,
    // (4, 100) is refused. To lower a maximum under its minimum, lower the minimum first.
    if (workerThreads < cpus || ioThreads < cpus || workerThreads < p.minWorker || ioThreads < p.minIo) return false;
    p.maxWorker = workerThreads;
    p.maxIo = ioThreads;
    return true;
}

// Returns a reference to the shared slot, so a later SetDeviceInfo changes what a holder of it
// sees; copy the value to keep it.
const std::optional<std::string>& KEZUtils::DeviceInfo() { return DeviceInfoSlot(); }
void KEZUtils::SetDeviceInfo(std::optional<std::string> info) { DeviceInfoSlot() = std::move(info); }

}  // namespace kez
