/*
 * Drives HttpClient and HttpRequest over real loopback connections against a scripted local
 * server. A test registers paths on the server, sends a request, then drains the main-thread queue
 * until the finished callback has filled an Outcome. Callbacks therefore run only while the test
 * is draining, on the thread bound in SetUp. Both sides are then compared: what the callback
 * received, and what the server recorded. Most tests go through the shared default client, so
 * TearDown aborts whatever is left and waits for it to become idle.
 */
#include <httplib.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/loop/MainThread.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpRequest.h"
#include "tests/support/HttpTestServer.h"

using namespace std::chrono_literals;
using engine::HttpClient;
using engine::HttpMethod;
using engine::HttpRequest;
using engine::HttpRequestState;
using engine::HttpResponse;
using kez::test::DrainUntil;
using kez::test::HttpTestServer;

namespace {

// Records what the main thread was handed.
struct Outcome {
    // A counter and not a flag, so that a callback delivered twice is noticed.
    int calls = 0;
    HttpRequestState state = HttpRequestState::Initial;
    bool hadResponse = false;
    // Status, message and body keep their initial values when the request ends without a response.
    int status = 0;
    std::string message;
    std::string body;
    // Starts true and is only ever combined with logical and, so a single call on another thread
    // leaves it false for good.
    bool onMainThread = true;
};

// Installs a callback that writes into out by reference, so out must outlive every callback that
// can still run. Returns the same request, which lets the call wrap Create.
std::shared_ptr<HttpRequest> Track(std::shared_ptr<HttpRequest> r, Outcome& out) {
    r->SetOnFinished([&out](HttpRequest& req, HttpResponse* resp) {
        out.calls++;
        out.onMainThread = out.onMainThread && engine::MainThread::IsMainThread();
        out.state = req.State();
        out.hadResponse = resp != nullptr;
        if (resp) {
            out.status = resp->StatusCode();
            out.message = resp->Message();
            out.body = resp->DataAsText();
        }
    });
    return r;
}

// Builds a repeatable body whose byte i is (i * 131 + i / 7) mod 256; byte 7, for example, is 918
// mod 256 = 150. The i / 7 term stretches the repeat from 256 bytes to 896, so lost or swapped
// blocks show up. Byte 0 is zero, so the body cannot be treated as a C string.
std::string Pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    return s;
}

class HttpClientTest : public ::testing::Test {
protected:
    // Makes the test's thread the main thread, which is the one that drains callbacks and the one
    // IsMainThread is checked against.
    void SetUp() override { engine::MainThread::BindCurrentThread(); }
    // Runs before the server member is destroyed, so requests are given up to 5 s to leave the
    // shared client while the server still exists.
    void TearDown() override {
        HttpClient::Default().AbortAll();
        DrainUntil([] { return HttpClient::Default().ActiveCount() == 0; }, 5s);
    }
    // Sends the request and drains until its callback has run. The request's callback must write
    // to this same out, and out.calls must be 0 on entry; otherwise the wait ends at once.
    bool Run(const std::shared_ptr<HttpRequest>& r, Outcome& out) {
        EXPECT_TRUE(r->Send());
        return DrainUntil([&] { return out.calls > 0; });
    }
    // The fixture is built anew for each test, so paths and recorded requests do not carry over
    // from one test to the next.
    HttpTestServer server;
};

TEST_F(HttpClientTest, GetDeliversStatusBodyAndProgressOnTheMainThread) {
    const std::string body = Pattern(300000);
    server.Serve("/file.bin", body);
    Outcome out;
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    auto r = Track(HttpRequest::Create(server.Url("/file.bin")), out);
    r->SetOnProgress([&](HttpRequest&, std::int64_t done, std::int64_t total) { progress.emplace_back(done, total); });
    ASSERT_TRUE(Run(r, out));
    // The condition is never met, so this keeps draining for the full 20 ms; a second callback
    // would raise calls to 2.
    DrainUntil([] { return false; }, 20ms);  // nothing further may arrive
    EXPECT_EQ(out.calls, 1);
    EXPECT_TRUE(out.onMainThread);
    EXPECT_EQ(out.state, HttpRequestState::Finished);
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.message, "OK");
    EXPECT_EQ(out.body, body);
    ASSERT_FALSE(progress.empty());
    // The last report must carry the full size as its total; the number of bytes received is
    // checked through Downloaded.
    EXPECT_EQ(progress.back().second, static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(r->Downloaded(), static_cast<std::int64_t>(body.size()));
    ASSERT_NE(r->Response(), nullptr);
    EXPECT_TRUE(r->Response()->IsSuccess());
    EXPECT_EQ(server.Requests().at(0).method, "GET");
}

