// kez-gameserver: a small game server for the sample and for manual tests.
// Listens on 127.0.0.1 and answers every request frame with a reply frame of
// the same message type, forward sequence and payload; the backward sequence
// counts the replies of the connection.
//
//   kez-gameserver [--port N] [--port-file PATH] [--max-payload BYTES]
//
// --port 0 (the default) takes a free port; the port is printed on stdout
// and, with --port-file, written to that file. SIGINT or SIGTERM stops it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/WireCodec.h"

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop.store(true); }

bool ReadExact(int fd, uint8_t* out, size_t len) {
    while (len) {
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, 200);
        if (g_stop.load()) return false;
        if (r <= 0) continue;
        ssize_t n = ::recv(fd, out, len, 0);
        if (n <= 0) return false;
        out += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const uint8_t* data, size_t len) {
    while (len) {
        ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

void Serve(int fd, uint32_t maxPayload) {
    uint32_t answered = 0;
    for (;;) {
        uint8_t header[kez::wire::kRequestHeaderSize];
        if (!ReadExact(fd, header, sizeof(header))) break;
        kez::GSMessage request = kez::wire::ReadRequestHeader(header);
        if (request.Size > maxPayload) {
            std::fprintf(stderr, "kez-gameserver: request of %u bytes refused, closing\n", request.Size);
            break;
        }
        request.Data.resize(request.Size);
        if (request.Size && !ReadExact(fd, request.Data.data(), request.Size)) break;
        const std::vector<uint8_t> reply =
            kez::wire::EncodeReply(request.Type, request.SequenceIDf, ++answered, request.Data);
        if (!WriteAll(fd, reply.data(), reply.size())) break;
    }
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    std::string portFile;
    uint32_t maxPayload = 16u * 1024u * 1024u;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "kez-gameserver: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--port") {
            port = std::atoi(value().c_str());
        } else if (a == "--port-file") {
            portFile = value();
        } else if (a == "--max-payload") {
            maxPayload = static_cast<uint32_t>(std::strtoul(value().c_str(), nullptr, 10));
        } else {
            std::fprintf(stderr, "usage: kez-gameserver [--port N] [--port-file PATH] [--max-payload BYTES]\n");
            return 2;
        }
    }
    if (port < 0 || port > 65535) {
        std::fprintf(stderr, "kez-gameserver: bad port %d\n", port);
        return 2;
    }

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    int listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    // Segments of a real network path: loopback's 64 KiB segments exceed the
    // client's 20480-byte receive window, and the kernel would then send
    // replies only on window probes.
    int mss = 1460;
    ::setsockopt(listenFd, IPPROTO_TCP, TCP_MAXSEG, &mss, sizeof(mss));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(listenFd, 16) != 0) {
        std::fprintf(stderr, "kez-gameserver: cannot listen on 127.0.0.1:%d: %s\n", port, std::strerror(errno));
        return 1;
    }
    socklen_t len = sizeof(addr);
    ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    int bound = ntohs(addr.sin_port);
    std::printf("kez-gameserver listening on 127.0.0.1:%d\n", bound);
    std::fflush(stdout);
    if (!portFile.empty()) {
        std::ofstream(portFile) << bound << "\n";
    }

    std::vector<std::thread> clients;
    while (!g_stop.load()) {
        pollfd p{listenFd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Replies leave at once.
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        clients.emplace_back(Serve, fd, maxPayload);
    }
    for (auto& t : clients) t.join();
    ::close(listenFd);
    return 0;
}
