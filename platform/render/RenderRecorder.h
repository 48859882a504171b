#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/render/CommandBuffer.h"
#include "platform/render/RenderingData.h"

namespace engine {

class Renderer;
struct FrameRecord;

// Where a recorded command was run.
enum class RecordPhase { Setup, Execute, Cleanup };

// The state a draw or blit saw.
struct DrawState {
    RenderTargetIdentifier color;
    RenderTargetIdentifier depth;
    Matrix4x4 view;
    Matrix4x4 projection;
    bool invertCulling = false;
    std::uint32_t keywordsBegin = 0;  // enabled global keywords, in the frame's keyword list
    std::uint32_t keywordsCount = 0;
};

// One object a DrawRenderers call drew.
struct ResolvedDraw {
    Ref<Renderer> renderer;
    const DrawMeshRequest* drawMesh = nullptr;
    int instanceId = 0;
    std::shared_ptr<Material> material;
    int materialIndex = 0;
    int shaderPass = 0;
    int lightModeId = -1;
};

struct CommandRecord {
    enum class Kind { Command, DrawRenderers, DrawSkybox };
    Kind kind = Kind::Command;
    int passIndex = -1;  // -1: the renderer's own
    RecordPhase phase = RecordPhase::Execute;
    int bufferNameId = 0;
    RenderCommand command;  // Kind::Command; arrays in the frame's storage
    // Kind::DrawRenderers
    DrawingSettings drawing;
    FilteringSettings filtering;
    bool hasStateBlock = false;
    RenderStateBlock stateBlock;
    std::uint32_t drawsBegin = 0;
    std::uint32_t drawsCount = 0;
    DrawState state;  // for draws and blits
};

struct PassRecord {
    int nameId = 0;
    int event = 0;
    int enqueueIndex = 0;  // place in the queue before the sort
    RenderTargetIdentifier color;
    RenderTargetIdentifier depth;
    unsigned clear = 0;  // ClearFlag bits
    Color clearColor;
};

struct TemporaryRecord {
    int nameId = 0;
    RenderTextureDescriptor requested;
    RenderTextureDescriptor descriptor;  // after format fallback
    FilterMode filter = FilterMode::Point;
    int obtainedInPass = -1;
    RecordPhase obtainedIn = RecordPhase::Setup;
    int releasedInPass = -1;
    RecordPhase releasedIn = RecordPhase::Cleanup;
    bool released = false;
    bool leaked = false;  // still held at the camera's end: warned and released
};

// One camera of one frame. The query helpers give the short texts that
// tests compare.
struct CameraRecord {
    const FrameRecord* frame = nullptr;
    Ref<Camera> camera;
    std::string cameraName;
    std::string rendererName;  // "" when the camera had no renderer (only cleared)
    RenderTextureDescriptor descriptor;
    std::uint32_t passesBegin = 0, passesCount = 0;
    std::uint32_t commandsBegin = 0, commandsCount = 0;
    std::uint32_t temporariesBegin = 0, temporariesCount = 0;
    std::vector<std::string> warnings;

    std::span<const PassRecord> passes() const;
    std::span<const CommandRecord> commands() const;
    std::span<const TemporaryRecord> temporaries() const;
    // Pass names in the order they ran.
    std::vector<std::string> PassNames() const;
    // "<name> <event>" per pass, in the order they ran.
    std::vector<std::string> PassEvents() const;
    // The index of the first pass of that name that ran, or -1.
    int PassIndex(std::string_view passName) const;
    // The command texts of a pass (setup, execute and clean-up) in order; a
    // draw of DrawRenderers gives its settings and then one line per
    // resolved draw: "  <object> material <name> pass <n>".
    std::vector<std::string> PassCommands(std::string_view passName) const;
    // As PassCommands, for the commands run outside any pass (-1) too.
    std::vector<std::string> CommandsOf(int passIndex) const;
    // "<target> depth <target> clear <flags> <colour>" of a pass.
    std::string PassTarget(std::string_view passName) const;
    // "<name> <descriptor> <filter> obtained <where> released <where>".
    std::vector<std::string> Temporaries() const;
    // The draws of the first DrawRenderers of a pass (or any pass with
    // ""): "<object> material <name> pass <n>".
    std::vector<std::string> Draws(std::string_view passName) const;
    // The global keywords enabled at the first draw of a pass.
    std::vector<std::string> KeywordsAtDraw(std::string_view passName) const;
    // The whole camera as text.
    std::string Text() const;

    std::string CommandRecordText(const CommandRecord& c) const;
    std::string PlaceText(int pass, RecordPhase phase) const;
};

struct FrameRecord {
    int frameCount = 0;
    std::vector<CameraRecord> cameras;
    std::vector<PassRecord> passes;
    std::vector<CommandRecord> commands;
    std::vector<ResolvedDraw> draws;
    std::vector<TemporaryRecord> temporaries;
    std::vector<int> keywords;
    CommandStorage storage;
    void Clear();
    // The first camera of that name, or null.
    const CameraRecord* Camera(std::string_view name) const;
};

// Keeps what the pipeline did in the last frames. Off unless enabled.
class RenderRecorder {
public:
    static void Enable(bool on, int framesKept = 4);
    static bool enabled();
    // The frames kept, oldest first; the last is the most recent.
    static const std::deque<std::unique_ptr<FrameRecord>>& frames();
    static const FrameRecord* last();
    // Drops every kept frame and switches off (an entry of the reset list).
    static void Reset();

    // The pipeline's side.
    static FrameRecord* BeginFrame(int frameCount);
    static CameraRecord* BeginCamera(FrameRecord& frame, Camera* camera);
    static void EndCamera(FrameRecord& frame, CameraRecord& camera);
};

}  // namespace engine