TEST_F(HttpClientTest, StatusCodesAndTransportFailures) {
    server.Status("/missing", 404, "gone");
    server.Status("/broken", 500, "boom");
    server.Status("/notmodified", 304);
    // The reply is held back for 5 s while each request below gets 300 ms, so this case ends as
    // TimedOut.
    server.Stall("/stall", 5s, "late");
    server.Cut("/cut", Pattern(200000), 100000);
    server.Redirect("/loop", "/loop");
    // A port nobody listens on: bind one and close it again.
    const int closedPort = kez::test::UnusedLocalPort();
    // Any HTTP status, even 404 or 500, counts as Finished and comes with a response. Failures of
    // the transfer itself give no response, only an error text, so their status of 0 is not
    // compared.
    struct Case {
        std::string url;
        HttpRequestState state;
        bool response;
        int status;
        bool success;
    } cases[] = {
        {server.Url("/missing"), HttpRequestState::Finished, true, 404, false},
        {server.Url("/broken"), HttpRequestState::Finished, true, 500, false},
        {server.Url("/notmodified"), HttpRequestState::Finished, true, 304, true},
        {server.Url("/stall"), HttpRequestState::TimedOut, false, 0, false},
        {server.Url("/cut"), HttpRequestState::Error, false, 0, false},
        {server.Url("/loop"), HttpRequestState::Error, false, 0, false},
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/x", HttpRequestState::Error, false, 0, false},
        {"not a url", HttpRequestState::Error, false, 0, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.url);
        Outcome out;
        auto r = Track(HttpRequest::Create(c.url), out);
        r->SetTimeout(300ms);
        ASSERT_TRUE(Run(r, out));
        EXPECT_EQ(out.calls, 1);
        EXPECT_EQ(out.state, c.state) << engine::HttpRequestStateName(out.state);
        EXPECT_EQ(out.hadResponse, c.response);
        if (c.response) {
            EXPECT_EQ(out.status, c.status);
            EXPECT_EQ(r->Response()->IsSuccess(), c.success);
        } else {
            EXPECT_FALSE(r->ErrorText().empty());
        }
    }
    // The first request plus one for each redirect followed: a limit of N lets the server see N +
    // 1 requests before the loop ends in an error.
    EXPECT_EQ(server.RequestCount("/loop"), 1u + HttpRequest::kDefaultMaxRedirects);
}

TEST_F(HttpClientTest, RedirectIsFollowedAndItsBodyNeverDelivered) {
    server.Serve("/real", "the resource");
    server.Redirect("/a", "/b", 301);
    server.Redirect("/b", "/real", 307);
    // Runs the same chain, /a to /b to /real, once with a buffered body and once with a streamed
    // one.
    for (bool streaming : {false, true}) {
        Outcome out;
        std::string streamed;
        auto r = HttpRequest::Create(server.Url("/a"));
        r->SetUseStreaming(streaming);
        r->SetOnFinished([&](HttpRequest& req, HttpResponse* resp) {
            ASSERT_NE(resp, nullptr);
            // Fragments are collected on each call, so text from a redirect reply would end up in
            // streamed and break the comparison below.
            for (auto& f : resp->GetStreamedFragments()) streamed.append(f.begin(), f.end());
            // A streamed request can call back before its body is complete. Counting only the
            // final call makes Run wait for the whole body.
            if (!resp->IsStreamed() || resp->IsStreamingFinished()) {
                out.calls++;
                out.state = req.State();
                out.status = resp->StatusCode();
                out.body = resp->IsStreamed() ? streamed : resp->DataAsText();
            }
        });
        ASSERT_TRUE(Run(r, out));
        EXPECT_EQ(out.status, 200);
        EXPECT_EQ(out.body, "the resource");
    }
}

