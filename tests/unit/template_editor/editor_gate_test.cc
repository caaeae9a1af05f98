// The editor gate: loopback addresses and Host names, tokens, origins; and
// the gate in front of the routes of a served site.
#include "oryxlib/http/site/editor/editor_gate.h"

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oryxlib/http/message/http_request.h"
#include "tests/unit/template_editor/editor_fixture.h"

namespace oryx {
namespace test {
namespace {

TEST(EditorGate, LoopbackAddresses) {
  const struct {
    const char* address;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true},   {"127.200.3.4", true},  {"::1", true},          {"::ffff:127.0.0.1", true},
      {"10.0.0.1", false},   {"203.0.113.5", false}, {"128.0.0.1", false},   {"::ffff:10.0.0.1", false},
      {"localhost", false},  {"", false},            {"127.0.0.1x", false},  {"::2", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLoopbackAddress(c.address), c.loopback) << c.address;
}

TEST(EditorGate, LoopbackHostNames) {
  const struct {
    const char* host;
    bool loopback;
  } cases[] = {
      {"127.0.0.1:8080", true},      {"127.0.0.1", true},         {"localhost", true},
      {"LocalHost:80", true},        {"[::1]:8080", true},        {"[::1]", true},
      {"example.com", false},        {"localhost.example.com", false}, {"127.0.0.1.nip.io:80", false},
      {"", false},                   {"[::1", false},             {"10.1.1.1:8080", false},
      // User information, paths and ports that are not digits name no host.
      {"localhost:1@evil.example", false}, {"127.0.0.1@evil.example", false}, {"localhost/x", false},
      {"localhost:", false},         {"localhost:80x", false},    {"[::1]x", false},
      {"[::1]:8080@evil.example", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLoopbackHost(c.host), c.loopback) << c.host;
}

TEST(EditorGate, TokensCompareWhole) {
  EXPECT_TRUE(SameToken("0123456789abcdef", "0123456789abcdef"));
  EXPECT_FALSE(SameToken("0123456789abcdef", "0123456789abcdee"));
  EXPECT_FALSE(SameToken("0123456789abcdef", "0123456789abcde"));
  EXPECT_FALSE(SameToken("", ""));
}

class OriginTest : public ::testing::Test {
 protected:
  bool Own(const std::vector<std::pair<std::string, std::string>>& headers) {
    http_server::IZNHTTPRequest request(&site_, "127.0.0.1", 1);
    for (const auto& h : headers) request.AddHeader(h.first, h.second);
    return FromOwnOrigin(request);
  }
  http_server::ZNHttpServer site_;
};

TEST_F(OriginTest, OriginThenRefererNamesTheHost) {
  const struct {
    std::vector<std::pair<std::string, std::string>> headers;
    bool own;
  } cases[] = {
      {{{"Host", "127.0.0.1:8080"}}, true},
      {{{"Host", "127.0.0.1:8080"}, {"Origin", "http://127.0.0.1:8080"}}, true},
      {{{"Host", "LOCALHOST:8080"}, {"Origin", "http://localhost:8080"}}, true},
      {{{"Host", "example.com:80"}, {"Origin", "http://example.com"}}, true},
      {{{"Host", "127.0.0.1:8080"}, {"Origin", "http://evil.example"}}, false},
      {{{"Host", "127.0.0.1:8080"}, {"Origin", "http://127.0.0.1:8081"}}, false},
      {{{"Host", "127.0.0.1:8080"}, {"Origin", "null"}}, false},
      {{{"Host", "127.0.0.1:8080"}, {"Origin", ""}}, false},
      {{{"Host", "127.0.0.1:8080"}, {"Referer", "http://127.0.0.1:8080/a?b=c"}}, true},
      {{{"Host", "127.0.0.1:8080"}, {"Referer", "http://evil.example/127.0.0.1:8080"}}, false},
      {{{"Host", "127.0.0.1:8080"}, {"Referer", "http://user@127.0.0.1:8080/"}}, false},
      // The Origin decides when both are there.
      {{{"Host", "127.0.0.1:8080"}, {"Origin", "http://127.0.0.1:8080"}, {"Referer", "http://evil.example/"}}, true},
      {{{"Origin", "http://127.0.0.1:8080"}}, false},
      // The scheme counts: this site serves http.
      {{{"Host", "localhost"}, {"Origin", "https://localhost"}}, false},
      {{{"Host", "localhost:8080"}, {"Origin", "https://localhost:8080"}}, false},
      {{{"Host", "localhost:443"}, {"Origin", "https://localhost"}}, false},
      {{{"Host", "localhost"}, {"Origin", "ws://localhost"}}, false},
      {{{"Host", "localhost:1@evil.example"}, {"Origin", "http://localhost:1"}}, false},
      {{{"Host", "localhost:8080"}, {"Origin", "http://localhost:8080@evil.example"}}, false},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) EXPECT_EQ(Own(cases[i].headers), cases[i].own) << i;
}

// ---- The gate in front of the routes ------------------------------------------

class EditorGateRoutes : public EditorSiteTest {};

TEST_F(EditorGateRoutes, LoopbackWithALoopbackHostIsAdmitted) {
  Answer a = Send("GET", "/@@__EDITOR__/stat");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "{\"stat\": true }");
  EXPECT_FALSE(a.HasHeader("Set-Cookie"));
  EXPECT_EQ(Send("GET", "/@@__EDITOR__/stat", {{"Host", "localhost"}}).status, 200);
  EXPECT_EQ(Send("GET", "/@@__EDITOR__/stat", {}, "::1").status, 200);
}

TEST_F(EditorGateRoutes, OtherAddressesAndHostsAreRefused) {
  const struct {
    const char* client;
    const char* host;
  } cases[] = {{"203.0.113.5", "127.0.0.1:8080"}, {"10.0.0.7", "localhost"}, {"127.0.0.1", "example.com"},
               {"127.0.0.1", "127.0.0.1.nip.io:8080"}};
  for (const auto& c : cases) {
    for (const char* route : {"stat", "sync", "save", "create_modal"}) {
      Answer a = Post(std::string("/@@__EDITOR__/") + route + "?file=a.esp&tpl=x", {{"Host", c.host}}, c.client);
      EXPECT_EQ(a.status, 403) << c.client << " " << c.host << " " << route;
      EXPECT_EQ(a.body, "Forbidden");
    }
  }
  EXPECT_EQ(editor_->data().size(), 0u);
  EXPECT_EQ(dir_.ReadFile("tpl/a.esp"), "<html><body>A</body></html>");
}

// A site behind a proxy that names the client in X-Forwarded-For: the
// socket's peer, the client address the transport settled on and every
// entry of the header must all be this machine.
class EditorGateBehindProxy : public EditorSiteTest {
 protected:
  void AddSettings(std::map<std::string, std::string>* settings) override {
    (*settings)["real-ip-header"] = "X-Forwarded-For";
  }
};

TEST_F(EditorGateBehindProxy, EveryAddressOfTheRequestMustBeLoopback) {
  const struct {
    const char* peer;
    const char* client;
    std::vector<const char*> forwarded;  // one header line each
    int status;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1", {}, 200},
      {"127.0.0.1", "127.0.0.1", {"127.0.0.1"}, 200},
      {"::1", "127.0.0.1", {"127.0.0.1:5555, ::1"}, 200},
      {"127.0.0.1", "127.0.0.1", {"[::1]:80", "127.0.0.2"}, 200},
      // A machine of the network that names this one.
      {"10.9.9.1", "127.0.0.1", {"127.0.0.1"}, 403},
      {"10.9.9.1", "10.9.9.1", {}, 403},
      // The local proxy was reached from another machine.
      {"127.0.0.1", "127.0.0.1", {"127.0.0.1, 10.0.0.5"}, 403},
      {"127.0.0.1", "127.0.0.1", {"127.0.0.1", "203.0.113.5"}, 403},
      {"127.0.0.1", "203.0.113.5", {"203.0.113.5"}, 403},
      {"127.0.0.1", "127.0.0.1", {"localhost"}, 403},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> headers = {{"Host", "localhost"}};
    std::string shown;
    for (const char* line : c.forwarded) {
      headers.emplace_back("X-Forwarded-For", line);
      shown += std::string(" [") + line + "]";
    }
    const Answer a = Send("GET", "/@@__EDITOR__/stat", headers, c.client, c.peer);
    EXPECT_EQ(a.status, c.status) << c.peer << " " << c.client << shown;
  }
}

TEST_F(EditorGateBehindProxy, TheTokenStillAdmitsFromAnywhere) {
  const Answer a = Send("GET", "/@@__EDITOR__/stat?__EDITOR_TOKEN=" + editor_->token(),
                        {{"Host", "localhost"}, {"X-Forwarded-For", "203.0.113.5"}}, "203.0.113.5", "10.9.9.1");
  EXPECT_EQ(a.status, 200);
}

TEST_F(EditorGateRoutes, TheTokenParameterAdmitsAndSetsItsCookie) {
  const std::string token = editor_->token();
  ASSERT_EQ(token.size(), 32u);
  Answer a = Send("GET", "/@@__EDITOR__/stat?__EDITOR_TOKEN=" + token, {{"Host", "dev.example:8080"}}, "203.0.113.5");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.Header("Set-Cookie"), "__ORYX_EDITOR_TOKEN=" + token + "; path=/; HttpOnly; SameSite=Strict");

