#pragma once

#include <string>
#include <vector>

#include "ui/richtext/DeviceChunk.h"

namespace kez::quillset {

// One laid-out line: its chunks in the order they were added (left to right,
// or right to left in a right-to-left line). Releasing it releases them.
class DeviceChunkLine : public PoolableObject {
public:
    bool IsFull = false;  // a picture or block did not fit and forced a new line
    int Y = 0;
    int MaxWidth = 0;
    int Width = 0;  // chunk widths and the spaces between them
    int Height = 0;
    std::string Dir = "ltr";
    std::vector<DeviceChunk*> Chunks;
    // The alignment of the line's paragraph.
    TextAlign Align = TextAlign::Left;
    VertAlign VAlign = VertAlign::Bottom;

    bool IsRtl() const { return Dir.size() == 3 && Dir[0] == 'r' && Dir[1] == 't' && Dir[2] == 'l'; }
    // The room left after the last chunk and the gap before a chunk in
    // `incoming` (the gap is the left chunk's white size in both directions,
    // so a right-to-left line spaces its chunks as a left-to-right one).
    int AvailWidth(const QsFont* incoming = nullptr) const;
    // Places the chunk after the last one; false (nothing changed) when it
    // does not fit, unless `force` puts it on an empty line anyway.
    bool AddChunk(DeviceChunk* chunk, bool prevIsWord, bool force = false);
    void AlignHorizontally(TextAlign align);
    void AlignVertically(VertAlign valign);

    void OnAcquire() override {}
    void OnRelease() override;
};

}  // namespace kez::quillset
