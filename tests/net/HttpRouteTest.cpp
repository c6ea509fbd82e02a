#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/Base64.h"
#include "net/CHttpHeaders.h"
#include "net/CUrl.h"
#include "net/HttpRoute.h"

namespace qlm {
namespace {

TEST(Base64, EncodesWithPaddingAndTheStandardAlphabet) {
  EXPECT_EQ(EncodeBase64(""), "");
  EXPECT_EQ(EncodeBase64("f"), "Zg==");
  EXPECT_EQ(EncodeBase64("fo"), "Zm8=");
  EXPECT_EQ(EncodeBase64("foo"), "Zm9v");
  EXPECT_EQ(EncodeBase64("foobar"), "Zm9vYmFy");
  EXPECT_EQ(EncodeBase64("Aladdin:open sesame"), "QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_EQ(EncodeBase64(std::string("\xfb\xff\xbf", 3)), "+/+/");
  EXPECT_EQ(EncodeBase64(std::string(100, 'x')).find('\n'), std::string::npos);
}

TEST(HttpCredentials, SetTheServerOrProxyLineWithTheSchemePrefix) {
  CHttpHeaders h;
  ASSERT_TRUE(SetCredentials(h, kCredentialServer, kAuthBasic, "Aladdin", "open sesame"));
  EXPECT_EQ(*h.RequestLine(kHeaderAuthorization),
            "AUTHORIZATION:Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  ASSERT_TRUE(SetCredentials(h, kCredentialProxy, kAuthBasic, "", ""));
  EXPECT_EQ(*h.RequestLine(kHeaderProxyAuthorization), "PROXY-AUTHORIZATION:Basic Og==");
  ASSERT_TRUE(SetCredentials(h, kCredentialProxy, kAuthDigest, "u", "p"));
  EXPECT_EQ(*h.RequestLine(kHeaderProxyAuthorization), "PROXY-AUTHORIZATION:Digest dTpw");
  EXPECT_FALSE(SetCredentials(h, 2, kAuthBasic, "u", "p"));
  EXPECT_FALSE(SetCredentials(h, kCredentialServer, 3, "u", "p"));
}

TEST(HttpCredentials, GoOnlyWhereTheSettingsAskForThem) {
  // With ProxyOn off the proxy line still goes, to the web server.
  ProxySettings proxy;
  proxy.use_proxy_password = true;
  proxy.proxy_user_id.assign(1, 'p');
  proxy.proxy_password.assign(1, 'q');
  HttpCredentialSettings item{true, "u", "v"};

  CHttpHeaders own;
  ASSERT_TRUE(ApplyCredentials(own, proxy, item, /*is_item_url=*/true));
  EXPECT_EQ(*own.RequestLine(kHeaderAuthorization), "AUTHORIZATION:Basic dTp2");
  EXPECT_EQ(*own.RequestLine(kHeaderProxyAuthorization), "PROXY-AUTHORIZATION:Basic cDpx");

  CHttpHeaders link;
  ASSERT_TRUE(ApplyCredentials(link, proxy, item, /*is_item_url=*/false));
  EXPECT_EQ(link.RequestLine(kHeaderAuthorization), nullptr);
  EXPECT_NE(link.RequestLine(kHeaderProxyAuthorization), nullptr);

  CHttpHeaders none;
  ASSERT_TRUE(ApplyCredentials(none, ProxySettings{}, HttpCredentialSettings{}, true));
  EXPECT_EQ(none.BuildRequestText(), "\r\n");
}

TEST(HttpRoute, GoesToTheUrlsOwnPortDirectlyAndToTheProxysPortThroughIt) {
  HttpUrlParts url{"a.example", "8080", "/d/x.html?q=1", "http://a.example:8080/d/x.html?q=1"};
  HttpRoute r;
  ASSERT_TRUE(RouteRequest(url, ProxySettings{}, &r));
  EXPECT_EQ(r.host, "a.example");
  EXPECT_EQ(r.port, 8080);
  EXPECT_EQ(r.target, "/d/x.html?q=1");
  // The server tells its sites apart by the HOST line, so it names the port too.
  EXPECT_EQ(r.host_line, "a.example:8080");

  for (const char* port : {"", "80", "080"}) {
    url.port = port;
    ASSERT_TRUE(RouteRequest(url, ProxySettings{}, &r));
    EXPECT_EQ(r.port, 80);
    EXPECT_EQ(r.host_line, "a.example");
  }

  ProxySettings proxy;
  proxy.proxy_on = true;
  proxy.proxy_name = "proxy.local";
  proxy.proxy_port = 3128;
  url.port = "8080";
  ASSERT_TRUE(RouteRequest(url, proxy, &r));
  EXPECT_EQ(r.host, "proxy.local");
  EXPECT_EQ(r.port, 3128);
  EXPECT_EQ(r.target, "http://a.example:8080/d/x.html?q=1");
  EXPECT_EQ(r.host_line, "proxy.local");
}

TEST(HttpRoute, HttpsGoesToPort443OrThroughTheProxysTunnel) {
  struct Case {
    std::string url;
    bool proxy_on;
    std::string host;
    uint16_t port;
    std::string target;
    std::string host_line;
    std::string tunnel;
  };
  const std::vector<Case> cases = {
      {"https://a.example/d/x.html?q=1", false, "a.example", 443, "/d/x.html?q=1", "a.example", ""},
      {"https://a.example:443/", false, "a.example", 443, "/", "a.example", ""},
      {"https://a.example:8443/", false, "a.example", 8443, "/", "a.example:8443", ""},
      {"https://a.example:80/", false, "a.example", 80, "/", "a.example:80", ""},
      // The proxy only opens the tunnel: what goes inside is the direct request.
      {"https://a.example/d/x.html", true, "proxy.local", 3128, "/d/x.html", "a.example",
       "a.example:443"},
      {"https://a.example:8443/x", true, "proxy.local", 3128, "/x", "a.example:8443",
       "a.example:8443"},
  };
  ProxySettings proxy;
  proxy.proxy_name = "proxy.local";
  proxy.proxy_port = 3128;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    CUrl url;
    ASSERT_TRUE(url.Parse(c.url));
    proxy.proxy_on = c.proxy_on;
    HttpRoute r;
    ASSERT_TRUE(RouteRequest(url, proxy, &r));
    EXPECT_TRUE(r.tls);
    EXPECT_EQ(r.server_name, "a.example");
    EXPECT_EQ(r.host, c.host);
    EXPECT_EQ(r.port, c.port);
    EXPECT_EQ(r.target, c.target);
    EXPECT_EQ(r.host_line, c.host_line);
    EXPECT_EQ(r.tunnel, c.tunnel);
  }
  CUrl plain;
  ASSERT_TRUE(plain.Parse("http://a.example/"));
  HttpRoute r;
  ASSERT_TRUE(RouteRequest(plain, proxy, &r));
  EXPECT_FALSE(r.tls);
  EXPECT_TRUE(r.tunnel.empty());
  CUrl bad_port;
  ASSERT_TRUE(bad_port.Parse("https://a.example:70000/"));
  EXPECT_FALSE(RouteRequest(bad_port, proxy, &r));
}

TEST(HttpRoute, RefusesPortsAndHostsItCannotConnectTo) {
  HttpRoute r;
  for (const char* port : {"0", "65536", "99999999", "8o"}) {
    EXPECT_FALSE(RouteRequest({"a", port, "/", "http://a/"}, ProxySettings{}, &r)) << port;
  }
  EXPECT_FALSE(RouteRequest({"", "", "/", "http:///"}, ProxySettings{}, &r));
  ProxySettings proxy;
  proxy.proxy_on = true;
  proxy.proxy_name = "p";
  proxy.proxy_port = 0;
  EXPECT_FALSE(RouteRequest({"a", "", "/", "http://a/"}, proxy, &r));
}

}  // namespace
}  // namespace qlm

namespace qlm {
namespace {

TEST(HttpRoute, TakesItsPartsFromAParsedUrl) {
  CUrl url;
  ASSERT_TRUE(url.Parse("http://a.example:8080/d/x.html?q=1"));
  HttpRoute r;
  ASSERT_TRUE(RouteRequest(url, ProxySettings{}, &r));
  EXPECT_EQ(r.host, "a.example");
  EXPECT_EQ(r.port, 8080);
  EXPECT_EQ(r.target, "/d/x.html?q=1");
  ProxySettings proxy;
  proxy.proxy_on = true;
  proxy.proxy_name.assign("proxy.local");
  proxy.proxy_port = 3128;
  ASSERT_TRUE(RouteRequest(url, proxy, &r));
  EXPECT_EQ(r.target, url.Text());

  CUrl file;
  ASSERT_TRUE(file.Parse("file:///tmp/x.html"));
  EXPECT_FALSE(RouteRequest(file, ProxySettings{}, &r));
}

}  // namespace
}  // namespace qlm
