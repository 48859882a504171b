/*
 * Opens HTTP requests and the downloader's static controls to Lua scripts. A script creates a
 * request with HttpRequest.Request, fills it through the setters, adds callbacks and calls Send;
 * on completion the callbacks receive an HttpResponse, whose properties have getters only. Binary
 * data crosses as Lua strings in both directions and is copied each way.
 */
#include "scripting/HttpRequestBinding.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lua/Lua.h"
#include "resources/AbstractDownloader.h"
#include "services/HttpRequest.h"

namespace kez {
namespace {

// Copies byte for byte, so zeros inside a Lua string are kept: the three characters a, zero, b
// give three bytes. The vector owns its bytes, so the request does not depend on the Lua string
// after the call.
std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

}  // namespace

void RegisterHttpRequest(engine::LuaState& state) {
    HttpRequest::NewScriptGeneration();

    using R = HttpResponse;
    engine::LuaClass<R>(state, "HttpResponse")
        .Static("Response", [](const std::shared_ptr<HttpRequest>& request,
                               const std::shared_ptr<R>& response) { return R::Response(request, response); })
        .Property("StatusCode", [](const R& r) { return r.StatusCode(); })
        .Property("IsSuccess", [](const R& r) { return r.IsSuccess(); })
        .Property("Data",
                  [](const R& r) -> std::optional<std::string> {
                      auto data = r.Data();
                      // Keeps a missing body apart from an empty one: no data gives an empty
                      // optional, data of zero length an empty string.
                      if (!data) return std::nullopt;
                      return std::string(data->begin(), data->end());
                  })
        .Property("DataAsText", [](const R& r) { return r.DataAsText(); })
        .Property("Message", [](const R& r) { return r.Message(); })
        .Property("ReqState", [](const R& r) { return r.ReqState(); });

    using Q = HttpRequest;
    engine::LuaClass<Q>(state, "HttpRequest")
        .Static(
            "Request", [](const std::string& url, const std::string& method) { return Q::Request(url, method); },
            [](const std::string& url, const std::string& method, const std::string& serverUrl) {
                return Q::Request(url, method, serverUrl);
            })
        .Method("SetFormUsage", [](Q& q, int usage) { q.SetFormUsage(usage); })
        .Method("SetConnectTimeout", [](Q& q, int seconds) { q.SetConnectTimeout(seconds); })
        .Method("SetTimeout", [](Q& q, int seconds) { q.SetTimeout(seconds); })
        .Method("SetDisableCache", [](Q& q, bool off) { q.SetDisableCache(off); })
        .Method("AddField", [](Q& q, const std::string& name, const std::string& value) { q.AddField(name, value); })
        .Method(
            "AddBinaryData",
            [](Q& q, const std::string& name, std::string_view bytes) { q.AddBinaryData(name, Bytes(bytes)); },
            [](Q& q, const std::string& name, std::string_view bytes, const std::string& file) {
                q.AddBinaryData(name, Bytes(bytes), file);
            },
            [](Q& q, const std::string& name, std::string_view bytes, const std::string& file,
               const std::string& mime) { q.AddBinaryData(name, Bytes(bytes), file, mime); })
        .Method("AddCallback",
                [](Q& q, engine::LuaFunction fn) {
                    // An empty function reference is dropped silently: nothing is added and the
                    // script sees no error.
                    if (!fn) return;
                    // A failing callback (already reported by the state) ends this
                    // delivery: the callbacks behind it wait for the next completion.
                    q.AddCallback([fn](const std::shared_ptr<HttpResponse>& r) {
                        // Checked at delivery because the state may be disposed between
                        // AddCallback and completion. A dead reference is skipped without
                        // throwing, so the callbacks behind it still run.
                        if (fn.IsAlive() && !fn.Invoke(r)) throw std::runtime_error("a script callback failed");
                    });
                })
        .Method("ClearCallBack", [](Q& q) { q.ClearCallBack(); })
        .Method("Send", [](Q& q) { q.Send(); })
        .Property("State", [](const Q& q) { return q.State(); });
}

// StaticField hands over the address of the C++ static, so a script's write lands in the variable
// itself, whereas CheckProgressTime goes through its getter and setter. The class must be bound
// before the closing script runs, because that script reads the global AbstractDownloader.
// ResDownloader becomes a second name for the same table, not a derived class.
void RegisterDownloader(engine::LuaState& state) {
    engine::LuaClass<AbstractDownloader>(state, "AbstractDownloader")
        .StaticField("useThreadDownload", &AbstractDownloader::useThreadDownload)
        .StaticField("MFragQueLen", &AbstractDownloader::MFragQueLen)
        .StaticField("onStart", &AbstractDownloader::onStart)
        .StaticField("onFinished", &AbstractDownloader::onFinished)
        .StaticProperty(
            "CheckProgressTime", [] { return AbstractDownloader::CheckProgressTime(); },
            [](float s) { AbstractDownloader::SetCheckProgressTime(s); })
        .Static("CheckDownloadProgress", [] { AbstractDownloader::CheckDownloadProgress(); })
        .Static("ReleaseAll", [] { AbstractDownloader::ReleaseAll(); });
    // ResDownloader shares the statics of its base.
    state.DoString(
        "ResDownloader = AbstractDownloader\n"
        "DownloadStatus = { Progress = 0, Success = 1, Failed = 2 }");
}

}  // namespace kez