  Answer b = Send("GET", "/@@__EDITOR__/stat",
                  {{"Host", "dev.example:8080"}, {"Cookie", "__ORYX_EDITOR_TOKEN=" + token}}, "203.0.113.5");
  EXPECT_EQ(b.status, 200);
  EXPECT_FALSE(b.HasHeader("Set-Cookie"));

  std::string wrong = token;
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  EXPECT_EQ(Send("GET", "/@@__EDITOR__/stat?__EDITOR_TOKEN=" + wrong, {}, "203.0.113.5").status, 403);
  EXPECT_EQ(Send("GET", "/@@__EDITOR__/stat", {{"Cookie", "__ORYX_EDITOR_TOKEN=" + wrong}}, "203.0.113.5").status,
            403);
}

TEST_F(EditorGateRoutes, EachStartDrawsANewTokenIntoAPrivateFile) {
  const std::string file = dir_.Path("temp/editor.token");
  const std::string first = editor_->token();
  EXPECT_EQ(dir_.ReadFile("temp/editor.token"), first + "\n");
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(editor_->NewToken(site_->typed().temp_dir).ok());
  EXPECT_NE(editor_->token(), first);
  EXPECT_EQ(dir_.ReadFile("temp/editor.token"), editor_->token() + "\n");
  EXPECT_EQ(Send("GET", "/@@__EDITOR__/stat?__EDITOR_TOKEN=" + first, {}, "203.0.113.5").status, 403);
  // Never written to a log.
  EXPECT_EQ(dir_.GeneralLog().find(first), std::string::npos);
}

TEST_F(EditorGateRoutes, ChangingRoutesWantPostFromTheirOwnOrigin) {
  for (const char* route : {"sync", "save", "create_modal"}) {
    const std::string target = std::string("/@@__EDITOR__/") + route + "?file=a.esp&tpl=changed";
    Answer get = Send("GET", target);
    EXPECT_EQ(get.status, 405) << route;
    EXPECT_EQ(get.Header("Allow"), "POST");
    EXPECT_EQ(Post(target, {{"Origin", "http://evil.example"}}).status, 403) << route;
    EXPECT_EQ(Post(target, {{"Referer", "http://evil.example/page"}}).status, 403) << route;
  }
  EXPECT_EQ(editor_->data().size(), 0u);
  EXPECT_EQ(dir_.ReadFile("tpl/a.esp"), "<html><body>A</body></html>");
  EXPECT_EQ(Post("/@@__EDITOR__/sync?file=a.esp&tpl=changed", {{"Origin", "http://127.0.0.1:8080"}}).body,
            "{\"result\": true }");
}

TEST_F(EditorGateRoutes, TheEditorsFilesAreServedBesideTheRoutes) {
  Answer a = Send("GET", "/@@__EDITOR__/oryx-editor.js");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "var editor = 1;\n");
  EXPECT_EQ(Send("GET", "/@@__EDITOR__/missing.js").status, 404);
}

TEST_F(EditorGateRoutes, StatFollowsTheSitesEditMode) {
  site_->SetEditMode(false);
  EXPECT_EQ(Send("GET", "/@@__EDITOR__/stat").body, "{\"stat\": false }");
  site_->SetEditMode(true);
  EXPECT_EQ(Send("GET", "/@@__EDITOR__/stat").body, "{\"stat\": true }");
}

}  // namespace
}  // namespace test
}  // namespace oryx
