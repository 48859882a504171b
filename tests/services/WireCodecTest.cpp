/*
 * Checks the byte layout of frames and the decoding of a stream that arrives in arbitrary pieces.
 * The first test pins the layout with hand-written bytes; the later ones build their streams with
 * the encoders and rely on that layout. Decode runs a FrameReader over chosen pieces and turns
 * each frame into a line of text, so that whole streams compare as string lists.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/WireCodec.h"

namespace kez {
namespace {

using Bytes = std::vector<uint8_t>;
using wire::FrameReader;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Frames as "type/seqF/seqB/payload".
std::string Describe(const GSMessage& m) {
    return std::to_string(m.Type) + "/" + std::to_string(m.SequenceIDf) + "/" + std::to_string(m.SequenceIDb) + "/" +
           std::string(m.Data.begin(), m.Data.end());
}

// Feeds the stream in the given pieces; the frames out, or "TOO LARGE" at a refusal.
std::vector<std::string> Decode(FrameReader::Direction direction, const Bytes& stream, const std::vector<size_t>& cuts,
                                uint32_t limit = 1 << 20) {
    FrameReader reader(direction);
    std::vector<std::string> out;
    size_t at = 0;
    // Cuts are end offsets and must ascend within the stream, or the piece length end - at would
    // wrap. Adding the stream size feeds the tail: cut 3 in 12 bytes gives pieces of 3 and 9
    // bytes, and no cuts give one piece. Equal offsets feed an empty piece.
    std::vector<size_t> ends = cuts;
    ends.push_back(stream.size());
    for (size_t end : ends) {
        const auto status =
            reader.Feed(stream.data() + at, end - at, limit, [&](GSMessage&& m) { out.push_back(Describe(m)); });
        at = end;
        if (status == FrameReader::Status::TooLarge) {
            // The pending header still holds the length announced by the refused frame. The break
            // leaves the rest of the stream unfed.
            out.push_back("TOO LARGE " + std::to_string(reader.pending().Size));
            break;
        }
    }
    return out;
}

TEST(WireCodecTest, HeadersAreLittleEndian) {
    const Bytes request = wire::EncodeRequest(0x0102, 0x03040506, Text("ab"));
    // The length field counts the payload alone, here 2, not the 10 header bytes before it.
    EXPECT_EQ(request, (Bytes{2, 0, 0, 0, 0x02, 0x01, 0x06, 0x05, 0x04, 0x03, 'a', 'b'}));
    const GSMessage back = wire::ReadRequestHeader(request.data());
    EXPECT_EQ(back.Size, 2u);
    EXPECT_EQ(back.Type, 0x0102);
    EXPECT_EQ(back.SequenceIDf, 0x03040506u);

    // The reply header 05 00 00 00 07 00 01 00 00 00 02 00 00 00: length 5,
    // type 7, forward sequence 1, backward sequence 2.
    const Bytes header{5, 0, 0, 0, 7, 0, 1, 0, 0, 0, 2, 0, 0, 0};
    const GSMessage reply = wire::ReadReplyHeader(header.data());
    EXPECT_EQ(reply.Size, 5u);
    EXPECT_EQ(reply.Type, 7);
    EXPECT_EQ(reply.SequenceIDf, 1u);
    EXPECT_EQ(reply.SequenceIDb, 2u);
    EXPECT_EQ(Concat({header, Text("hello")}), wire::EncodeReply(7, 1, 2, Text("hello")));
    // The largest values fill all ten bytes after the length, which shows that no field is
    // narrowed or spills into its neighbour.
    EXPECT_EQ(wire::EncodeReply(65535, UINT32_MAX, UINT32_MAX, {}),
              (Bytes{0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}));
}

// Three replies, the middle one without payload, decode the same whatever the
// split: at every single point, and one byte per piece.
TEST(WireCodecTest, RepliesDecodeTheSameAtEverySplitPoint) {
    // The stream is 19 + 14 + 15 = 48 bytes. The empty middle frame has to come out as soon as its
    // header is complete, as no payload byte follows to trigger it.
    const Bytes stream = Concat({wire::EncodeReply(7, 1, 2, Text("hello")), wire::EncodeReply(8, 2, 3, {}),
                                 wire::EncodeReply(9, 3, 4, Text("x"))});
    const std::vector<std::string> expected{"7/1/2/hello", "8/2/3/", "9/3/4/x"};
    EXPECT_EQ(Decode(FrameReader::Direction::Replies, stream, {}), expected);
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        EXPECT_EQ(Decode(FrameReader::Direction::Replies, stream, {cut}), expected) << "split at " << cut;
    }
    std::vector<size_t> bytewise;
    // Cuts 1 to 47, with the end added by Decode, make 48 pieces of one byte.
    for (size_t i = 1; i < stream.size(); ++i) bytewise.push_back(i);
    EXPECT_EQ(Decode(FrameReader::Direction::Replies, stream, bytewise), expected);
}

TEST(WireCodecTest, RequestsDecodeTheSameAtEverySplitPoint) {
    const Bytes stream = Concat({wire::EncodeRequest(1, 10, Text("ping")), wire::EncodeRequest(2, 11, {}),
                                 wire::EncodeRequest(3, 12, Text("pong!"))});
    // The third field is 0 because a request header carries only the forward sequence.
    const std::vector<std::string> expected{"1/10/0/ping", "2/11/0/", "3/12/0/pong!"};
    for (size_t a = 0; a <= stream.size(); ++a) {
        // Two cuts can put a whole piece inside one header, and b equal to a adds an empty piece.
        // Stepping b by 3 tries 287 pairs of the 39-byte stream instead of 820.
        for (size_t b = a; b <= stream.size(); b += 3) {
            EXPECT_EQ(Decode(FrameReader::Direction::Requests, stream, {a, b}), expected) << a << "," << b;
        }
    }
}

TEST(WireCodecTest, AFrameOverTheLimitEndsTheStreamAfterTheFramesBeforeIt) {
    const Bytes stream = Concat({wire::EncodeReply(1, 1, 1, Text("ok")), wire::EncodeReply(2, 2, 2, Text("123456")),
                                 wire::EncodeReply(3, 3, 3, Text("never"))});
    // With limit 5, the 6-byte payload is refused, while "ok" from the same Feed call has already
    // been delivered. "never" would fit but lies behind the refusal.
    EXPECT_EQ(Decode(FrameReader::Direction::Replies, stream, {}, 5),
              (std::vector<std::string>{"1/1/1/ok", "TOO LARGE 6"}));
    // The limit is inclusive: a payload of exactly 6 bytes passes.
    EXPECT_EQ(Decode(FrameReader::Direction::Replies, stream, {}, 6),
              (std::vector<std::string>{"1/1/1/ok", "2/2/2/123456", "3/3/3/never"}));
}

TEST(WireCodecTest, PayloadsComeFromTheAllocatorAndResetGivesBackACutOffOne) {
    std::vector<size_t> asked;
    FrameReader reader(FrameReader::Direction::Replies, [&](size_t size) {
        asked.push_back(size);
        Bytes buffer;
        // The buffer is returned empty with spare capacity, so the reader must set its size, and
        // the capacity marks it as the allocator's.
        buffer.reserve(64);
        return buffer;
    });
    const Bytes first = wire::EncodeReply(1, 1, 1, Text("abc"));
    std::vector<std::string> frames;
    const auto collect = [&](GSMessage&& m) { frames.push_back(Describe(m)); };
    // A frame cut off after one payload byte.
    ASSERT_EQ(reader.Feed(first.data(), first.size() - 2, 100, collect), FrameReader::Status::Ok);
    // 15 of the 17 bytes were fed: the 14-byte header and "a". The reader therefore waits inside
    // the payload.
    EXPECT_EQ(reader.state(), GSMessageState::Data);
    EXPECT_STREQ(GSMessageStateName(reader.state()), "Data");
    const Bytes cut = reader.Reset();
    // The buffer already has the full announced length of 3, although only one byte arrived.
    EXPECT_EQ(cut.size(), 3u);
    EXPECT_GE(cut.capacity(), 64u);
    EXPECT_EQ(reader.state(), GSMessageState::Size);
    // A new stream decodes from its start.
    const Bytes second = wire::EncodeReply(2, 5, 6, Text("z"));
    ASSERT_EQ(reader.Feed(second.data(), second.size(), 100, collect), FrameReader::Status::Ok);
    // The cut-off frame never reaches the callback, and none of its bytes leak into the next one.
    EXPECT_EQ(frames, (std::vector<std::string>{"2/5/6/z"}));
    // One request per frame, each for the exact payload length; the second frame does not reuse
    // the first buffer.
    EXPECT_EQ(asked, (std::vector<size_t>{3, 1}));
}

}  // namespace
}  // namespace kez
