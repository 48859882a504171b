/*
 * Runs script HTTP requests against a local test server and checks the outcome each callback is
 * given, how often callbacks run and which bodies reach the server. A test registers routes on the
 * fixture's server, builds a request, adds callbacks, calls Send and then waits in DrainUntil
 * until a variable captured by a callback, or the request's own state, shows the end. The default
 * client, its quitting flag, the body limit and the script generation are static state shared
 * between tests. For that reason the fixture ends leftover transfers and clears the flag after
 * each test. Callbacks have to be added before the Send they belong to, because a completed send
 * empties the list.
 */
#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/loop/MainThread.h"
#include "platform/net/HttpClient.h"
#include "services/HttpRequest.h"
#include "tests/support/HttpTestServer.h"

using namespace std::chrono_literals;
using kez::HttpRequest;
using kez::HttpResponse;
using kez::test::DrainUntil;
using kez::test::HttpTestServer;

namespace {

// GoogleTest builds a new fixture object for each test, so routes and recorded requests start
// empty, while the HTTP client behind Default() carries over from one test to the next.
class ScriptHttpRequestTest : public ::testing::Test {
protected:
    void SetUp() override { engine::MainThread::BindCurrentThread(); }
    void TearDown() override {
        // Abort first, then drain, so that aborted transfers have finished before the next test
        // starts; the wait gives up after five seconds.
        engine::HttpClient::Default().AbortAll();
        DrainUntil([] { return engine::HttpClient::Default().ActiveCount() == 0; }, 5s);
        // Needed even though the quitting test resets the flag itself: a failed ASSERT there
        // returns from the test body early, and the flag would stay set for the following tests.
        engine::HttpClient::SetQuitting(false);
    }
    // Sends and waits for the first callback; returns its response.
    std::shared_ptr<HttpResponse> Fetch(const std::shared_ptr<HttpRequest>& r) {
        std::shared_ptr<HttpResponse> got;
        // The callback writes to a local by reference, which works because this function stays in
        // the wait below until the response arrives.
        r->AddCallback([&got](const std::shared_ptr<HttpResponse>& resp) { got = resp; });
        r->Send();
        // EXPECT records a timeout but does not stop the function, so the result is null in that
        // case and callers assert on it before reading fields.
        EXPECT_TRUE(DrainUntil([&] { return got != nullptr; }));
        return got;
    }
    // As a member it outlives TearDown, so the server is still there while the last transfers are
    // aborted and drained.
    HttpTestServer server;
};

TEST_F(ScriptHttpRequestTest, RefusesOtherMethodsAndRelativeUrls) {
    const std::string url = server.Url("/x");
    // The method is compared exactly: "get" and "Post" are refused just like the unsupported "PUT"
    // and the empty string.
    for (std::string method : {"get", "Post", "PUT", "DELETE", ""}) {
        EXPECT_THROW(HttpRequest::Request(url, method), std::invalid_argument) << method;
    }
    EXPECT_THROW(HttpRequest::Request("/relative", "GET"), std::invalid_argument);
    // A host name without a scheme counts as relative too.
    EXPECT_THROW(HttpRequest::Request("www.example.test/x", "GET"), std::invalid_argument);
    EXPECT_NO_THROW(HttpRequest::Request(url, "GET"));
    EXPECT_NO_THROW(HttpRequest::Request(url, "POST"));
    auto r = HttpRequest::Request(url, "GET");
    EXPECT_EQ(r->ClientRequest().ConnectTimeout(), 20s);
    EXPECT_EQ(r->ClientRequest().Timeout(), 60s);
    // A bare number means seconds, while the next test passes a chrono duration to the same
    // setter.
    r->SetTimeout(5);
    EXPECT_EQ(r->ClientRequest().Timeout(), 5s);
    EXPECT_EQ(r->State(), 0);
}

TEST_F(ScriptHttpRequestTest, ResponsesWithAndWithoutAnAnswer) {
    server.Serve("/ok", "hello");
    server.Status("/missing", 404, "not here");
    server.Status("/same", 304);
    server.Stall("/slow", 5s);
    // State 3 means an answer arrived, whatever its status: 404 and 304 end there too. Without an
    // answer the status is -1, and the state tells a timeout (7) from another failure (4). Success
    // covers 304 as well as 200.
    struct Case {
        std::string path;
        int status;
        bool success;
        std::string text;
        std::string message;
        int state;
    } cases[] = {
        {"/ok", 200, true, "hello", "OK", 3},
        {"/missing", 404, false, "not here", "Not Found", 3},
        {"/same", 304, true, "", "Not Modified", 3},
        // Without a response the message is the transport's reason.
        {"/slow", -1, false, "", "timed out", 7},
        {"refused", -1, false, "", "Failed to connect", 4},
    };
    const std::string refusedUrl = "http://127.0.0.1:" + std::to_string(kez::test::UnusedLocalPort()) + "/x";
    for (auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = HttpRequest::Request(c.path == "refused" ? refusedUrl : server.Url(c.path), "GET");
        // Far shorter than the five-second stall of "/slow", so that case ends by timeout, yet
        // long enough for the local answers.
        r->SetTimeout(300ms);
        auto resp = Fetch(r);
        ASSERT_TRUE(resp);
        EXPECT_EQ(resp->StatusCode(), c.status);
        EXPECT_EQ(resp->IsSuccess(), c.success);
        EXPECT_EQ(resp->DataAsText(), c.text);
        // Transport messages may carry more detail, so a part of the text is enough; a status
        // message has to match in full.
        if (c.status == -1) {
            EXPECT_NE(resp->Message().find(c.message), std::string::npos) << resp->Message();
        } else {
            EXPECT_EQ(resp->Message(), c.message);
        }
        EXPECT_EQ(resp->ReqState(), c.state);
        // An answer with an empty body, such as the 304, still has data; a missing value means
        // that no answer came.
        EXPECT_EQ(resp->Data().has_value(), c.status != -1);
    }
}

// A server that sends an endless body cannot make a script request buffer it:
// past the maximum body size the request fails like any other error.
TEST_F(ScriptHttpRequestTest, BodiesPastTheMaximumSizeFailTheRequest) {
    const std::uint64_t saved = HttpRequest::MaxBodySize;
    // 1 << 20 is 1,048,576 bytes. The limit is static, so it applies to both requests below until
    // the saved value is put back.
    HttpRequest::MaxBodySize = 1 << 20;
    // Atomic because the server's handler adds to it on another thread while the test reads it.
    std::atomic<std::size_t> sent{0};
    server.Handle("/flood", [&sent](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [&sent](size_t, httplib::DataSink& sink) {
            const std::string chunk(64 * 1024, 'x');
            // The provider is called again for as long as it returns true. It ends at 64 MiB, so
            // the test finishes even if the client never hangs up, or when a write fails because
            // the client has closed the connection.
            if (sent.load() >= (64u << 20) || !sink.write(chunk.data(), chunk.size())) {
                sink.done();
                return true;
            }
            sent += chunk.size();
            return true;
        });
    });
    // Exactly as long as the limit, to show that the limit itself is still allowed and only a
    // longer body fails.
    server.Serve("/limit", std::string(1 << 20, 'y'));

