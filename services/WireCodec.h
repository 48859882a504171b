#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kez {

// The game-server wire protocol, as pure encoding and decoding: every field
// little-endian, no magic, checksum, padding or separator. A request frame
// (client to server) is a 10-byte header (payload length u32, message type
// u16, forward sequence u32) and the payload; a reply frame (server to client)
// is a 14-byte header (the same three, then the backward sequence u32) and the
// payload. The connection, the sample game server, the test server and the
// benchmark server all frame through it.

// The header field being read: the receive state.
enum class GSMessageState : int { Size = 0, Type = 1, SequenceIDf = 2, SequenceIDb = 3, Data = 4 };

const char* GSMessageStateName(GSMessageState state);

// One frame: its header fields and payload (SequenceIDb is a reply's only).
struct GSMessage {
    uint32_t Size = 0;
    uint16_t Type = 0;
    uint32_t SequenceIDf = 0;
    uint32_t SequenceIDb = 0;
    std::vector<uint8_t> Data;
};

namespace wire {

inline constexpr size_t kRequestHeaderSize = 10;
inline constexpr size_t kReplyHeaderSize = 14;

// The header of a frame with `length` payload bytes, written at `out`, which
// has room for it.
void WriteRequestHeader(uint8_t* out, uint32_t length, uint16_t type, uint32_t sequenceF);
void WriteReplyHeader(uint8_t* out, uint32_t length, uint16_t type, uint32_t sequenceF, uint32_t sequenceB);

// Whole frames.
std::vector<uint8_t> EncodeRequest(uint16_t type, uint32_t sequenceF, const std::vector<uint8_t>& payload);
std::vector<uint8_t> EncodeReply(uint16_t type, uint32_t sequenceF, uint32_t sequenceB,
                                 const std::vector<uint8_t>& payload);

// The fields of a complete header (Data left empty).
GSMessage ReadRequestHeader(const uint8_t* header);
GSMessage ReadReplyHeader(const uint8_t* header);

// The receive state machine of one direction of the stream. Bytes go in with
// any split (one byte at a time, several frames at once); the header fields
// are read one at a time (Size, Type, SequenceIDf, for replies SequenceIDb,
// then Data) and each completed frame comes out in order. A frame with an
// empty payload comes out right after its header.
class FrameReader {
public:
    enum class Direction { Requests, Replies };
    enum class Status {
        Ok,        // every byte taken
        TooLarge,  // a header announced more than the limit: pending() holds it, the stream cannot go on
    };
    // Gives the payload buffer of a frame of `size` bytes (a pool); the
    // default makes a new one.
    using Allocate = std::function<std::vector<uint8_t>(size_t size)>;
    // Takes one completed frame.
    using OnFrame = std::function<void(GSMessage&& frame)>;

    explicit FrameReader(Direction direction, Allocate allocate = nullptr);

    Status Feed(const uint8_t* data, size_t length, uint32_t maxPayload, const OnFrame& onFrame);
    // Back to the start of a frame; gives back the payload buffer of a frame
    // cut off midway (empty when none).
    std::vector<uint8_t> Reset();

    GSMessageState state() const { return state_; }
    // The frame being read: the header fields read so far.
    const GSMessage& pending() const { return frame_; }

private:
    size_t FieldLength() const;
    uint8_t* Field();
    // The current field is complete: store it and move to the next state.
    Status Advance(uint32_t maxPayload, const OnFrame& onFrame);

    Direction direction_;
    Allocate allocate_;
    GSMessageState state_ = GSMessageState::Size;
    uint8_t field_[4] = {};
    size_t offset_ = 0;
    GSMessage frame_;
};

}  // namespace wire
}  // namespace kez
