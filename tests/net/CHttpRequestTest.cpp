#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "net/CHttpRequest.h"
#include "net/CUrl.h"
#include "net/HttpRoute.h"
#include "platform/AsyncSocket.h"
#include "platform/WinSockErrors.h"
#include "tests/net/HttpTestLoop.h"
#include "tests/support/ScriptedServer.h"

namespace qlm {
namespace {

using std::chrono::milliseconds;
using test::Collapsed;
using test::HttpTestLoop;
using test::ProgressRecorder;
using test::ScriptedServer;
using test::ServerScript;
using State = CHttpRequest::State;

const std::vector<int> kFull = {kProgressConnected, kProgressStatusLine, kProgressHeaders,
                                kProgressBody, kProgressFinished};
const std::vector<int> kNoBody = {kProgressConnected, kProgressStatusLine, kProgressHeaders,
                                  kProgressFinished};
const std::vector<int> kStatusOnly = {kProgressConnected, kProgressStatusLine, kProgressFinished};
const std::vector<int> kNoStatus = {kProgressConnected, kProgressFinished};

std::string RequestSeen(const ScriptedServer& server, HttpTestLoop& loop) {
  loop.RunUntil([&] { return server.Request(0).find("\r\n\r\n") != std::string::npos; });
  return server.Request(0);
}

TEST(CHttpRequestText, DirectGetSendsItsLinesInTableOrder) {
  HttpTestLoop loop;
  ASSERT_TRUE(loop.Valid());
  ScriptedServer server(ServerScript().ReadRequest().Send("HTTP/1.0 200 OK\r\n\r\n"));
  ProgressRecorder recorder;
  CHttpRequest request(&recorder);
  request.SetHeader(kHeaderUserAgent, "Quillmere/1.009.0");
  request.SetHeader(kHeaderReferer, "http://127.0.0.1/index.html");
  request.SetHeader(kHeaderAccept, "*/*");
  request.SetHeader(kHeaderPragma, "no-cache");
  request.SetHeader(kHeaderCacheControl, "no-cache");
  ASSERT_TRUE(request.Get("127.0.0.1", server.Port(), "/dir/a.html"));
  EXPECT_EQ(RequestSeen(server, loop),
            "GET /dir/a.html HTTP/1.0\r\n"
            "CACHE-CONTROL:no-cache\r\n"
            "PRAGMA:no-cache\r\n"
            "ACCEPT:*/*\r\n"
            "HOST:127.0.0.1\r\n"
            "REFERER:http://127.0.0.1/index.html\r\n"
            "USER-AGENT:Quillmere/1.009.0\r\n"
            "\r\n");
  ASSERT_TRUE(loop.RunUntil([&] { return recorder.Finished(); }));
  EXPECT_EQ(request.ResultCode(), kResultCompleted);
}

TEST(CHttpRequestText, ThroughAProxyCarriesTheWholeUrlAndBothCredentialLines) {
  HttpTestLoop loop;
  ScriptedServer proxy_server(ServerScript().ReadRequest().Send("HTTP/1.0 200 OK\r\n\r\n"));
  ProxySettings proxy;
  proxy.proxy_on = true;
  proxy.proxy_name.assign("127.0.0.1");
  proxy.proxy_port = proxy_server.Port();
  proxy.use_proxy_password = true;
  proxy.proxy_user_id.assign("proxyuser");
  proxy.proxy_password.assign("proxypass");
  HttpCredentialSettings item;
  item.use_http_password = true;
  item.http_user_id.assign("Aladdin");
  item.http_password.assign("open sesame");
  CUrl url;
  ASSERT_TRUE(url.Parse("http://www.example.com:8080/dir/a.html?x=1"));
  HttpRoute route;
  ASSERT_TRUE(RouteRequest(url, proxy, &route));

  ProgressRecorder recorder;
  CHttpRequest request(&recorder);
  request.SetHeader(kHeaderUserAgent, "Quillmere/1.009.0");
  request.SetHeader(kHeaderAccept, "*/*");
  ASSERT_TRUE(ApplyCredentials(request, proxy, item, /*is_item_url=*/true));
  ASSERT_TRUE(request.Get(route.host, route.port, route.target));
  EXPECT_EQ(RequestSeen(proxy_server, loop),
            "GET http://www.example.com:8080/dir/a.html?x=1 HTTP/1.0\r\n"
            "ACCEPT:*/*\r\n"
            "AUTHORIZATION:Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
            "HOST:127.0.0.1\r\n"
            "PROXY-AUTHORIZATION:Basic cHJveHl1c2VyOnByb3h5cGFzcw==\r\n"
            "USER-AGENT:Quillmere/1.009.0\r\n"
            "\r\n");
}

TEST(CHttpRequestText, HeadLeavesTheHostLineAsItStandsAndUnsafeTargetsAreRefused) {
  HttpTestLoop loop;
  ScriptedServer server(ServerScript().ReadRequest().Send("HTTP/1.0 200 OK\r\n\r\n"));
  ProgressRecorder recorder;
  CHttpRequest request(&recorder);
  EXPECT_FALSE(request.Get("127.0.0.1", server.Port(), "/a HTTP/1.0\r\nX: y"));
  EXPECT_FALSE(request.Get("", server.Port(), "/"));
  EXPECT_EQ(request.ResultCode(), kResultFailed);
  EXPECT_TRUE(recorder.progress.empty());
  ASSERT_TRUE(request.Head("127.0.0.1", server.Port(), "/robots.txt"));
  EXPECT_EQ(RequestSeen(server, loop), "HEAD /robots.txt HTTP/1.0\r\n\r\n");
}

struct Outcome {
  int result = 0;
  int status = 0;
  std::vector<int> progress;
  std::string body;
  int64_t content_length = 0;
  std::string location;
  int scheme = 0;
  bool operator==(const Outcome&) const = default;
};

Outcome Want(int result, int status, std::vector<int> progress, std::string body = "",
             int64_t content_length = 0, std::string location = "", int scheme = 0) {
  Outcome o;
  o.result = result;
  o.status = status;
  o.progress = std::move(progress);
  o.body = std::move(body);
  o.content_length = content_length;
  o.location = std::move(location);
  o.scheme = scheme;
  return o;
}

void PrintTo(const Outcome& o, std::ostream* os) {
  *os << "result " << o.result << " status " << o.status << " body " << o.body.size()
      << " bytes, progress";
  for (int p : o.progress) *os << ' ' << p;
}

Outcome Fetch(const ServerScript& script, int method = kMethodGet) {
  HttpTestLoop loop;
  ScriptedServer server(script);
  ProgressRecorder recorder;
  CHttpRequest request(&recorder);
  if (method == kMethodGet) {
    request.Get("127.0.0.1", server.Port(), "/x");
  } else {
    request.Head("127.0.0.1", server.Port(), "/x");
  }
  EXPECT_TRUE(loop.RunUntil([&] { return recorder.Finished(); }));
  return {request.ResultCode(),     request.StatusCode(),    Collapsed(recorder.progress),
          recorder.pulled_body,     request.ContentLength(), request.Location(),
          request.ChallengeScheme()};
}

struct ReplyCase {
  const char* name;
  ServerScript script;
  Outcome want;
};

TEST(CHttpRequestReply, EndsEachKindOfReplyWithItsResult) {
  const std::string header_64k = "X: " + std::string(CHttpRequest::kMaxHeaderBlock - 3, 'h');
  const std::vector<ReplyCase> cases = {
      {"no reason phrase, failing code", ServerScript().ReadRequest().Send("HTTP/1.0 404\r\n\r\n"),
       Want(kResultFailed, 404, kStatusOnly)},
      {"no reason phrase, good code",
       ServerScript().ReadRequest().Send("HTTP/1.0 200\r\nContent-Length: 2\r\n\r\nok"),
       Want(kResultCompleted, 200, kFull, "ok", 2)},
      {"LF-only line ends",
       ServerScript().ReadRequest().Send("HTTP/1.0 200 OK\nLocation: /l\n\nbody"),
       Want(kResultCompleted, 200, kFull, "body", 0, "/l")},
      {"body shorter than its length is cut off, not complete",
       ServerScript().ReadRequest().Send("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nshort"),
       Want(kResultFailed, 200, kFull, "short", 10)},
      {"body reset before its length",
       ServerScript()
           .ReadRequest()
           .Send("HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\nshort")
           .Reset(),
       Want(kResultFailed, 200, kFull, "short", 9)},
      {"body of exactly its length",
       ServerScript().ReadRequest().Send("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nwhole"),
       Want(kResultCompleted, 200, kFull, "whole", 5)},
      {"no header lines at all", ServerScript().ReadRequest().Send("HTTP/1.0 200 OK\r\n\r\nbare"),
       Want(kResultCompleted, 200, kFull, "bare")},
      {"empty body",
       ServerScript().ReadRequest().Send("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"),
       Want(kResultCompleted, 200, kNoBody)},
      {"one-byte body",
       ServerScript().ReadRequest().Send("HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\n!"),
       Want(kResultCompleted, 200, kFull, "!", 1)},
      {"close before the status line", ServerScript().ReadRequest().Close(),
       Want(kResultFailed, 0, kNoStatus)},
      {"reset before the status line", ServerScript().ReadRequest().Reset(),
       Want(kResultFailed, 0, kNoStatus)},
      {"close inside the header block",
       ServerScript().ReadRequest().Send("HTTP/1.0 200 OK\r\nServer: x\r\n"),
       Want(kResultFailed, 200, kStatusOnly)},
      {"not modified ends at once",
       ServerScript().ReadRequest().Send("HTTP/1.1 304 Not Modified\r\n\r\n").HoldOpen(),
       Want(kResultCompleted, 304, kStatusOnly)},
      {"server error ends at once",
       ServerScript().ReadRequest().Send("HTTP/1.0 500 Oops\r\n").HoldOpen(),
       Want(kResultFailed, 500, kStatusOnly)},
      {"redirect keeps its location and skips the body",
       ServerScript().ReadRequest().Send("HTTP/1.0 302 Found\r\nLocation: http://a/b\r\n\r\nmoved"),
       Want(kResultCompleted, 302, kNoBody, "", 0, "http://a/b")},
      {"a later server's redirect likewise",
       ServerScript().ReadRequest().Send(
           "HTTP/1.1 308 Permanent Redirect\r\nLocation: http://a/c\r\n\r\nmoved"),
       Want(kResultCompleted, 308, kNoBody, "", 0, "http://a/c")},
      {"authentication challenge",
       ServerScript()
           .ReadRequest()
           .Send("HTTP/1.0 401 No\r\nWWW-Authenticate: Basic realm=\"r\"\r\n\r\n")
           .HoldOpen(),
       Want(kResultFailed, 401, kNoBody, "", 0, "", kAuthBasic)},
      {"header block of 64 KiB",
       ServerScript().ReadRequest().Send("HTTP/1.0 200 OK\r\n" + header_64k + "\r\n\r\nb"),
       Want(kResultCompleted, 200, kFull, "b")},
      {"header block of 64 KiB + 1 fails without waiting for the close",
       ServerScript()
           .ReadRequest()
           .Send("HTTP/1.0 200 OK\r\n" + header_64k + "h\r\n\r\n")
           .HoldOpen(),
       Want(kResultFailed, 200, kStatusOnly)},
      {"status line of 64 KiB + 1",
       ServerScript()
           .ReadRequest()
           .Send("HTTP/1.0 200 " + std::string(CHttpRequest::kMaxStatusLine - 12, 'r'))
           .HoldOpen(),
       Want(kResultFailed, 0, kNoStatus)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Fetch(c.script), c.want);
  }
}

TEST(CHttpRequestReply, GivesTheSameResultWholeTrickledAndInRandomPieces) {
  const std::string replies[] = {
      "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nLocation: /x\r\n"
      "Content-Length: 12\r\n\r\nhello, world",
      "HTTP/1.0 200\nDate: Sun, 06 Nov 1994 08:49:37 GMT\n\nLF body\r\n\r\nwith blank lines",
      "HTTP/1.0 302 Moved\r\nLocation: /elsewhere\r\n\r\n",
  };
  for (const auto& reply : replies) {
    SCOPED_TRACE(reply.substr(0, 30));
    const Outcome whole = Fetch(ServerScript().ReadRequest().Send(reply));
    EXPECT_EQ(whole.result, kResultCompleted);
    EXPECT_EQ(Fetch(ServerScript().ReadRequest().Trickle(reply, milliseconds(1))), whole);
    for (uint32_t seed : {1u, 2u, 3u}) {
      EXPECT_EQ(
          Fetch(ServerScript().ReadRequest().SendInRandomPieces(reply, 9, seed, milliseconds(1))),
          whole);
    }
  }
}

// Replies of each kind the request tells apart, with the header lines it reads.
const char* const kSweptReplies[] = {
    "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nLast-Modified: Sun, 06 Nov 1994 08:49:37 GMT"
    "\r\nContent-Length: 12\r\n\r\nhello, world",
    "HTTP/1.1 302 Found\r\nLocation: http://h/elsewhere\r\nContent-Length: 4\r\n\r\nmove",
    "HTTP/1.0 401 No\r\nWWW-Authenticate: Basic realm=\"r\"\r\n\r\n",
    "HTTP/1.0 304 Not Modified\r\n\r\n",
};

TEST(CHttpRequestReply, AReplyCutAtAnyByteFailsOrGivesTheWholeReplysResult) {
  for (const std::string reply : kSweptReplies) {
    const Outcome whole = Fetch(ServerScript().ReadRequest().Send(reply));
    for (size_t cut = 0; cut < reply.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << reply.substr(0, 12) << " cut at " << cut);
      // Fetch fails the test when the request never finishes.
      const Outcome o = Fetch(ServerScript().ReadRequest().Send(reply.substr(0, cut)));
      if (o.result == kResultCompleted) {
        EXPECT_EQ(o, whole);
      } else {
        EXPECT_EQ(o.result, kResultFailed);
      }
      // What ends before the status line is whole has no status.
      if (cut < reply.find('\n')) {
        EXPECT_EQ(o, Want(kResultFailed, 0, kNoStatus));
      }
    }
  }
}

TEST(CHttpRequestReply, ANulAtAnyByteNeverPassesForAnotherReply) {
  for (const std::string reply : kSweptReplies) {
    const Outcome whole = Fetch(ServerScript().ReadRequest().Send(reply));
    const size_t body_at = reply.find("\r\n\r\n") + 4;
    for (size_t at = 0; at < reply.size(); ++at) {
      SCOPED_TRACE(testing::Message() << reply.substr(0, 12) << " NUL at " << at);
      std::string damaged = reply;
      damaged[at] = '\0';
      const Outcome o = Fetch(ServerScript().ReadRequest().Send(damaged));
      ASSERT_TRUE(o.result == kResultCompleted || o.result == kResultFailed) << o.result;
      // A NUL in the body is one of its bytes like any other.
      if (at >= body_at) {
        Outcome want = whole;
        if (!want.body.empty()) want.body[at - body_at] = '\0';
        EXPECT_EQ(o, want);
        continue;
      }
      // In the status line and the header block it may cost the reply its success, a header
      // or its length. The status code read is the one sent, or the digits before the NUL (0
      // when there are none, as for a line the parse gives up on earlier): never another code.
      // No value holds the NUL.
      const std::string code = std::to_string(whole.status);
      EXPECT_TRUE(o.status == 0 || code.starts_with(std::to_string(o.status))) << o.status;
      EXPECT_EQ(o.location.find('\0'), std::string::npos);
    }
  }
}

TEST(CHttpRequestReply, HeadNeverReadsABody) {
  const Outcome o =
      Fetch(ServerScript().ReadRequest().Send("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nbody"),
            kMethodHead);
  EXPECT_EQ(o, Want(kResultCompleted, 200, kNoBody, "", 4));
}

TEST(CHttpRequestConnect, RefusedConnectionFailsWithTheSocketError) {
  HttpTestLoop loop;
  ProgressRecorder recorder;
  CHttpRequest request(&recorder);
  ASSERT_TRUE(request.Get("127.0.0.1", test::RefusedPort(), "/"));
  ASSERT_TRUE(loop.RunUntil([&] { return recorder.Finished(); }));
  EXPECT_EQ(request.ResultCode(), kResultFailed);
  EXPECT_EQ(request.SocketError(), WSAECONNREFUSED);
  EXPECT_EQ(recorder.progress, std::vector<int>{kProgressFinished});
}

// A server that never closes: the transfer waits where it is until the owner's time limit
// cancels it.
TEST(CHttpRequestReply, ServerThatNeverClosesKeepsTheRequestWaitingUntilCancelled) {
  struct Case {
    const char* reply;
    State waits_in;
  } cases[] = {
      {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n12345", State::kAwaitClose},
      {"HTTP/1.0 200 OK\r\n\r\n12345", State::kReceiveBody},
  };
  for (const auto& c : cases) {
    HttpTestLoop loop;
    ScriptedServer server(ServerScript().ReadRequest().Send(c.reply).HoldOpen());
    ProgressRecorder recorder;
    CHttpRequest request(&recorder);
    request.Get("127.0.0.1", server.Port(), "/");
    ASSERT_TRUE(loop.RunUntil([&] { return recorder.pulled_body == "12345"; }));
    loop.RunFor(milliseconds(50));
    EXPECT_EQ(request.CurrentState(), c.waits_in);
    EXPECT_FALSE(recorder.Finished());
    request.Cancel(true);
    EXPECT_EQ(request.ResultCode(), kResultCancelled);
    EXPECT_TRUE(recorder.Finished());
  }
}

// Holds a request in the given state: the server gives just enough for it to get there.
ServerScript ScriptHolding(State state) {
  switch (state) {
    case State::kReadStatus:
      return ServerScript().ReadRequest().HoldOpen();
    case State::kReadHeaders:
      return ServerScript().ReadRequest().Send("HTTP/1.0 200 OK\r\n").HoldOpen();
    case State::kReceiveBody:
      return ServerScript().ReadRequest().Send("HTTP/1.0 200 OK\r\n\r\nsome").HoldOpen();
    case State::kAwaitClose:
      return ServerScript()
          .ReadRequest()
          .Send("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok")
          .HoldOpen();
    default:
      return ServerScript().ReadRequest().Send("HTTP/1.0 200 OK\r\n\r\n");
  }
}

TEST(CHttpRequestCancel, EndsCleanlyInEveryStateWithOrWithoutANotice) {
  const State states[] = {State::kAwaitConnect, State::kReadStatus, State::kReadHeaders,
                          State::kReceiveBody,  State::kAwaitClose, State::kFinished};
  for (State state : states) {
    for (bool notify : {true, false}) {
      SCOPED_TRACE(testing::Message()
                   << "state " << static_cast<int>(state) << " notify " << notify);
      HttpTestLoop loop;
      ScriptedServer server(ScriptHolding(state));
      const size_t sockets_before = WsOpenSocketCount();
      ProgressRecorder recorder;
      CHttpRequest request(&recorder);
      // A host name takes a lookup, so the request waits in AwaitConnect right after the start.
      request.Get(state == State::kAwaitConnect ? "localhost" : "127.0.0.1", server.Port(), "/");
      ASSERT_TRUE(loop.RunUntil([&] { return request.CurrentState() == state; }));
      if (state != State::kAwaitConnect) loop.RunFor(milliseconds(20));
      ASSERT_EQ(request.CurrentState(), state);
      const int result_before = request.ResultCode();
      const size_t notices_before = recorder.progress.size();

      request.Cancel(notify);
      EXPECT_EQ(request.CurrentState(), State::kFinished);
      if (state == State::kFinished) {
        EXPECT_EQ(request.ResultCode(), result_before);
        EXPECT_EQ(recorder.progress.size(), notices_before);
      } else {
        EXPECT_EQ(request.ResultCode(), kResultCancelled);
        EXPECT_EQ(recorder.progress.size(), notices_before + (notify ? 1 : 0));
        if (notify) {
          EXPECT_EQ(recorder.progress.back(), kProgressFinished);
        }
      }
      // No late notice, and the connection is gone, on both sides.
      EXPECT_EQ(WsOpenSocketCount(), sockets_before);
      const size_t notices_after = recorder.progress.size();
      if (state != State::kAwaitConnect) {
        EXPECT_TRUE(server.WaitForFinished(0, milliseconds(5000)));
      }
      loop.RunFor(milliseconds(30));
      EXPECT_EQ(recorder.progress.size(), notices_after);
    }
  }
}

TEST(CHttpRequestStates, AFetchPassesEveryStateInOrder) {
  HttpTestLoop loop;
  ScriptedServer server(
      ServerScript().ReadRequest().Send("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc"));
  ProgressRecorder recorder;
  CHttpRequest request(&recorder);
  std::vector<State> trace;
  request.SetStateListener([&](State s) { trace.push_back(s); });
  request.Get("127.0.0.1", server.Port(), "/");
  ASSERT_TRUE(loop.RunUntil([&] { return recorder.Finished(); }));
  EXPECT_EQ(trace, (std::vector<State>{State::kConnect, State::kAwaitConnect, State::kSendRequest,
                                       State::kReadStatus, State::kReadHeaders, State::kReceiveBody,
                                       State::kAwaitClose, State::kFinished}));
}

TEST(CHttpRequestObserver, MayDestroyOrRestartTheRequestFromInsideANotice) {
  for (int at : {kProgressConnected, kProgressStatusLine, kProgressHeaders, kProgressBody,
                 kProgressFinished}) {
    SCOPED_TRACE(at);
    HttpTestLoop loop;
    ScriptedServer server(
        ServerScript().ReadRequest().Send("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc"));
    const size_t sockets_before = WsOpenSocketCount();
    ProgressRecorder recorder;
    auto request = std::make_unique<CHttpRequest>(&recorder);
    recorder.hook = [&](CHttpRequest&, int code) {
      if (code == at) request.reset();
    };
    request->Get("127.0.0.1", server.Port(), "/");
    ASSERT_TRUE(loop.RunUntil([&] { return request == nullptr; }));
    const size_t notices = recorder.progress.size();
    loop.RunFor(milliseconds(30));
    EXPECT_EQ(recorder.progress.size(), notices);
    EXPECT_EQ(recorder.progress.back(), at);
    EXPECT_EQ(WsOpenSocketCount(), sockets_before);
  }

  HttpTestLoop loop;
  ScriptedServer server(
      ServerScript().ReadRequest().Send("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc"));
  ProgressRecorder recorder;
  CHttpRequest request(&recorder);
  bool restarted = false;
  recorder.hook = [&](CHttpRequest& r, int code) {
    if (code == kProgressHeaders && !restarted) {
      restarted = true;
      r.Get("127.0.0.1", server.Port(), "/again");
    }
  };
  request.Get("127.0.0.1", server.Port(), "/first");
  ASSERT_TRUE(loop.RunUntil([&] { return recorder.Finished(); }));
  std::vector<int> twice = kNoBody;
  twice.pop_back();  // the first transaction ends without a notice
  twice.insert(twice.end(), kFull.begin(), kFull.end());
  EXPECT_EQ(Collapsed(recorder.progress), twice);
  EXPECT_EQ(recorder.pulled_body, "abc");
  EXPECT_EQ(server.Connections(), 2u);
}

// The machine has stopped when a notice comes: a cancel from inside it ends the transaction
// there and then, with nothing more than the notice of its end.
TEST(CHttpRequestObserver, ACancelFromInsideANoticeEndsTheRequestThere) {
  for (int at : {kProgressConnected, kProgressStatusLine, kProgressHeaders, kProgressBody}) {
    SCOPED_TRACE(at);
    HttpTestLoop loop;
    ScriptedServer server(
        ServerScript().ReadRequest().Send("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc"));
    ProgressRecorder recorder;
    CHttpRequest request(&recorder);
    State after_cancel = State::kConnect;
    recorder.hook = [&](CHttpRequest& r, int code) {
      if (code != at) return;
      r.Cancel(true);
      after_cancel = r.CurrentState();
    };
    request.Get("127.0.0.1", server.Port(), "/");
    ASSERT_TRUE(loop.RunUntil([&] { return recorder.Finished(); }));
    loop.RunFor(milliseconds(30));
    EXPECT_EQ(after_cancel, State::kFinished);
    EXPECT_EQ(request.ResultCode(), kResultCancelled);
    std::vector<int> want(kFull.begin(), std::find(kFull.begin(), kFull.end(), at) + 1);
    want.push_back(kProgressFinished);
    EXPECT_EQ(recorder.progress, want);
    // Cancelled on the connect notice, the request is never sent.
    if (at == kProgressConnected) {
      EXPECT_EQ(server.Request(0), "");
    }
  }
}

TEST(CHttpRequestBody, GoesToASinkAsItArrives) {
  HttpTestLoop loop;
  std::string body(300000, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + i / 251);
  ScriptedServer server(ServerScript().ReadRequest().Send(
      "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
  ProgressRecorder recorder;
  recorder.pull = false;
  CStringBodySink sink;
  CHttpRequest request(&recorder);
  request.SetBodySink(&sink);
  request.Get("127.0.0.1", server.Port(), "/");
  ASSERT_TRUE(loop.RunUntil([&] { return recorder.Finished(); }));
  EXPECT_EQ(request.ResultCode(), kResultCompleted);
  EXPECT_EQ(request.BodyReceived(), static_cast<int64_t>(body.size()));
  EXPECT_TRUE(sink.Body() == body);
}

// A sink that takes the first pieces of a body and then refuses, as a full disk does.
class RefusingSink : public IHttpBodySink {
 public:
  explicit RefusingSink(size_t room) : room_(room) {}
  bool WriteBody(const char* data, size_t size) override {
    if (size > room_) return false;
    room_ -= size;
    kept_.append(data, size);
    return true;
  }
  size_t Kept() const { return kept_.size(); }

 private:
  size_t room_;
  std::string kept_;
};

TEST(CHttpRequestBody, ASinkThatRefusesAPieceFailsTheTransfer) {
  for (size_t room : {size_t{0}, size_t{1000}}) {  // refused at once, or after a piece
    SCOPED_TRACE(room);
    HttpTestLoop loop;
    const std::string body(200000, 'b');
    // The server goes on sending: the request ends without waiting for the rest.
    ScriptedServer server(ServerScript()
                              .ReadRequest()
                              .Send("HTTP/1.0 200 OK\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 600))
                              .Pause(milliseconds(30))
                              .Send(body.substr(600, 3000))
                              .HoldOpen());
    ProgressRecorder recorder;
    recorder.pull = false;
    RefusingSink sink(room);
    CHttpRequest request(&recorder);
    request.SetBodySink(&sink);
    request.Get("127.0.0.1", server.Port(), "/");
    ASSERT_TRUE(loop.RunUntil([&] { return recorder.Finished(); }));
    EXPECT_EQ(request.ResultCode(), kResultFailed);
    EXPECT_TRUE(request.SinkFailed());
    EXPECT_LE(sink.Kept(), room);
  }
}

}  // namespace
}  // namespace qlm