    auto flood = Fetch(HttpRequest::Request(server.Url("/flood"), "GET"));
    ASSERT_TRUE(flood);
    EXPECT_EQ(flood->ReqState(), 4);
    EXPECT_EQ(flood->StatusCode(), -1);
    EXPECT_FALSE(flood->Data().has_value());
    // Chunks are 64 KiB, so the limit is passed with the 17th. A total below 64 MiB shows that the
    // client broke off the transfer instead of reading it to the end and failing afterwards.
    EXPECT_LT(sent.load(), std::size_t(64) << 20);

    auto whole = Fetch(HttpRequest::Request(server.Url("/limit"), "GET"));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->StatusCode(), 200);
    EXPECT_EQ(whole->Data()->size(), std::size_t(1) << 20);
    HttpRequest::MaxBodySize = saved;
}

TEST_F(ScriptHttpRequestTest, CallbacksRunInOrderOncePerSend) {
    server.Serve("/ok", "hello");
    auto r = HttpRequest::Request(server.Url("/ok"), "GET");
    std::vector<std::string> order;
    std::shared_ptr<HttpResponse> a, b;
    r->AddCallback([&](const std::shared_ptr<HttpResponse>& resp) {
        order.push_back("A");
        a = resp;
    });
    // A null callback is accepted and passed over; it neither throws nor stops B from running.
    r->AddCallback(nullptr);
    r->AddCallback([&](const std::shared_ptr<HttpResponse>& resp) {
        order.push_back("B");
        b = resp;
    });
    r->Send();
    ASSERT_TRUE(DrainUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"A", "B"}));
    // Both callbacks get the same response object, not equal copies.
    EXPECT_EQ(a, b);
    // Sent again: only callbacks added since fire.
    r->AddCallback([&](const std::shared_ptr<HttpResponse>&) { order.push_back("C"); });
    r->Send();
    ASSERT_TRUE(DrainUntil([&] { return order.size() == 3; }));
    // The condition never holds, so this pumps for the full 20 ms and gives an unwanted extra
    // callback time to show up.
    DrainUntil([] { return false; }, 20ms);
    EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C"}));
}

