// Replies per second delivered to the main thread by SocketConnection, against
// a plain blocking-socket client doing the same framing, both talking to the
// same local echo server with the same window of requests in flight.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "bench/CountingNew.h"
#include "services/SocketConnection.h"
#include "services/WireCodec.h"

namespace {

// Sends a fixed number of small requests to an echo server on a thread of this process and times
// how fast the replies come back. One benchmark drives SocketConnection by repeated updates on the
// calling thread, the other uses a blocking writer thread and blocking reads. Both keep at most
// kWindow requests unanswered and start the clock only after connecting. Each leaves its rate in a
// global, from which main prints the ratio.
constexpr size_t kPayload = 64;
constexpr uint64_t kWindow = 4096;

// Read as a decimal number, one million when the variable is unset. Text without digits gives 0;
// the loops then end at once, both rates are 0 and main prints no ratio.
uint64_t MessageCount() {
    const char* env = std::getenv("KEZ_BENCH_SOCKET_MESSAGES");
    return env ? std::strtoull(env, nullptr, 10) : 1000000;
}

// Echo server: answers every request frame with a reply frame carrying the
// same type, sequence and payload. Replies are batched per read so that the
// server is never the bottleneck.
class EchoServer {
public:
    EchoServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Segments of a real network path. Loopback's 64 KiB segments exceed
        // the client's 20480-byte receive window, and the kernel then sends
        // only on window probes.
        int mss = 1460;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_MAXSEG, &mss, sizeof(mss));
        // The port stays 0, so the kernel picks a free one at bind, and getsockname then reads it
        // back for Port().
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        ::listen(fd_, 16);
        socklen_t len = sizeof(addr);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last, when the socket is listening and the port is known. A client may connect
        // before the thread reaches accept, as the backlog holds it.
        thread_ = std::thread([this] { Run(); });
    }
    // The flag is set before the shutdown, so the thread finds it when poll returns. The socket is
    // closed only after the join, while nobody uses the descriptor. A client must have closed its
    // connection by then, or Serve would still wait in recv and the join with it.
    ~EchoServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    uint16_t Port() const { return port_; }

private:
    void Run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The timeout of 200 ms lets the loop look at stop_ even if nobody connects.
            if (::poll(&p, 1, 200) <= 0) continue;
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            // As game servers do: replies leave at once.
            int one = 1;
            ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            // Serves one client to its end before accepting the next.
            Serve(c);
            ::close(c);
        }
    }
    void Serve(int c) {
        std::vector<uint8_t> in(1 << 16), out;
        out.reserve(1 << 17);
        uint32_t answered = 0;
        // Lives as long as the connection, because a recv can end in the middle of a frame.
        kez::wire::FrameReader requests(kez::wire::FrameReader::Direction::Requests);
        for (;;) {
            ssize_t n = ::recv(c, in.data(), in.size(), 0);
            // Zero means that the client closed its side, a negative value an error; both end the
            // connection.
            if (n <= 0) return;
            out.clear();
            const auto status = requests.Feed(in.data(), static_cast<size_t>(n), UINT32_MAX, [&](kez::GSMessage&& m) {
                // An offset and not a pointer, since the resize may move the buffer. All replies
                // of one read are appended here and sent together below.
                const size_t at = out.size();
                out.resize(at + kez::wire::kReplyHeaderSize + m.Data.size());
                kez::wire::WriteReplyHeader(&out[at], m.Size, m.Type, m.SequenceIDf, ++answered);
                std::copy(m.Data.begin(), m.Data.end(),
                          out.begin() + static_cast<std::ptrdiff_t>(at + kez::wire::kReplyHeaderSize));
            });
            if (status != kez::wire::FrameReader::Status::Ok) return;
            size_t sent = 0;
            while (sent < out.size()) {
                // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed
                // peer into an error result instead of a signal that would end the process.
                ssize_t w = ::send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
                if (w <= 0) return;
                sent += static_cast<size_t>(w);
            }
        }
    }

    int fd_;
    uint16_t port_;
    // Written by the destructor's thread and read by the server's.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Zero means that the benchmark has not run, for example because a filter left it out.
double g_connectionRate = 0;
double g_plainRate = 0;

