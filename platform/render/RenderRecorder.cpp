/*
 * Keeps a short history of recorded frames and turns it into readable text. BeginFrame hands out
 * the record for a frame, or null while recording is off, and BeginCamera opens a camera entry
 * inside it. Passes, commands, draws, temporaries and keywords of a frame's cameras lie in flat
 * arrays on the FrameRecord; a CameraRecord holds start indices and counts into them and reaches
 * them through its frame pointer. The query methods build their strings from these ranges on
 * demand. Records are recycled, so pointers to frames and cameras are good only until their record
 * is reused or dropped.
 */
#include "platform/render/RenderRecorder.h"

#include <fmt/format.h>

#include "platform/loop/ResetList.h"
#include "platform/render/Graphics.h"
#include "platform/render/Renderer.h"
#include "platform/render/ScriptableRenderer.h"
#include "platform/scene/GameObject.h"

namespace engine {
namespace {

// The front of frames is the oldest, the back the newest. Holding the records by unique_ptr keeps
// their addresses fixed while they move between containers, which CameraRecord::frame and the
// pointers handed out by BeginFrame rely on.
struct RecorderState {
    bool on = false;
    int kept = 4;
    std::deque<std::unique_ptr<FrameRecord>> frames;
    std::vector<std::unique_ptr<FrameRecord>> spare;
};

RecorderState& recorder() {
    static RecorderState r;
    return r;
}

const bool kReset = ResetList::Add("render recorder", &RenderRecorder::Reset);

const char* phaseName(RecordPhase p) {
    switch (p) {
        case RecordPhase::Setup: return "setup";
        case RecordPhase::Execute: return "execute";
        case RecordPhase::Cleanup: return "cleanup";
    }
    return "?";
}

// Names are looked up when the text is made, not when the draw was recorded. The mesh case is
// tested first, because a draw with neither mesh nor renderer is reported as destroyed.
std::string objectName(const ResolvedDraw& d) {
    if (d.drawMesh) return "DrawMesh \"" + (d.drawMesh->mesh ? d.drawMesh->mesh->name() : std::string()) + "\"";
    if (!d.renderer) return "(destroyed)";
    const GameObject* go = d.renderer->gameObject();
    return go ? go->name() : std::string();
}

std::string drawText(const ResolvedDraw& d) {
    return fmt::format("{} material {} pass {}", objectName(d), d.material ? d.material->name() : "none", d.shaderPass);
}

std::string stencilText(const RenderStateBlock& b) {
    // Without the stencil bit the stencil fields aren't in effect, so just the mask number is
    // printed.
    if ((b.mask & RenderStateBlock::Stencil) == 0) return fmt::format("state mask {}", b.mask);
    const StencilState& s = b.stencilState;
    return fmt::format("stencil enabled {} ref {} read {} write {} compare {} pass {} fail {} zfail {}",
                       s.enabled ? 1 : 0, b.stencilReference, int(s.readMask), int(s.writeMask), int(s.compareFunction),
                       int(s.passOperation), int(s.failOperation), int(s.zFailOperation));
}

}  // namespace

// ---------------------------------------------------------------- frame

void FrameRecord::Clear() {
    // The arrays are emptied together because the cameras hold indices into the others. frameCount
    // is left for BeginFrame to set.
    cameras.clear();
    passes.clear();
    commands.clear();
    draws.clear();
    temporaries.clear();
    keywords.clear();
    storage.clear();
}

// Gives the first camera of that name, or null; the pointer leads into this frame's own list.
const CameraRecord* FrameRecord::Camera(std::string_view name) const {
    for (const CameraRecord& c : cameras)
        if (c.cameraName == name) return &c;
    return nullptr;
}

// ---------------------------------------------------------------- camera

std::span<const PassRecord> CameraRecord::passes() const { return {frame->passes.data() + passesBegin, passesCount}; }
// The range is kept as index and count, so it survives the array growing during recording: a start
// of 40 and a count of 10 cover entries 40 to 49. The span itself points into the array, so don't
// hold it while commands are still being added.
std::span<const CommandRecord> CameraRecord::commands() const {
    return {frame->commands.data() + commandsBegin, commandsCount};
}
std::span<const TemporaryRecord> CameraRecord::temporaries() const {
    return {frame->temporaries.data() + temporariesBegin, temporariesCount};
}

std::vector<std::string> CameraRecord::PassNames() const {
    std::vector<std::string> out;
    for (const PassRecord& p : passes()) out.push_back(PropertyIDName(p.nameId));
    return out;
}

std::vector<std::string> CameraRecord::PassEvents() const {
    std::vector<std::string> out;
    for (const PassRecord& p : passes()) out.push_back(PropertyIDName(p.nameId) + " " + std::to_string(p.event));
    return out;
}

// The result counts from the camera's own first pass, the same numbering as
// CommandRecord::passIndex, not from the start of the frame's array. With duplicate names the
// first one wins.
int CameraRecord::PassIndex(std::string_view passName) const {
    const auto ps = passes();
    for (std::size_t i = 0; i < ps.size(); ++i)
        if (PropertyIDNameView(ps[i].nameId) == passName) return int(i);
    return -1;
}

std::string CameraRecord::CommandRecordText(const CommandRecord& c) const {
    switch (c.kind) {
        case CommandRecord::Kind::Command: {
            // The command needs the frame's storage to be written out, so the text has to be made
            // before the frame is cleared.
            std::string text = CommandText(c.command, frame->storage);
            // A name id of 0 means the command has no buffer name to show.
            if (c.bufferNameId) text = "\"" + PropertyIDName(c.bufferNameId) + "\": " + text;
            return text;
        }
        case CommandRecord::Kind::DrawSkybox: return "DrawSkybox";
        case CommandRecord::Kind::DrawRenderers: {
            std::string tags;
            for (int i = 0; i < c.drawing.shaderPassCount; ++i)
                tags += (i ? ", " : "") + c.drawing.shaderPassNames[std::size_t(i)].name();
            // The cast to unsigned makes a layer mask of -1 print as 0xffffffff instead of a
            // negative number.
            std::string text =
                fmt::format("DrawRenderers queue {}..{} layers {:#x} tags [{}] sort {}",
                            c.filtering.renderQueueRange.lowerBound, c.filtering.renderQueueRange.upperBound,
                            unsigned(c.filtering.layerMask), tags, SortingCriteriaText(c.drawing.sorting));
            if (c.drawing.overrideMaterial) text += " override " + c.drawing.overrideMaterial->name();
            if (c.hasStateBlock && c.stateBlock.mask != RenderStateBlock::Nothing)
                text += " " + stencilText(c.stateBlock);
            return text + fmt::format(" -> {} draws", c.drawsCount);
        }
    }
    return "?";
}

// Each DrawRenderers line is followed by its draws, indented by two spaces. drawsBegin counts in
// the frame's array: a start of 7 with a count of 3 lists draws 7, 8 and 9. An index of -1 selects
// commands recorded outside the passes.
std::vector<std::string> CameraRecord::CommandsOf(int passIndex) const {
    std::vector<std::string> out;
    for (const CommandRecord& c : commands()) {
        if (c.passIndex != passIndex) continue;
        out.push_back(CommandRecordText(c));
        if (c.kind == CommandRecord::Kind::DrawRenderers)
            for (std::uint32_t i = 0; i < c.drawsCount; ++i)
                out.push_back("  " + drawText(frame->draws[c.drawsBegin + i]));
    }
    return out;
}

std::vector<std::string> CameraRecord::PassCommands(std::string_view passName) const {
    const int i = PassIndex(passName);
    // An unknown name must stop here; passing its -1 on would list the commands outside the
    // passes.
    return i < 0 ? std::vector<std::string>{} : CommandsOf(i);
}

std::string CameraRecord::PassTarget(std::string_view passName) const {
    const int i = PassIndex(passName);
    if (i < 0) return "";
    const PassRecord& p = passes()[std::size_t(i)];
    return fmt::format("{} depth {} clear {} {}", p.color.ToString(), p.depth.ToString(),
                       ClearFlagName(ClearFlag(p.clear)), VectorText(Vector4(p.clearColor)));
}

// pass is relative to this camera; a negative one means the event happened outside the passes and
// gives text such as "camera cleanup".
std::string CameraRecord::PlaceText(int pass, RecordPhase phase) const {
    if (pass < 0) return std::string("camera ") + phaseName(phase);
    return fmt::format("{} {}", PropertyIDName(passes()[std::size_t(pass)].nameId), phaseName(phase));
}

std::vector<std::string> CameraRecord::Temporaries() const {
    std::vector<std::string> out;
    for (const TemporaryRecord& t : temporaries()) {
        std::string text = PropertyIDName(t.nameId) + " " + DescriptorText(t.descriptor) + " " +
                           (t.filter == FilterMode::Point      ? "Point"
                            : t.filter == FilterMode::Bilinear ? "Bilinear"
                                                               : "Trilinear") +
                           " obtained " + PlaceText(t.obtainedInPass, t.obtainedIn);
        // A leak takes precedence over a release; a temporary with neither flag ends after the
        // place where it was obtained.
        if (t.leaked) text += " leaked";
        else if (t.released) text += " released " + PlaceText(t.releasedInPass, t.releasedIn);
        out.push_back(std::move(text));
    }
    return out;
}

std::vector<std::string> CameraRecord::Draws(std::string_view passName) const {
    // -2 stands for "whichever pass" when no name is given. It can't be -1, which is already the
    // index of commands outside the passes.
    const int pass = passName.empty() ? -2 : PassIndex(passName);
    std::vector<std::string> out;
    for (const CommandRecord& c : commands()) {
        if (c.kind != CommandRecord::Kind::DrawRenderers || (pass != -2 && c.passIndex != pass)) continue;
        for (std::uint32_t i = 0; i < c.drawsCount; ++i) out.push_back(drawText(frame->draws[c.drawsBegin + i]));
        // Just the first matching DrawRenderers command is reported, even if it drew nothing.
        break;
    }
    return out;
}

// Shows the keyword state captured with the pass's first drawing command, passing over commands
// that merely set state. An empty result can mean either no draw or a draw without keywords.
std::vector<std::string> CameraRecord::KeywordsAtDraw(std::string_view passName) const {
    const int pass = PassIndex(passName);
    for (const CommandRecord& c : commands()) {
        if (c.passIndex != pass) continue;
        // The command variant is inspected only for Kind::Command; a DrawRenderers entry counts as
        // a draw by its kind alone.
        const bool draw =
            c.kind == CommandRecord::Kind::DrawRenderers ||
            (c.kind == CommandRecord::Kind::Command && (std::holds_alternative<cmd::DrawRenderer>(c.command) ||
                                                        std::holds_alternative<cmd::DrawMesh>(c.command) ||
                                                        std::holds_alternative<cmd::DrawMeshInstanced>(c.command) ||
                                                        std::holds_alternative<cmd::Blit>(c.command)));
        if (!draw) continue;
        std::vector<std::string> out;
        // keywordsBegin is an index into the frame's shared keyword array, which holds name ids,
        // not strings.
        for (std::uint32_t i = 0; i < c.state.keywordsCount; ++i)
            out.push_back(PropertyIDName(frame->keywords[c.state.keywordsBegin + i]));
        return out;
    }
    return {};
}

// Writes the header, then the passes with target and commands, then the commands outside the
// passes, the temporaries and the warnings.
std::string CameraRecord::Text() const {
    std::string out = fmt::format("camera \"{}\" renderer {} target {}\n", cameraName,
                                  rendererName.empty() ? "none" : rendererName, DescriptorText(descriptor));
    const auto ps = passes();
    for (std::size_t i = 0; i < ps.size(); ++i) {
        out += fmt::format("pass {} \"{}\" event {} enqueued {}\n", i, PropertyIDName(ps[i].nameId), ps[i].event,
                           ps[i].enqueueIndex);
        out += "  target " + PassTarget(PropertyIDNameView(ps[i].nameId)) + "\n";
        // The two spaces here add to those from CommandsOf, so draws end up four deep under their
        // pass.
        for (const std::string& line : CommandsOf(int(i))) out += "  " + line + "\n";
    }
    for (const std::string& line : CommandsOf(-1)) out += "camera: " + line + "\n";
    for (const std::string& t : Temporaries()) out += "temporary " + t + "\n";
    for (const std::string& w : warnings) out += "warning " + w + "\n";
    return out;
}

// ---------------------------------------------------------------- recorder

void RenderRecorder::Enable(bool on, int framesKept) {
    auto& r = recorder();
    r.on = on;
    // At least one frame must be kept: with 0, BeginFrame would take the front of an empty deque.
    r.kept = std::max(1, framesKept);
    // Switching off drops the history at once, while switching on again leaves existing frames in
    // place.
    if (!on) r.frames.clear();
}

bool RenderRecorder::enabled() { return recorder().on; }

const std::deque<std::unique_ptr<FrameRecord>>& RenderRecorder::frames() { return recorder().frames; }

// Null until a frame has been recorded, so test the result before use.
const FrameRecord* RenderRecorder::last() {
    auto& r = recorder();
    return r.frames.empty() ? nullptr : r.frames.back().get();
}

// Frees the records, which ends the life of pointers handed out earlier; the number of frames to
// keep is not changed.
void RenderRecorder::Reset() {
    auto& r = recorder();
    r.on = false;
    r.frames.clear();
    r.spare.clear();
}

FrameRecord* RenderRecorder::BeginFrame(int frameCount) {
    auto& r = recorder();
    if (!r.on) return nullptr;
    // A second call with the same frame number continues the existing record, so cameras rendered
    // separately within one frame land together.
    if (!r.frames.empty() && r.frames.back()->frameCount == frameCount) return r.frames.back().get();
    std::unique_ptr<FrameRecord> f;
    // The oldest frame's storage records the new one.
    if (int(r.frames.size()) >= r.kept) {
        // With 4 kept and frames 10 to 13 held, frame 14 takes over the record of frame 10. A
        // pointer still held to frame 10 then shows frame 14.
        f = std::move(r.frames.front());
        r.frames.pop_front();
    } else if (!r.spare.empty()) {
        f = std::move(r.spare.back());
        r.spare.pop_back();
    } else {
        f = std::make_unique<FrameRecord>();
    }
    // A recycled record still holds its old entries, and the begin indices taken in BeginCamera
    // would start after them without this.
    f->Clear();
    f->frameCount = frameCount;
    r.frames.push_back(std::move(f));
    return r.frames.back().get();
}

// The current array sizes become the camera's start indices: if the first camera recorded 5
// passes, the second starts at 5. A camera's entries must therefore be contiguous, so finish
// recording one camera before beginning the next.
CameraRecord* RenderRecorder::BeginCamera(FrameRecord& frame, engine::Camera* camera) {
    CameraRecord& c = frame.cameras.emplace_back();
    c.frame = &frame;
    c.camera = Ref<engine::Camera>(camera);
    // A null camera, or one without a game object, is still recorded; its name is simply not set.
    if (camera && camera->gameObject()) c.cameraName = camera->gameObject()->name();
    c.passesBegin = std::uint32_t(frame.passes.size());
    c.commandsBegin = std::uint32_t(frame.commands.size());
    c.temporariesBegin = std::uint32_t(frame.temporaries.size());
    return &c;
}

void RenderRecorder::EndCamera(FrameRecord&, CameraRecord&) {}

}  // namespace engine
