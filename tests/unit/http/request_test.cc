/*
 * Feeds raw request bytes to the header parser and checks what the request object then holds. Most
 * tests go through Parse, which replaces the fixture's request, fills its read buffer and runs the
 * parser; others build a request directly and call one parsing method on it. Covered are refused
 * headers, the split of the target, header lookup, parameters, cookies, sessions, charset
 * conversion and the merging of POST bodies. The site double supplies charset, session name and
 * store, so sessions outlive the requests that save them.
 */
#include "oryxlib/http/message/http_request.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "oryxlib/http/message/request_header.h"
#include "tests/unit/http/request_test_site.h"

namespace oryx {
namespace http_server {
namespace {

using test::TestSite;

// Takes the place of the network: whatever follows the header's empty line stays in the buffer as
// the start of the body.
void Fill(IZNHTTPRequest& r, const std::string& bytes) {
  std::ostream os(&r.read_buffer());
  os.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class RequestTest : public ::testing::Test {
 protected:
  // Each call destroys the previous request, so pointers taken from it, such as params(), must not
  // be used afterwards.
  RequestHeaderResult Parse(const std::string& bytes) {
    request_.reset(new IZNHTTPRequest(&site_, "10.0.0.1", 4000));
    Fill(*request_, bytes);
    return ParseRequestHeader(*request_);
  }
  // Declared before request_, so it is destroyed after the request that holds a pointer to it.
  TestSite site_;
  std::unique_ptr<IZNHTTPRequest> request_;
};

TEST_F(RequestTest, RefusedHeadersGetTheirAnswers) {
  struct Case {
    const char* label;
    std::string bytes;
    RequestHeaderResult result;
    int status;
  };
  // Status 0 goes with malformed and with incomplete headers, which have no error status of their
  // own. A length that is not a number is malformed, while two well-formed but different lengths
  // get 400. The NUL cases show that the check sees decoded text, since the raw target holds just
  // "%00".
  const std::vector<Case> cases = {
      {"bad request line", "GET  / HTTP/1.1\r\n\r\n", RequestHeaderResult::kMalformed, 0},
      {"bad header line", "GET / HTTP/1.1\r\nA b: c\r\n\r\n", RequestHeaderResult::kMalformed, 0},
      {"length not a number", "POST / HTTP/1.1\r\nContent-Length: abc\r\n\r\n",
       RequestHeaderResult::kMalformed, 0},
      {"leading empty line ends the block", "\r\n\r\nGET / HTTP/1.1\r\n\r\n",
       RequestHeaderResult::kMalformed, 0},
      {"conflicting lengths",
       "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
       RequestHeaderResult::kBadRequest, 400},
      {"transfer coding", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
       RequestHeaderResult::kNotImplemented, 501},
      {"NUL in path", "GET /a%00b HTTP/1.1\r\n\r\n", RequestHeaderResult::kBadRequest, 400},
      {"NUL in query", "GET /a?x=%00 HTTP/1.1\r\n\r\n", RequestHeaderResult::kBadRequest, 400},
      {"header too large",
       "GET / HTTP/1.1\r\nX: " + std::string(70000, 'a') + "\r\n\r\n",
       RequestHeaderResult::kHeaderTooLarge, 431},
      {"incomplete", "GET / HTTP/1.1\r\nHost: a\r\n", RequestHeaderResult::kIncomplete, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Parse(c.bytes), c.result) << c.label;
    EXPECT_EQ(StatusForHeaderResult(c.result), c.status) << c.label;
    // A refused header must leave the request untouched, even where the request line itself was
    // fine, as in the transfer coding case.
    EXPECT_EQ(request_->method(), "") << c.label;
    EXPECT_EQ(request_->params(), nullptr) << c.label;
  }
}

TEST_F(RequestTest, TargetIsSplitBeforeDecoding) {
  struct Case {
    std::string target;
    std::string path;
    std::vector<std::pair<std::string, std::string>> params;
  };
  // For "/a%3Fb?c=1" the raw "?" splits the target first and %3F then becomes part of the path
  // "/a?b". Decoding first would cut the path at "/a". A "+" turns into a blank in the path as
  // well, and invalid escapes such as "%zz" stay as they are.
  const std::vector<Case> cases = {
      {"/a%20b?x=1&y=%26z", "/a b", {{"x", "1"}, {"y", "&z"}}},
      {"/a%3Fb?c=1", "/a?b", {{"c", "1"}}},
      {"/a+b?q=a+b%2Bc", "/a b", {{"q", "a b+c"}}},
      {"/p?k%3D=v%3D1", "/p", {{"k=", "v=1"}}},
      {"/p?a&b=", "/p", {}},
      {"/%zz?%zz=%4", "/%zz", {{"%zz", "%4"}}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Parse("GET " + c.target + " HTTP/1.1\r\n\r\n"), RequestHeaderResult::kAccepted)
        << c.target;
    EXPECT_EQ(request_->path(), c.path) << c.target;
    // query() keeps the raw, undecoded text. The search relies on each target in the table having
    // a "?".
    EXPECT_EQ(request_->query(), c.target.substr(c.target.find('?') + 1)) << c.target;
    for (const auto& p : c.params) {
      EXPECT_EQ(request_->GetParamText(p.first), p.second) << c.target << " " << p.first;
    }
    // The map may be null when no parameter was found, which counts as 0 here.
    EXPECT_EQ(request_->params() ? request_->params()->Count() : 0,
              static_cast<int>(c.params.size()))
        << c.target;
  }
}

TEST_F(RequestTest, HeaderFieldsAndFlags) {
  ASSERT_EQ(Parse("POST /x HTTP/1.0\r\n"
                  "content-type: a\r\n"
                  "Content-Type: b\r\n"
                  "X-Dup: first\r\n"
                  "X-Dup: second\r\n"
                  "Connection: Keep-Alive\r\n"
                  "Accept-Encoding: GZIP\r\n"
                  "Folded: v\r\n"
                  "  more\r\n"
                  "Content-Length: 4\r\n"
                  "\r\nbody"),
            RequestHeaderResult::kAccepted);
  EXPECT_EQ(request_->method(), "POST");
  EXPECT_EQ(request_->version(), "1.0");
  // Repeated fields differ: the later Content-Type wins, whereas X-Dup keeps its first value.
  // Lookup ignores case.
  EXPECT_EQ(request_->GetHeader("CONTENT-TYPE"), "b");
  EXPECT_EQ(request_->GetHeader("x-dup"), "first");
  // A continuation line is not joined to "Folded"; it is kept with its blanks under the empty
  // name.
  EXPECT_EQ(request_->GetHeader(""), "  more");
  EXPECT_EQ(request_->GetHeaderPtr("Missing"), nullptr);
  EXPECT_EQ(request_->GetHeader("Missing"), "");
  // "Keep-Alive" and "GZIP" as sent above do not set the flags. The lower-case words in the second
  // request do, also when gzip is not the first coding listed.
  EXPECT_FALSE(request_->keep_alive());
  EXPECT_FALSE(request_->accepts_gzip());
  EXPECT_TRUE(request_->has_content_length());
  EXPECT_EQ(request_->content_length(), 4u);
  EXPECT_EQ(request_->content().ReadAll(), "body");
  // Reading takes the bytes out of the buffer, so a second read finds nothing.
  EXPECT_EQ(request_->content().ReadAll(), "");

  ASSERT_EQ(Parse("GET / HTTP/1.1\r\nConnection: keep-alive\r\n"
                  "Accept-Encoding: deflate, gzip\r\n\r\n"),
            RequestHeaderResult::kAccepted);
  EXPECT_TRUE(request_->keep_alive());
  EXPECT_TRUE(request_->accepts_gzip());
  EXPECT_FALSE(request_->has_content_length());
  EXPECT_EQ(request_->version(), "1.1");
}

TEST_F(RequestTest, AddHeaderRefusesLineBreaks) {
  IZNHTTPRequest r(&site_, "", 0);
  EXPECT_FALSE(r.AddHeader("A\r\nB", "v"));
  // The explicit length is needed: built from the literal alone, the string would end at the NUL
  // and be a valid value.
  EXPECT_FALSE(r.AddHeader("A", std::string("v\0w", 3)));
  EXPECT_FALSE(r.AddHeader("A", "v\nw"));
  EXPECT_EQ(r.GetHeader("A"), "");
}

TEST_F(RequestTest, RepeatedParametersBecomeLists) {
  ASSERT_EQ(Parse("GET /?a=1&a=2 HTTP/1.1\r\n\r\n"), RequestHeaderResult::kAccepted);
  // GetParam returns the last value of a repeated name, while Find exposes the list with both.
  EXPECT_EQ(request_->GetParam("a"), "2");
  const VXValue* a = request_->params()->Find("a");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->tag(), VSTORETYPE_LIST);
  EXPECT_EQ(a->GetListPtr()->Count(), 2);
  EXPECT_TRUE(request_->params()->IsShared());

  IZNHTTPRequest r(&site_, "", 0);
  // The return value counts the pairs taken, not the distinct names: three pairs make one list of
  // three.
  EXPECT_EQ(r.ParseForm("a=1&a=2&a=3", false), 3);
  const VList* list = r.params()->Find("a")->GetListPtr();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count(), 3);
  EXPECT_EQ((*list)[2].ToString(), "3");
  EXPECT_EQ(r.GetParamText("a"), list->ToString());
  EXPECT_EQ(r.ParseForm("", true), 0);
  // A decoded NUL refuses the text with -1, which differs from the 0 for empty text, and "x" is
  // not added.
  EXPECT_EQ(r.ParseForm("x=%00", true), -1);
  EXPECT_EQ(r.GetParamText("x"), "");
}

TEST_F(RequestTest, FormPairRules) {
  struct Case {
    std::string text;
    std::vector<std::pair<std::string, std::string>> pairs;
  };
  // A name runs to the next "=", even across "&", so "a&b=2" is one pair named "a&b". A value runs
  // to the next "&" and may contain "=". Pairs without "=" or with an empty value are dropped, but
  // an empty name is kept.
  const std::vector<Case> cases = {
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"a&b=2", {{"a&b", "2"}}},
      {"a=1&b", {{"a", "1"}}},
      {"a=1&b=", {{"a", "1"}}},
      {"=v", {{"", "v"}}},
      {"a==b&", {{"a", "=b"}}},
      {"a=%41+b", {{"a", "A b"}}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> pairs;
    ASSERT_TRUE(ParseFormPairs(site_, c.text, true, &pairs)) << c.text;
    EXPECT_EQ(pairs, c.pairs) << c.text;
  }
}

TEST_F(RequestTest, CookiesAndSessionCookie) {
  ASSERT_EQ(Parse("GET / HTTP/1.1\r\nCookie:   a=1; b=x y;c\r\n\r\n"),
            RequestHeaderResult::kAccepted);
  ASSERT_NE(request_->cookies(), nullptr);
  // The trailing "c" has no "=" and is dropped, leaving two cookies; the blanks in front of "a"
  // are skipped.
  EXPECT_EQ(request_->cookies()->Count(), 2);
  EXPECT_EQ(request_->GetCookie("a"), "1");
  EXPECT_EQ(request_->GetCookie("b"), "x y");
  EXPECT_FALSE(request_->session_from_cookie());

  IZNHTTPRequest r(&site_, "", 0);
  EXPECT_EQ(r.ParseCookies("  a=1; b=x y;c"), 2);
  // The session cookie is counted in the result but goes to the session id and not into the cookie
  // map. In a GBK site the lone byte from %E4 stays unconverted.
  EXPECT_EQ(r.ParseCookies("VXOXSESSID=0f1e2d3c-4b5a-4697-8899-aabbccddeeff; n=%E4"), 2);
  EXPECT_TRUE(r.session_from_cookie());
  EXPECT_EQ(r.GetSessionId(), "0f1e2d3c-4b5a-4697-8899-aabbccddeeff");
  EXPECT_EQ(r.cookies()->Find("VXOXSESSID"), nullptr);
  EXPECT_EQ(r.GetCookie("n"), "\xe4");

  // Names run to the "=" (a ";" before it is part of the name); "+" and
  // escapes decode, plain text stays as it is, blanks inside values too.
  IZNHTTPRequest forms(&site_, "", 0);
  EXPECT_EQ(forms.ParseCookies("a; b=c;p=x+y%21;\tt=\x01 z;=v"), 4);
  EXPECT_EQ(forms.GetCookie("a; b"), "c");
  EXPECT_EQ(forms.GetCookie("p"), "x y!");
  EXPECT_EQ(forms.GetCookie("t"), "\x01 z");
  EXPECT_EQ(forms.GetCookie(""), "v");

  IZNHTTPRequest empty(&site_, "", 0);
  // An empty value at the end of the text is not taken as a cookie, but one closed by ";" is
  // counted. Neither provides a session id.
  EXPECT_EQ(empty.ParseCookies("VXOXSESSID="), 0);
  EXPECT_EQ(empty.ParseCookies("VXOXSESSID=;"), 1);
  EXPECT_FALSE(empty.session_from_cookie());
  // Without an id from the cookie the site makes one. The repeated call must return the same id;
  // asking the site again would give "sid-2".
  const std::string id = empty.GetSessionId();
  EXPECT_EQ(id, "sid-1");
  EXPECT_EQ(empty.GetSessionId(), id);
  EXPECT_FALSE(empty.session_from_cookie());
}

TEST_F(RequestTest, SessionLoadsOnceAndSavesWhenChanged) {
  {
    IZNHTTPRequest r(&site_, "", 0);
    // The blocks use the same id, so each new request finds what the earlier one saved.
    r.ParseCookies("VXOXSESSID=0f1e2d3c-4b5a-4697-8899-aabbccddeeff");
    EXPECT_EQ(r.GetSessionValue("k"), "");
    r.SetSessionValue("k", "v");
    EXPECT_TRUE(r.SaveSession());
    // Saving clears the changed state, so a second save has nothing to write.
    EXPECT_FALSE(r.SaveSession());
  }
  EXPECT_EQ(site_.sessions.loads, 1);
  {
    IZNHTTPRequest r(&site_, "", 0);
    r.ParseCookies("VXOXSESSID=0f1e2d3c-4b5a-4697-8899-aabbccddeeff");
    EXPECT_EQ(r.GetSessionValue("k"), "v");
    // Reading a value loads the session but does not mark it as changed.
    EXPECT_FALSE(r.SaveSession());
  }
  {
    IZNHTTPRequest r(&site_, "", 0);
    r.ParseCookies("VXOXSESSID=0f1e2d3c-4b5a-4697-8899-aabbccddeeff");
    EXPECT_TRUE(r.ClearSessionValues());
    EXPECT_EQ(r.GetSessionValue("k"), "");
    EXPECT_TRUE(r.SaveSession());
  }
  // The clear read no stored value; its save asked the store about the id.
  EXPECT_EQ(site_.sessions.loads, 3);
  IZNHTTPRequest r(&site_, "", 0);
  r.ParseCookies("VXOXSESSID=0f1e2d3c-4b5a-4697-8899-aabbccddeeff");
  // A new request sees the value gone, so the clear reached the store and not just the request's
  // own copy.
  EXPECT_EQ(r.GetSessionValue("k"), "");
}

TEST_F(RequestTest, ParametersArriveInGbkFromAUtf8Site) {
  site_.encode = "UTF-8";
  // 中文 in UTF-8, percent-encoded, in the path, the query and a cookie.
  ASSERT_EQ(Parse("GET /%E4%B8%AD?%E5%90%8D=%E4%B8%AD%E6%96%87 HTTP/1.1\r\n"
                  "Cookie: c=%E4%B8%AD\r\n\r\n"),
            RequestHeaderResult::kAccepted);
  // Percent escapes are decoded first and the resulting UTF-8 is converted afterwards: %E4%B8%AD
  // becomes three bytes and then \xd6\xd0.
  EXPECT_EQ(request_->path(), "/\xd6\xd0");
  EXPECT_EQ(request_->GetParamText("\xc3\xfb"), "\xd6\xd0\xce\xc4");
  EXPECT_EQ(request_->GetCookie("c"), "\xd6\xd0");

  IZNHTTPRequest r(&site_, "", 0);
  r.AddParam("\xe5\x90\x8d", "\xe4\xb8\xad", true);
  EXPECT_EQ(r.GetParamText("\xc3\xfb"), "\xd6\xd0");
}

TEST_F(RequestTest, PostBodies) {
  // A JSON body merges without replacing a name the query gave.
  ASSERT_EQ(Parse("POST /?a=q HTTP/1.1\r\nContent-Type: application/json\r\n"
                  "Content-Length: 26\r\n\r\n{\"a\": \"json\", \"n\": 5}    "),
            RequestHeaderResult::kAccepted);
  // Parse stops after the header, so the kind that body classification would determine is set by
  // hand: 11 for JSON, and 0 for a form further down.
  request_->set_content_kind(11);
  request_->ApplyPostBody();
  EXPECT_EQ(request_->GetParam("a"), "q");
  EXPECT_EQ(request_->GetParam("n"), "5");
  EXPECT_TRUE(request_->params()->IsShared());
  // ApplyPostBody has consumed the body, so handlers find it in the parameters and no longer in
  // the content.
  EXPECT_EQ(request_->content().ReadAll(), "");

  // Without query parameters the JSON map becomes the parameter map.
  ASSERT_EQ(Parse("POST / HTTP/1.1\r\n\r\n{\"b\": true}"), RequestHeaderResult::kAccepted);
  request_->set_content_kind(11);
  request_->ApplyPostBody();
  EXPECT_EQ(request_->GetParam("b"), "true");
  EXPECT_TRUE(request_->params()->IsShared());

  // Not JSON: nothing added, the query stays.
  ASSERT_EQ(Parse("POST /?a=1 HTTP/1.1\r\n\r\n[1, 2"), RequestHeaderResult::kAccepted);
  request_->set_content_kind(11);
  request_->ApplyPostBody();
  // The text breaks off inside an array; "a" from the query is the one parameter left.
  EXPECT_EQ(request_->params()->Count(), 1);

  // A form body in a UTF-8 site: decoded and converted once.
  site_.encode = "UTF-8";
  ASSERT_EQ(Parse("POST /?a=1 HTTP/1.1\r\n\r\na=2&t=%E4%B8%AD+x"),
            RequestHeaderResult::kAccepted);
  request_->set_content_kind(0);
  request_->set_form(true);
  request_->ApplyPostBody();
  // The escapes give UTF-8, which is converted to GBK; a second conversion would damage the two
  // bytes. Unlike the JSON merge above, the form's "a" takes precedence over the query's in
  // GetParam.
  EXPECT_EQ(request_->GetParamText("t"), "\xd6\xd0 x");
  EXPECT_EQ(request_->GetParam("a"), "2");

  // Only POST bodies are read.
  ASSERT_EQ(Parse("PUT / HTTP/1.1\r\n\r\na=2"), RequestHeaderResult::kAccepted);
  request_->set_content_kind(0);
  request_->ApplyPostBody();
  EXPECT_EQ(request_->params(), nullptr);
  // For other methods the body stays unread, available to whoever handles the request.
  EXPECT_EQ(request_->content().ReadAll(), "a=2");
}

}  // namespace
}  // namespace http_server
}  // namespace oryx