TEST_F(HttpClientTest, ServerAddressIsContactedWhileTheUrlKeepsItsHost) {
    // The URL names a host that need not resolve; the connection goes to the separate address
    // given to Create.
    const std::string host = "content.kez.test:" + std::to_string(server.Port());
    server.ServeForHost("/res.bin", host, "payload");
    // The address may be a bare IP, an IP with a port, or a whole URL whose path has no effect.
    // With the bare IP the port has to come from the request's URL.
    for (std::string address : {std::string("127.0.0.1"), "127.0.0.1:" + std::to_string(server.Port()),
                                "http://127.0.0.1:" + std::to_string(server.Port()) + "/ignored"}) {
        SCOPED_TRACE(address);
        Outcome out;
        auto r = Track(HttpRequest::Create("http://" + host + "/res.bin", HttpMethod::Get, address), out);
        ASSERT_TRUE(Run(r, out));
        EXPECT_EQ(out.status, 200);
        EXPECT_EQ(out.body, "payload");
    }
    // The Host header keeps the name and port from the URL, whichever form of address was used.
    for (auto& rec : server.Requests()) EXPECT_EQ(rec.host, host);
}

TEST_F(HttpClientTest, PostEncodesFieldsPartsAndJson) {
    server.Handle("/post",
                  [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    const std::string name = "\xe5\x90\x8d\xe5\xad\x97 & =";  // UTF-8 text with reserved chars
    // Posts the same two fields under the given form usage, optionally with binary parts, and
    // returns the server's record of it. Run has already waited for the reply, so the last record
    // is this request.
    auto send = [&](engine::HttpFormUsage usage, bool withPart) {
        Outcome out;
        auto r = Track(HttpRequest::Create(server.Url("/post"), HttpMethod::Post), out);
        r->SetFormUsage(usage);
        r->AddField("name", name);
        r->AddField("n", "1");
        if (withPart) {
            // The bytes include 0 and 255, so a text conversion along the way would damage them.
            r->AddBinaryData("blob", {0, 1, 2, 255});
            r->AddBinaryData("pic", {9, 8}, "a.png", "image/png");
        }
        EXPECT_TRUE(Run(r, out));
        EXPECT_EQ(out.status, 200);
        return server.Requests().back();
    };
    auto form = send(engine::HttpFormUsage::Automatic, false);
    EXPECT_EQ(form.method, "POST");
    // Searched for and not compared whole, because a content type may carry parameters, such as
    // the multipart boundary.
    EXPECT_NE(form.contentType.find("application/x-www-form-urlencoded"), std::string::npos);
    EXPECT_EQ(form.params.find("name")->second, name);
    EXPECT_EQ(form.params.find("n")->second, "1");

    // Under Automatic the presence of binary data alone switches the encoding from URL-encoded to
    // multipart.
    auto multi = send(engine::HttpFormUsage::Automatic, true);
    EXPECT_NE(multi.contentType.find("multipart/form-data"), std::string::npos);
    EXPECT_EQ(multi.parts.find("name")->second.content, name);
    const auto& blob = multi.parts.find("blob")->second;
    // The length is passed explicitly because the first byte is zero and would otherwise end the
    // literal.
    EXPECT_EQ(blob.content, std::string("\0\1\2\xff", 4));
    EXPECT_EQ(blob.fileName, "");
    const auto& pic = multi.parts.find("pic")->second;
    EXPECT_EQ(pic.fileName, "a.png");
    EXPECT_EQ(pic.contentType, "image/png");

    auto json = send(engine::HttpFormUsage::RawJSon, false);
    EXPECT_EQ(json.contentType, "application/json");
    // The keys appear as n, name although name was added first, and the number is written as a
    // string. The UTF-8 bytes, the ampersand and the equals sign pass through unescaped.
    EXPECT_EQ(json.body, "{\"n\":\"1\",\"name\":\"" + name + "\"}");
}

TEST_F(HttpClientTest, CacheSwitchAndTimeoutSettings) {
    server.Serve("/c", "x");
    for (bool off : {true, false}) {
        Outcome out;
        auto r = Track(HttpRequest::Create(server.Url("/c")), out);
        r->SetDisableCache(off);
        ASSERT_TRUE(Run(r, out));
        auto headers = server.Requests().back().headers;
        auto it = headers.find("Cache-Control");
        // Tests both directions: the no-cache header must be there when the cache is off and must
        // not be there when it is on.
        EXPECT_EQ(it != headers.end() && it->second == "no-cache", off);
    }
    // This request is not sent; it only exposes the default time-outs.
    auto r = HttpRequest::Create(server.Url("/c"));
    EXPECT_EQ(r->ConnectTimeout(), 20s);
    EXPECT_EQ(r->Timeout(), 60s);
}

// The consumer falls behind: the transfer pauses instead of piling fragments up.
TEST_F(HttpClientTest, StreamedFragmentsAreBoundedAndOrdered) {
    const std::size_t fragment = 64 * 1024;
    // 40 full fragments and a tail of 1234 bytes, so 41 fragments are expected.
    const std::string body = Pattern(40 * fragment + 1234);
    server.Serve("/big", body);
    auto r = HttpRequest::Create(server.Url("/big"));
    r->SetUseStreaming(true);
    r->SetStreamFragmentSize(fragment);
    // With at most two fragments waiting, the worker has to pause until the callback takes some.
    r->SetMaxFragmentQueueLength(2);
    std::string got;
    std::size_t largestBatch = 0, calls = 0;
    bool finished = false;
    std::vector<std::size_t> sizes;
    r->SetOnFinished([&](HttpRequest&, HttpResponse* resp) {
        ASSERT_NE(resp, nullptr);
        calls++;
        // Takes the fragments queued so far; their number shows how far the worker ran ahead.
        auto batch = resp->GetStreamedFragments();
        largestBatch = std::max(largestBatch, batch.size());
        for (auto& f : batch) {
            sizes.push_back(f.size());
            got.append(f.begin(), f.end());
        }
        finished = resp->IsStreamingFinished();
    });
    ASSERT_TRUE(r->Send());
    // A slow consumer: each batch is taken only after the worker had time to run ahead.
    const auto end = std::chrono::steady_clock::now() + 20s;
    // The deadline turns a transfer that never resumes into a failed assertion instead of a hang.
    while (!finished && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(15ms);
        engine::MainThread::Drain();
    }
    ASSERT_TRUE(finished);
    EXPECT_EQ(got.size(), body.size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing more than 2.6 million bytes.
    EXPECT_TRUE(got == body);
    ASSERT_EQ(sizes.size(), 41u);
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], fragment);
    EXPECT_EQ(sizes.back(), 1234u);
    // The queue never held more than its limit, plus the short tail at the end.
    EXPECT_LE(largestBatch, 3u);
    // 41 fragments in batches of at most 3 need at least 14 calls, so more than 10 shows that
    // delivery really was spread out.
    EXPECT_GT(calls, 10u);
    EXPECT_EQ(r->State(), HttpRequestState::Finished);
}

TEST_F(HttpClientTest, AbortEndsARequestOnceWithoutResponse) {
    server.Stall("/stall", 10s, "late");
    Outcome out;
    auto r = Track(HttpRequest::Create(server.Url("/stall")), out);
    ASSERT_TRUE(r->Send());
    EXPECT_FALSE(r->Send());  // still in flight
    // Waits until the server has seen the request, so the abort hits a running transfer and not
    // one still waiting to start.
    ASSERT_TRUE(DrainUntil([&] { return server.RequestCount("/stall") == 1; }));
    r->Abort();
    // The state changes within Abort itself; the callback follows once the queue is drained.
    EXPECT_EQ(r->State(), HttpRequestState::Aborted);
    ASSERT_TRUE(DrainUntil([&] { return out.calls > 0; }));
    DrainUntil([] { return false; }, 20ms);
    EXPECT_EQ(out.calls, 1);
    EXPECT_EQ(out.state, HttpRequestState::Aborted);
    EXPECT_FALSE(out.hadResponse);
    EXPECT_EQ(HttpClient::Default().ActiveCount(), 0u);

    // A completed request can be sent again.
    server.Serve("/again", "second");
    Outcome again;
    auto r2 = Track(HttpRequest::Create(server.Url("/again")), again);
    ASSERT_TRUE(Run(r2, again));
    // Without this reset Run would return on the count from the first round, before the second
    // reply arrived.
    again.calls = 0;
    ASSERT_TRUE(Run(r2, again));
    EXPECT_EQ(again.calls, 1);
    EXPECT_EQ(again.body, "second");
}

TEST_F(HttpClientTest, BodyOverTheSizeLimitFails) {
    server.Serve("/big", Pattern(100000));
    Outcome out;
    auto r = Track(HttpRequest::Create(server.Url("/big")), out);
    // Half the size of the served body. Going over the limit fails the request instead of
    // delivering a shortened body.
    r->SetMaxBodySize(50000);
    ASSERT_TRUE(Run(r, out));
    EXPECT_EQ(out.state, HttpRequestState::Error);
    EXPECT_FALSE(out.hadResponse);
    EXPECT_NE(r->ErrorText().find("larger than"), std::string::npos);
}

TEST_F(HttpClientTest, ClientDestructionJoinsItsWorkerWithRequestsInFlight) {
    server.Stall("/stall", 10s);
    Outcome out;
    auto r = Track(HttpRequest::Create(server.Url("/stall")), out);
    const auto start = std::chrono::steady_clock::now();
    {
        // A client of its own, so that its destructor runs at the end of this block while the
        // request is still stalled.
        HttpClient client;
        ASSERT_TRUE(r->Send(client));
        ASSERT_TRUE(DrainUntil([&] { return server.RequestCount("/stall") == 1; }));
    }
    // The server stalls for 10 s, so finishing in under 5 s shows that the destructor does not
    // wait for the reply.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    DrainUntil([] { return false; }, 20ms);
    // A request cut off by the client's destruction does not call back, even when the queue is
    // drained afterwards.
    EXPECT_EQ(out.calls, 0);
}

// A listener whose accept queue is full drops new connection attempts, so the
// connect phase itself runs out of time.
TEST_F(HttpClientTest, ConnectPhaseTimeOutIsReportedAsSuch) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the system picks a free one; getsockname reads it back for the URL.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, because a connect that finds the queue full would otherwise hold up the
        // test itself.
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        // The fillers stay open until the request has ended, so the queue remains full throughout.
        fillers.push_back(c);
    }
    Outcome out;
    auto r = Track(HttpRequest::Create("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/"), out);
    // Far shorter than the overall limit of 5 s, so the resulting state tells which of the two ran
    // out.
    r->SetConnectTimeout(300ms);
    r->SetTimeout(5s);
    ASSERT_TRUE(Run(r, out));
    EXPECT_EQ(out.state, HttpRequestState::ConnectionTimedOut) << engine::HttpRequestStateName(out.state);
    EXPECT_FALSE(out.hadResponse);
    for (int c : fillers) ::close(c);
    ::close(listener);
}

TEST_F(HttpClientTest, AbsoluteUrlCheck) {
    EXPECT_TRUE(HttpRequest::IsAbsoluteUrl("http://a.b/c"));
    EXPECT_TRUE(HttpRequest::IsAbsoluteUrl("https://127.0.0.1:8080/x?y=1"));
    EXPECT_FALSE(HttpRequest::IsAbsoluteUrl("/relative/path"));
    // A scheme alone is not enough: file and ftp URLs are refused, while http and https are
    // accepted.
    EXPECT_FALSE(HttpRequest::IsAbsoluteUrl("file:///etc/passwd"));
    EXPECT_FALSE(HttpRequest::IsAbsoluteUrl("ftp://a.b/c"));
    EXPECT_FALSE(HttpRequest::IsAbsoluteUrl(""));
}

}  // namespace