void BM_SocketConnection(benchmark::State& state) {
    EchoServer server;
    const uint64_t total = MessageCount();
    std::vector<uint8_t> payload(kPayload, 0x42);
    for (auto _ : state) {
        auto c = kez::SocketConnection::Create();
        uint64_t received = 0;
        bool connected = false;
        // The callbacks change plain locals by reference, without locks, so they rely on UpdateAll
        // calling them on this thread.
        c->OnSocketConnected = [&](kez::SocketConnection*) { connected = true; };
        c->OnSocketMessage = [&](kez::SocketConnection*, uint16_t, uint32_t, uint32_t, std::string_view p) {
            // Adds 1 only for a reply of the full payload size.
            received += p.size() == kPayload;
        };
        c->Connect("127.0.0.1", server.Port());
        float t = 0;
        while (!connected) {
            // The time passed in is a made-up clock that advances 1 ms per call, however long the
            // call took.
            kez::SocketConnection::UpdateAll(t += 0.001f);
            std::this_thread::yield();
        }
        uint64_t sent = 0;
        uint64_t allocationsAtHalf = 0, receivedAtHalf = 0;
        auto start = std::chrono::steady_clock::now();
        while (received < total) {
            // Refills the window before each update. With 5,000 sent and 1,000 received, 96 more
            // go out.
            while (sent < total && sent - received < kWindow) {
                c->Send(1, c->NextSequence(), payload);
                ++sent;
            }
            uint64_t before = received;
            kez::SocketConnection::UpdateAll(t += 0.001f);
            // Taken once, at the first update that reaches half of the total; zero stands for not
            // yet taken. Allocations after this point exclude the growth of buffers at the start.
            if (receivedAtHalf == 0 && received >= total / 2) {
                receivedAtHalf = received;
                allocationsAtHalf = g_allocations.load();
            }
            // Gives up the processor only when the update brought nothing, so a busy stream is not
            // slowed down.
            if (received == before) std::this_thread::yield();
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        uint64_t steadyAllocations = g_allocations.load() - allocationsAtHalf;
        uint64_t steadyMessages = received - receivedAtHalf;
        state.SetIterationTime(seconds);
        g_connectionRate = received / seconds;
        state.counters["replies_per_s"] = g_connectionRate;
        state.counters["allocs_per_msg_steady"] =
            steadyMessages ? static_cast<double>(steadyAllocations) / steadyMessages : 0;
        c->Dispose();
        // One more update after Dispose, while the locals captured by the callbacks still exist.
        kez::SocketConnection::UpdateAll(t);
    }
}

// Repeats send until all bytes are taken, as one call may accept fewer. Returns false on the first
// error; a length of zero succeeds at once.
bool WriteAll(int fd, const uint8_t* data, size_t len) {
    while (len) {
        ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// The counterpart for reading: false also when the stream ends before len bytes have arrived.
bool ReadAll(int fd, uint8_t* data, size_t len) {
    while (len) {
        ssize_t n = ::recv(fd, data, len, 0);
        if (n <= 0) return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// The baseline: a writer thread writes each frame with one blocking send; the
// calling thread reads each reply header and payload with blocking reads.
void BM_PlainBlockingClient(benchmark::State& state) {
    EchoServer server;
    const uint64_t total = MessageCount();
    for (auto _ : state) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(server.Port());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            state.SkipWithError("connect failed");
            return;
        }
        // Raised by the reading thread and watched by the writer, which holds back while kWindow
        // requests are unanswered.
        std::atomic<uint64_t> received{0};
        auto start = std::chrono::steady_clock::now();
        std::thread writer([&] {
            uint8_t frame[kez::wire::kRequestHeaderSize + kPayload];
            // Fills the payload once; the loop then rewrites only the header, with sequence
            // numbers from 1.
            std::memset(frame, 0x42, sizeof(frame));
            for (uint64_t sent = 0; sent < total; ++sent) {
                while (sent - received.load(std::memory_order_acquire) >= kWindow) std::this_thread::yield();
                kez::wire::WriteRequestHeader(frame, kPayload, 1, static_cast<uint32_t>(sent + 1));
                if (!WriteAll(fd, frame, sizeof(frame))) return;
            }
        });
        uint8_t header[kez::wire::kReplyHeaderSize];
        uint8_t body[kPayload];
        while (received.load() < total) {
            if (!ReadAll(fd, header, sizeof(header))) break;
            const uint32_t len = kez::wire::ReadReplyHeader(header).Size;
            // The length is checked before the read, because body has room for exactly kPayload
            // bytes.
            if (len != kPayload || !ReadAll(fd, body, len)) break;
            received.fetch_add(1, std::memory_order_release);
        }
        // Taken before the join, so ending the thread is not part of the time.
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        writer.join();
        ::close(fd);
        state.SetIterationTime(seconds);
        g_plainRate = received.load() / seconds;
        state.counters["replies_per_s"] = g_plainRate;
    }
}

// One iteration is the whole message count, and manual time takes the seconds measured inside,
// which leaves out connecting and closing.
BENCHMARK(BM_SocketConnection)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBlockingClient)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Needs both rates, which also keeps the division from a zero divisor.
    if (g_connectionRate > 0 && g_plainRate > 0) {
        std::printf("SocketConnection replies/s: %.0f, plain blocking client: %.0f, ratio: %.2f (goal >= 0.50)\n",
                    g_connectionRate, g_plainRate, g_connectionRate / g_plainRate);
    }
    return 0;
}
