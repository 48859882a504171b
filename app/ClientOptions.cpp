/*
 * Turns the argument list into a ClientOptions in a single left-to-right pass. Each option is
 * split into a name and a value, checked against the known names, and stored, with the two numeric
 * ones going through strict parsers first. The first bad argument ends the pass with a message and
 * no options, so a caller never sees a half-filled result.
 */
#include "app/ClientOptions.h"

#include <cmath>
#include <cstdlib>

namespace kez {
namespace {

bool parseCount(const std::string& text, long long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoll stops at the first character it can't use, so "12x" leaves end on 'x' and is refused
    // below. Refusing negatives keeps -1 free to mean "no limit".
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || v < 0) return false;
    out = v;
    return true;
}

bool parseSeconds(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // strtod also reads "inf" and "nan", and turns "1e999" into infinity; the isfinite test
    // refuses all three, while "1e3" passes as 1000.
    if (*end != '\0' || !std::isfinite(v) || v < 0) return false;
    out = v;
    return true;
}

}  // namespace

const char* ClientUsage() {
    return "usage: kez-client [--package DIR] [--data DIR] [--host FILE] [--device FILE] [--frames N] [--seconds S]\n"
           "  --package DIR  application package directory (default: the sample package)\n"
           "  --data DIR     writable data directory (default: a fresh temporary directory)\n"
           "  --host FILE    JSON behaviour file of the in-process host\n"
           "  --device FILE  JSON object of device values: SystemInfo property names (\"deviceModel\",\n"
           "                 \"systemMemorySize\"...), \"screenWidth\", \"screenHeight\", \"screenDpi\",\n"
           "                 \"pointerSize\"\n"
           "  --frames N     stop after N frames\n"
           "  --seconds S    stop after S seconds of real time\n";
}

std::optional<ClientOptions> ParseClientOptions(const std::vector<std::string>& args, std::string* error) {
    ClientOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-h" || a == "--help") {
            // Parsing goes on after a help request, so a bad argument later in the list still
            // makes the whole call fail.
            o.help = true;
            continue;
        }
        std::string name = a, value;
        bool inlineValue = false;
        // Only the first '=' splits, so "--data=a=b" gives the value "a=b".
        if (auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            inlineValue = true;
        }
        bool known = name == "--package" || name == "--data" || name == "--host" || name == "--device" ||
                     name == "--frames" || name == "--seconds";
        if (!known) {
            *error = "unknown argument: " + a;
            return std::nullopt;
        }
        // The flag, not an empty value, decides whether to read on: "--host=" must not swallow the
        // next argument.
        if (!inlineValue) {
            if (i + 1 >= args.size()) {
                *error = "missing value for " + name;
                return std::nullopt;
            }
            // The next argument is taken as it stands, even if it starts with "--", and the loop
            // then skips it.
            value = args[++i];
        }
        if (name == "--package") {
            o.packageDir = value;
        } else if (name == "--data") {
            o.dataDir = value;
        } else if (name == "--host") {
            o.hostFile = value;
        } else if (name == "--device") {
            o.deviceFile = value;
        } else if (name == "--frames") {
            if (!parseCount(value, o.frames)) {
                *error = "--frames needs a whole number >= 0, got '" + value + "'";
                return std::nullopt;
            }
        } else if (!parseSeconds(value, o.seconds)) {
            *error = "--seconds needs a number >= 0, got '" + value + "'";
            return std::nullopt;
        }
        if ((name == "--package" || name == "--data" || name == "--host" || name == "--device") && value.empty()) {
            *error = name + " needs a non-empty value";
            return std::nullopt;
        }
    }
    return o;
}

}  // namespace kez
