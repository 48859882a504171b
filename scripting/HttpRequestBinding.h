#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds HttpRequest and HttpResponse into a script state. A new state starts
// a new script generation, so completions of requests sent from an earlier
// state never call into this one. Bytes travel as Lua strings.
void RegisterHttpRequest(engine::LuaState& state);

// Binds the downloader's script-visible statics (useThreadDownload,
// MFragQueLen, CheckProgressTime, onStart, onFinished, CheckDownloadProgress,
// ReleaseAll) on ResDownloader and AbstractDownloader, and the DownloadStatus
// table.
void RegisterDownloader(engine::LuaState& state);

}  // namespace kez
