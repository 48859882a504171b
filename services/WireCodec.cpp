/*
 * Turns frame headers and payloads into little-endian bytes and back, both for whole frames and
 * for a stream cut at arbitrary points. The header functions place each field at a fixed offset,
 * and the reply versions build on the request versions. FrameReader::Feed copies incoming bytes
 * into the current field; Advance interprets each full field, picks the next one and hands
 * finished frames to the callback. State, offset and the partial frame persist between calls, so a
 * reader follows one stream and needs Reset before it starts on another.
 */
#include "services/WireCodec.h"

#include <algorithm>
#include <cstring>

namespace kez {

namespace {

// Writes the low byte first whatever the host's byte order, so 0x0A0B becomes 0B 0A 00 00. Going
// byte by byte also means `out` needs no alignment, which matters because the sequence fields
// start at offsets 6 and 10.
void PutU32(uint8_t* out, uint32_t v) {
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
    out[2] = static_cast<uint8_t>(v >> 16);
    out[3] = static_cast<uint8_t>(v >> 24);
}

void PutU16(uint8_t* out, uint16_t v) {
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
}

// Each byte is widened to unsigned 32 bits before its shift; as a promoted int, a top byte of 0x80
// or more would be shifted into the sign bit.
uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

const char* GSMessageStateName(GSMessageState state) {
    switch (state) {
        case GSMessageState::Size: return "Size";
        case GSMessageState::Type: return "Type";
        case GSMessageState::SequenceIDf: return "SequenceIDf";
        case GSMessageState::SequenceIDb: return "SequenceIDb";
        case GSMessageState::Data: return "Data";
    }
    return "Unknown";
}

namespace wire {

void WriteRequestHeader(uint8_t* out, uint32_t length, uint16_t type, uint32_t sequenceF) {
    PutU32(out, length);
    PutU16(out + 4, type);
    PutU32(out + 6, sequenceF);
}

void WriteReplyHeader(uint8_t* out, uint32_t length, uint16_t type, uint32_t sequenceF, uint32_t sequenceB) {
    WriteRequestHeader(out, length, type, sequenceF);
    PutU32(out + 10, sequenceB);
}

std::vector<uint8_t> EncodeRequest(uint16_t type, uint32_t sequenceF, const std::vector<uint8_t>& payload) {
    // The length field counts the payload alone: three payload bytes give a 13-byte frame whose
    // length field says 3.
    std::vector<uint8_t> out(kRequestHeaderSize + payload.size());
    WriteRequestHeader(out.data(), static_cast<uint32_t>(payload.size()), type, sequenceF);
    std::copy(payload.begin(), payload.end(), out.begin() + kRequestHeaderSize);
    return out;
}

std::vector<uint8_t> EncodeReply(uint16_t type, uint32_t sequenceF, uint32_t sequenceB,
                                 const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> out(kReplyHeaderSize + payload.size());
    WriteReplyHeader(out.data(), static_cast<uint32_t>(payload.size()), type, sequenceF, sequenceB);
    std::copy(payload.begin(), payload.end(), out.begin() + kReplyHeaderSize);
    return out;
}

GSMessage ReadRequestHeader(const uint8_t* header) {
    GSMessage m;
    m.Size = GetU32(header);
    m.Type = GetU16(header + 4);
    m.SequenceIDf = GetU32(header + 6);
    return m;
}

GSMessage ReadReplyHeader(const uint8_t* header) {
    GSMessage m = ReadRequestHeader(header);
    m.SequenceIDb = GetU32(header + 10);
    return m;
}

FrameReader::FrameReader(Direction direction, Allocate allocate)
    : direction_(direction), allocate_(std::move(allocate)) {}

size_t FrameReader::FieldLength() const {
    switch (state_) {
        case GSMessageState::Size: return 4;
        case GSMessageState::Type: return 2;
        case GSMessageState::SequenceIDf: return 4;
        case GSMessageState::SequenceIDb: return 4;
        case GSMessageState::Data: return frame_.Data.size();
    }
    return 0;
}

uint8_t* FrameReader::Field() { return state_ == GSMessageState::Data ? frame_.Data.data() : field_; }

// A call may end midway through a field, and offset_ then remembers how much of it is held. At the
// start of a frame, 6 bytes complete Size and Type, while 3 bytes leave the state at Size with
// offset_ at 3.
FrameReader::Status FrameReader::Feed(const uint8_t* data, size_t length, uint32_t maxPayload, const OnFrame& onFrame) {
    while (length > 0) {
        const size_t take = std::min(FieldLength() - offset_, length);
        std::memcpy(Field() + offset_, data, take);
        offset_ += take;
        data += take;
        length -= take;
        if (offset_ == FieldLength()) {
            const Status status = Advance(maxPayload, onFrame);
            // A refusal leaves state and offset as they were, so later non-empty feeds take no
            // bytes and return TooLarge again under the same limit until Reset is called.
            if (status != Status::Ok) return status;
        }
    }
    return Status::Ok;
}

FrameReader::Status FrameReader::Advance(uint32_t maxPayload, const OnFrame& onFrame) {
    // Repeats while the next field is empty: a frame without payload is
    // complete once its header is.
    do {
        GSMessageState next = GSMessageState::Size;
        switch (state_) {
            case GSMessageState::Size:
                frame_ = GSMessage();
                frame_.Size = GetU32(field_);
                next = GSMessageState::Type;
                break;
            case GSMessageState::Type:
                frame_.Type = GetU16(field_);
                next = GSMessageState::SequenceIDf;
                break;
            case GSMessageState::SequenceIDf:
                frame_.SequenceIDf = GetU32(field_);
                next = direction_ == Direction::Replies ? GSMessageState::SequenceIDb : GSMessageState::Data;
                break;
            case GSMessageState::SequenceIDb:
                frame_.SequenceIDb = GetU32(field_);
                next = GSMessageState::Data;
                break;
            case GSMessageState::Data:
                // Passed as an rvalue so the callback can keep the payload buffer without copying
                // it; frame_ is then replaced because a moved-from message has no dependable
                // contents.
                if (onFrame) onFrame(std::move(frame_));
                frame_ = GSMessage();
                next = GSMessageState::Size;
                break;
        }
        // The limit is tested before a buffer is requested, so a length above it never causes an
        // allocation. A payload of exactly maxPayload bytes is accepted.
        if (next == GSMessageState::Data) {
            // The stream cannot be followed past a frame that is refused.
            if (frame_.Size > maxPayload) return Status::TooLarge;
            frame_.Data = allocate_ ? allocate_(frame_.Size) : std::vector<uint8_t>();
            // FieldLength goes by the buffer's size, so it must match the announced length even if
            // the allocator returned a different one.
            frame_.Data.resize(frame_.Size);
        }
        state_ = next;
        offset_ = 0;
    } while (FieldLength() == 0);
    return Status::Ok;
}

std::vector<uint8_t> FrameReader::Reset() {
    std::vector<uint8_t> cut = std::move(frame_.Data);
    frame_ = GSMessage();
    state_ = GSMessageState::Size;
    offset_ = 0;
    return cut;
}

}  // namespace wire
}  // namespace kez
