/*
 * Passes calls on to BidiReference and shields the display conversions from its errors. The level
 * queries go straight through, so an exception from one of them reaches the caller, while the
 * conversions log the error and fall back to their input.
 */
#include "ui/bidi/BidiInterface.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

#include "platform/log/Debug.h"
#include "ui/bidi/BidiReference.h"

namespace Bidi {

namespace {

// The demangled name is a malloc buffer, hence the std::free deleter; if demangling fails, the
// mangled name is returned.
std::string TypeName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? name.get() : type.name();
}

// "[ERROR]{0}:{1}\n{2}\ninputStr=={3}": the error's type, its message, its
// stack trace (C++ errors carry none) and the input.
void LogConversionError(const std::string& type, const std::string& message, std::string_view input) {
    std::string line = "[ERROR]" + type + ":" + message + "\n\ninputStr==";
    line.append(input);
    engine::Debug::LogError(line);
}

template <typename Convert>
std::string Guarded(std::string_view text, Convert convert) {
    try {
        return convert();
    } catch (const std::exception& e) {
        // typeid on the reference gives the type actually thrown, such as std::invalid_argument,
        // not std::exception.
        LogConversionError(TypeName(typeid(e)), e.what(), text);
    } catch (...) {
        LogConversionError("unknown", "", text);
    }
    return std::string(text);
}

}  // namespace

int BidiInterface::GetBaseLevel(std::string_view text) { return BidiReference::GetBaseLevel(text); }

int BidiInterface::GetBBCodeBaseLevel(std::string_view text) { return BidiReference::GetBBCodeBaseLevel(text); }

int BidiInterface::GetHtmlBaseLevel(std::string_view text) { return BidiReference::GetHtmlBaseLevel(text); }

std::string BidiInterface::GetDisplay(std::string_view text, int level) {
    return Guarded(text, [&] { return BidiReference::GetDisplay(text, level, true); });
}

std::string BidiInterface::GetBBCodeDisplay(std::string_view text, int level) {
    return Guarded(text, [&] { return BidiReference::GetBBCodeDisplay2(text, level); });
}

void BidiInterface::AppendShapedLineDisplay(std::string_view line, int level, bool markup, std::string& out) {
    // Text may have been appended before the error, so `out` is cut back to this length and keeps
    // what the caller had there. `line` must not view `out`, whose storage may move as it grows.
    const std::size_t size = out.size();
    try {
        BidiReference::AppendShapedLineDisplay(line, level, markup, out);
        return;
    } catch (const std::exception& e) {
        LogConversionError(TypeName(typeid(e)), e.what(), line);
    } catch (...) {
        LogConversionError("unknown", "", line);
    }
    out.resize(size);
    out.append(line);
}

}  // namespace Bidi