// A second Send while the first is under way changes nothing: the first
// completion still reaches the callbacks, once.
TEST_F(ScriptHttpRequestTest, SendWhileInFlightKeepsTheCompletion) {
    server.Serve("/ok", "hello");
    auto r = HttpRequest::Request(server.Url("/ok"), "GET");
    int calls = 0;
    r->AddCallback([&](const std::shared_ptr<HttpResponse>& resp) {
        calls++;
        EXPECT_EQ(resp->DataAsText(), "hello");
    });
    r->Send();
    r->Send();
    ASSERT_TRUE(DrainUntil([&] { return calls == 1; }));
    DrainUntil([] { return false; }, 20ms);
    EXPECT_EQ(calls, 1);
    // The second Send did not reach the server either, so it is ignored rather than queued.
    EXPECT_EQ(server.RequestCount("/ok"), 1u);
}

TEST_F(ScriptHttpRequestTest, DroppedRequestStillCompletes) {
    server.Serve("/ok", "hello");
    std::string text;
    {
        // The test's own pointer ends with this block, before the completion is handled, so the
        // request must be kept alive elsewhere while in flight. The text lives outside the block
        // because the callback writes to it later.
        auto r = HttpRequest::Request(server.Url("/ok"), "GET");
        r->AddCallback([&](const std::shared_ptr<HttpResponse>& resp) { text = resp->DataAsText(); });
        r->Send();
    }
    ASSERT_TRUE(DrainUntil([&] { return !text.empty(); }));
    EXPECT_EQ(text, "hello");
}

TEST_F(ScriptHttpRequestTest, QuittingAndAnEndedScriptStateDropCompletions) {
    server.Serve("/ok", "hello");
    for (bool quitting : {true, false}) {
        SCOPED_TRACE(quitting);
        auto r = HttpRequest::Request(server.Url("/ok"), "GET");
        int calls = 0;
        r->AddCallback([&](const std::shared_ptr<HttpResponse>&) { calls++; });
        r->Send();
        if (quitting) {
            engine::HttpClient::SetQuitting(true);
        } else {
            HttpRequest::NewScriptGeneration();  // the scripts restarted meanwhile
        }
        // No callback will run, so the wait watches the request's state, which still reaches 3
        // when the callbacks are dropped.
        ASSERT_TRUE(DrainUntil([&] { return r->State() == 3; }));
        DrainUntil([] { return false; }, 20ms);
        EXPECT_EQ(calls, 0);
        // Cleared before the second send; otherwise the flag alone could explain the silence, and
        // the emptied list would go untested.
        engine::HttpClient::SetQuitting(false);
        // The list was emptied: a new send calls nothing old.
        r->Send();
        ASSERT_TRUE(DrainUntil([&] { return r->State() == 3; }));
        DrainUntil([] { return false; }, 20ms);
        EXPECT_EQ(calls, 0);
    }
}

TEST_F(ScriptHttpRequestTest, PostsFieldsPartsAndJsonThroughTheServerAddress) {
    server.Handle("/post",
                  [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    // The URL names a host that is not looked up: the third argument of Request gives the address
    // to connect to, while the Host header keeps the name and port from the URL.
    const std::string host = "api.kez.test:" + std::to_string(server.Port());
    const std::string url = "http://" + host + "/post";
    const std::string text = "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7";  // Arabic, UTF-8
    {
        auto r = HttpRequest::Request(url, "POST", "127.0.0.1");
        r->AddField("msg", text);
        r->AddBinaryData("raw", {1, 2, 3});
        r->AddBinaryData("named", {4}, "n.bin");
        r->AddBinaryData("typed", {5, 6}, "t.png", "image/png");
        // Text and binary fields travel together as multipart parts, each found by its field name.
        ASSERT_EQ(Fetch(r)->StatusCode(), 200);
        auto rec = server.Requests().back();
        EXPECT_EQ(rec.host, host);
        EXPECT_EQ(rec.parts.find("msg")->second.content, text);
        EXPECT_EQ(rec.parts.find("raw")->second.content, std::string("\1\2\3"));
        EXPECT_EQ(rec.parts.find("named")->second.fileName, "n.bin");
        EXPECT_EQ(rec.parts.find("typed")->second.contentType, "image/png");
    }
    {
        auto r = HttpRequest::Request(url, "POST", "127.0.0.1");
        r->SetFormUsage(3);
        r->AddField("msg", text);
        ASSERT_EQ(Fetch(r)->StatusCode(), 200);
        auto rec = server.Requests().back();
        EXPECT_EQ(rec.contentType, "application/json");
        EXPECT_EQ(rec.body, "{\"msg\":\"" + text + "\"}");
    }
}

}  // namespace
