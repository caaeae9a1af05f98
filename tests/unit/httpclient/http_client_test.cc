// The client's steps without a network: request set-up and header lists
// (PrepareRequest builds them on a live handle without sending), and the
// answer's header blocks fed through the header callback as libcurl
// delivers them, one line at a time. Transfers are tested end to end by
// tests/e2e/run_httpclient.py.
#include "oryxlib/helper/httpclient/http_client.h"
#include "oryxlib/helper/httpclient/hop_url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oryx {
namespace {

// Copies the texts, so the result does not depend on the list, which the client frees or rebuilds.
// A null list gives an empty vector.
std::vector<std::string> Lines(const curl_slist* list) {
  std::vector<std::string> lines;
  for (; list != nullptr; list = list->next) lines.emplace_back(list->data);
  return lines;
}

// Hands `block` to the header callback line by line, line ends kept.
void Feed(HttpClient& client, const std::string& block) {
  std::size_t start = 0;
  while (start < block.size()) {
    std::size_t end = block.find('\n', start);
    // The piece includes its line feed: in "A\r\nB" the feed is at 2, so the first line is "A\r\n"
    // and the next starts at 3. A last piece without a feed runs to the end of the block.
    end = end == std::string::npos ? block.size() : end + 1;
    std::string line = block.substr(start, end - start);
    // libcurl treats a return value other than the number of bytes handed over as an error and
    // aborts the transfer, so each line has to be accepted in full.
    ASSERT_EQ(HttpClient::HeaderCallback(line.data(), 1, line.size(), &client), line.size());
    start = end;
  }
}

// An absent header gives an empty vector, while a header present without a value gives one empty
// string. The tests rely on that difference.
std::vector<std::string> Values(const HttpClient& client, const std::string& name) {
  auto it = client.response_headers().find(name);
  return it == client.response_headers().end() ? std::vector<std::string>() : it->second;
}

// Prepares a request to `url` (a live handle, nothing sent).
void Prepare(HttpClient& client, std::string url) {
  // PrepareRequest rewrites the URL it is given, so the helper takes its own copy and callers can
  // pass literals. The ASSERT ends this helper, not the calling test.
  ASSERT_EQ(client.PrepareRequest(url), HttpClient::PrepareResult::kReady);
}

// The third row shows the steps together: the blanks around the URL go, backslashes in the path
// turn into slashes, and the one after the question mark stays as it is. A missing scheme becomes
// http and a missing path becomes a slash.
TEST(HttpClientUrl, NormalisedInPlace) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"127.0.0.1:8080/a/b?x=1", "http://127.0.0.1:8080/a/b?x=1"},
      {"http://example.com", "http://example.com/"},
      {"  https://example.com\\a\\b?q=\\x  ", "https://example.com/a/b?q=\\x"},
      {"example.com", "http://example.com/"},
  };
  for (const auto& c : cases) {
    HttpClient client;
    // Needs to be a variable, since the normalised form is written back into it.
    std::string url = c.in;
    ASSERT_EQ(client.PrepareRequest(url), HttpClient::PrepareResult::kReady) << c.in;
    EXPECT_EQ(url, c.out) << c.in;
    EXPECT_EQ(client.url_state().GetText(), c.out);
    EXPECT_TRUE(client.initialized());
    // Gives up the live handle that PrepareRequest made.
    client.ResetRequest();
    EXPECT_FALSE(client.initialized());
  }
}

// Entries set by the caller serve one request, except the user agent, which stays for later ones.
// The second Prepare without new entries therefore sends that line alone.
TEST(HttpClientHeaders, OneShotEntriesAndTheKeptUserAgent) {
  HttpClient client;
  client.SetContentType("application/json");
  client.SetHeader("user-agent", "probe/1");
  client.SetHeader("X-Token", "t");
  Prepare(client, "http://example.com/");
  // The user agent comes first although the content type was set before it.
  EXPECT_EQ(Lines(client.request_header_list()),
            (std::vector<std::string>{"user-agent: probe/1", "Content-Type: application/json", "X-Token: t"}));
  // The one-shot entries have already left the map at this point; preparing the list uses them up,
  // not the reset.
  ASSERT_EQ(client.request_headers().size(), 1u);
  EXPECT_EQ(client.request_headers().begin()->second, "probe/1");
  client.ResetRequest();
  EXPECT_EQ(client.request_header_list(), nullptr);

  Prepare(client, "http://example.com/");
  EXPECT_EQ(Lines(client.request_header_list()), (std::vector<std::string>{"user-agent: probe/1"}));
}

TEST(HttpClientHeaders, NamesMatchWithoutCase) {
  HttpClient client;
  client.SetHeader("content-type", "text/plain");
  // The entry keeps the name as first spelled and takes the newer value.
  client.SetContentType("application/json");  // the same entry
  Prepare(client, "http://example.com/");
  EXPECT_EQ(Lines(client.request_header_list()), (std::vector<std::string>{"content-type: application/json"}));
}

TEST(HttpClientHeaders, CookieLine) {
  {
    SCOPED_TRACE("a Cookies entry without a store");
    HttpClient client;
    // The entry goes out under its own name and its text is also used for the Cookie line.
    client.SetHeader("Cookies", "a=1;");
    Prepare(client, "http://example.com/");
    EXPECT_EQ(Lines(client.request_header_list()), (std::vector<std::string>{"Cookies: a=1;", "Cookie: a=1;"}));
  }
  {
    SCOPED_TRACE("the store's text, and a Cookies entry after it");
    HttpCookieJar jar;
    ASSERT_TRUE(jar.ParseSetCookie("http://www.example.com/", "s=1"));
    HttpClient client;
    client.set_cookie_jar(&jar);
    Prepare(client, "http://www.example.com/page");
    EXPECT_EQ(Lines(client.request_header_list()), (std::vector<std::string>{"Cookie: s=1;"}));
    client.SetHeader("Cookies", "x=2");
    // The list is built anew without a reset in between. The store's "s=1;" comes first and the
    // entry's "x=2" is appended to it, giving "s=1;x=2".
    Prepare(client, "http://www.example.com/page");
    EXPECT_EQ(Lines(client.request_header_list()), (std::vector<std::string>{"Cookies: x=2", "Cookie: s=1;x=2"}));
  }
  {
    SCOPED_TRACE("nothing to send: no list");
    HttpClient client;
    Prepare(client, "http://example.com/");
    EXPECT_EQ(client.request_header_list(), nullptr);
  }
}

// Each row plants one character that would break a header line, by a different way into the list:
// entries, the user agent and the proxy's credentials. The request must fail as a whole and name
// the offending header.
TEST(HttpClientHeaders, LineBreaksAndNulAreNeverSent) {
  const struct {
    const char* what;
    // A plain function pointer is enough, because the lambdas capture nothing.
    void (*set)(HttpClient&);
    // The header expected both at the end of the error text and from bad_header().
    const char* name;
  } cases[] = {
      {"CR LF in a value", [](HttpClient& c) { c.SetHeader("X-Test", "a\r\nX-Injected: 1"); }, "X-Test"},
      {"LF in a name", [](HttpClient& c) { c.SetHeader("X-A\nB", "1"); }, "X-A\nB"},
      {"NUL in a value", [](HttpClient& c) { c.SetHeader("X-Nul", std::string("a\0b", 3)); }, "X-Nul"},
      {"CR in the Cookies entry", [](HttpClient& c) { c.SetHeader("Cookies", "a=1\r"); }, "Cookies"},
      {"CR LF in the user agent", [](HttpClient& c) { c.set_user_agent("ua\r\nX: 1"); }, "User-Agent"},
      {"LF in the proxy password",
       [](HttpClient& c) {
         c.SetProxy("none", "127.0.0.1:3128");
         c.SetProxyAuth("user", "pw\nX: 1");
         c.set_proxy_enabled(true);
       },
       "Proxy-Authorization"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HttpClient client;
    c.set(client);
    // A good entry beside the bad one, to show that the bad line is not just left out and the rest
    // sent.
    client.SetHeader("X-Other", "fine");
    // The URL itself is well formed, so the failure can come from the header check alone.
    std::string url = "http://127.0.0.1:1/";
    bool ok = true;
    // Errors are appended to the caller's string, so this text must still be in front afterwards.
    std::string error = "before;";
    EXPECT_EQ(client.Get(url, &ok, &error), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, std::string("before;Error: bad header ") + c.name);
    EXPECT_FALSE(client.initialized());  // nothing was sent
    EXPECT_EQ(client.bad_header(), c.name);
    // The one-shot entries went with the failed request.
    for (const auto& [name, value] : client.request_headers()) EXPECT_EQ(name, "User-Agent");
  }
}

// Failures found before a handle is needed: each returns an empty body, clears `ok` and adds its
// message to `error`.
TEST(HttpClientFailures, BeforeAnyTransfer) {
  HttpClient client;
  bool ok = true;
  std::string error = "x;";
  std::string url;
  EXPECT_EQ(client.Get(url, &ok, &error), "");
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, "x;Error url path: ");
  EXPECT_FALSE(client.initialized());

  // Cleared by hand, because the client appends and the next comparison is for the whole text.
  error.clear();
  EXPECT_EQ(client.Post(url, "a=1", "", "", &ok, &error), "");
  // Post words its URL error differently from Get. The comparison is by bytes, hence the escapes.
  EXPECT_EQ(error, "\xB4\xED\xCE\xF3\xB5\xC4URL: ");  // 错误的URL:

  error.clear();
  url = "http://127.0.0.1:1/";
  // The missing upload file is noticed first, so the request fails without contacting the address
  // in the URL.
  EXPECT_EQ(client.Post(url, "", "/nonexistent/upload.bin", "file", &ok, &error), "");
  EXPECT_FALSE(ok);
  // 未找到要上传的文件:
  EXPECT_EQ(error, "\xCE\xB4\xD5\xD2\xB5\xBD\xD2\xAA\xC9\xCF\xB4\xAB\xB5\xC4\xCE\xC4\xBC\xFE: /nonexistent/upload.bin");
  EXPECT_EQ(url, "http://127.0.0.1:1/");  // no request was prepared
  EXPECT_FALSE(client.initialized());

  // Without the optional outputs nothing is written anywhere.
  url.clear();
  EXPECT_EQ(client.Get(url), "");
}

// The first blank ends the version and the next ends the status, with all the rest as the reason.
// "HTTP/1.1 404 Not Found Here" gives 404 and "Not Found Here"; a line without a blank gives
// nothing. In the last row a line with an empty name throws away what the block had already set,
// so the status is back to 0.
TEST(HttpClientBlocks, StatusLineAndHeaders) {
  const struct {
    const char* what;
    const char* block;
    const char* version;
    int status;
    const char* reason;
    // Taken from Content-Type, without the blanks around it and without later parameters:
    // "charset= utf-8 ; q=1" yields "utf-8". The parameter's name is matched without case, its
    // value kept as written.
    const char* charset;
  } cases[] = {
      {"plain", "HTTP/1.1 200 OK\r\n\r\n", "HTTP/1.1", 200, "OK", ""},
      {"reason of several words", "HTTP/1.1 404 Not Found Here\r\n\r\n", "HTTP/1.1", 404, "Not Found Here", ""},
      {"no reason", "HTTP/1.1 200\r\n\r\n", "HTTP/1.1", 200, "", ""},
      {"no blank at all", "HTTP/1.1\r\n\r\n", "", 0, "", ""},
      {"charset with blanks and a parameter after it",
       "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset= utf-8 ; q=1\r\n\r\n", "HTTP/1.1", 200, "OK", "utf-8"},
      {"charset right after ;", "HTTP/1.1 200 OK\r\nContent-Type: text/html;charset=GBK\r\n\r\n", "HTTP/1.1", 200,
       "OK", "GBK"},
      {"Charset in capitals", "HTTP/1.1 200 OK\r\ncontent-type: text/plain; Charset=big5\r\n\r\n", "HTTP/1.1", 200,
       "OK", "big5"},
      {"no charset", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n", "HTTP/1.1", 200, "OK", ""},
      {"LF-only lines", "HTTP/1.0 201 Created\nContent-Type: text/plain; charset=utf-8\n\n", "HTTP/1.0", 201,
       "Created", "utf-8"},
      {"a line with nothing before its colon", "HTTP/1.1 200 OK\r\nA: 1\r\n: x\r\n\r\n", "", 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HttpClient client;
    Feed(client, c.block);
    EXPECT_EQ(client.version(), c.version);
    EXPECT_EQ(client.status_code(), c.status);
    EXPECT_EQ(client.reason(), c.reason);
    EXPECT_EQ(client.declared_charset(), c.charset);
  }
}

// A status line starts a new answer and drops the headers of the one before, so X-First is gone
// after the second block.
TEST(HttpClientBlocks, HeaderMapOfTheLastBlock) {
  HttpClient client;
  Feed(client, "HTTP/1.1 100 Continue\r\nX-First: 1\r\n\r\n");
  EXPECT_EQ(client.status_code(), 100);
  // Values lose blanks and tabs at both ends, repeated names collect their values in order, and a
  // line splits at its first colon, so "Server: t: u" holds "t: u". A line without a colon is
  // skipped, while one with nothing after it is kept as an empty value.
  Feed(client,
       "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nX-Name:  spaced value \t\r\nset-cookie: b=2\r\nNoColon\r\n"
       "X-Empty:\r\nServer: t: u\r\n\r\n");
  EXPECT_EQ(client.status_code(), 200);
  EXPECT_TRUE(Values(client, "X-First").empty());
  EXPECT_EQ(Values(client, "Set-Cookie"), (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_EQ(Values(client, "x-name"), (std::vector<std::string>{"spaced value"}));
  EXPECT_EQ(Values(client, "Server"), (std::vector<std::string>{"t: u"}));
  EXPECT_TRUE(Values(client, "NoColon").empty());
  EXPECT_EQ(Values(client, "X-Empty"), (std::vector<std::string>{""}));

  // Trailers after a chunked body add to the answer, they do not replace it.
  Feed(client, "X-Checksum: abc\r\n\r\n");
  EXPECT_EQ(client.status_code(), 200);
  EXPECT_EQ(Values(client, "X-Checksum"), (std::vector<std::string>{"abc"}));
  EXPECT_EQ(Values(client, "Set-Cookie").size(), 2u);
}

TEST(HttpClientBlocks, SetCookieGoesToTheStoreByTheAnsweringUrl) {
  HttpCookieJar jar;
  HttpClient client;
  client.set_cookie_jar(&jar);
  // Sets the URL that the first answer is judged by.
  Prepare(client, "http://a.example.com/start");
  // Before and after the Location: both judged by the URL this 302 answers.
  Feed(client,
       "HTTP/1.1 302 Found\r\nset-cookie: before=1\r\nlocation: http://b.example.org/next\r\n"
       "Set-Cookie: after=2\r\n\r\n");
  // The redirect is taken up once the block is complete, so the cookie that followed the Location
  // was still stored for the old host.
  EXPECT_EQ(client.url_state().GetText(), "http://b.example.org/next");
  EXPECT_EQ(jar.GetCookieHeader("http://a.example.com/"), "after=2;before=1;");
  EXPECT_EQ(jar.GetCookieHeader("http://b.example.org/"), "");
  // The answer of the redirect target sets its own cookies.
  Feed(client, "HTTP/1.1 200 OK\r\nSet-Cookie: there=3\r\n\r\n");
  EXPECT_EQ(jar.GetCookieHeader("http://b.example.org/"), "there=3;");
  // before, after and there, spread over two hosts.
  EXPECT_EQ(jar.Count(), 3u);
}

// The request list is rebuilt while the redirect's headers come in, before the next request goes
// out. A 301, 302 or 303 drops the one-shot entries because the method is not repeated; 307 and
// 308 bring them back. The user agent stays in each case.
TEST(HttpClientRedirects, UrlStateAndRebuiltList) {
  const struct {
    const char* what;
    // Whether the client may follow; if not, URL and list have to stay as prepared.
    bool follow;
    const char* block;
    const char* url_after;
    std::vector<std::string> lines_after;
  } cases[] = {
      {"302 to a path: resolved, one-shot entries not repeated, the new URL's cookies", true,
       "HTTP/1.1 302 Found\r\nLocation: /other/page\r\n\r\n", "http://a.example.com/other/page",
       {"User-Agent: ua", "Cookie: o=1;"}},
      {"301 to another host", true, "HTTP/1.1 301 Moved\r\nLocation: http://c.example.net/\r\n\r\n",
       "http://c.example.net/", {"User-Agent: ua"}},
      {"303 is followed with a GET", true, "HTTP/1.1 303 See Other\r\nLocation: x\r\n\r\n",
       "http://a.example.com/dir/x", {"User-Agent: ua", "Cookie: d=1;"}},
      {"307 repeats the method: one-shot entries again", true,
       "HTTP/1.1 307 Temporary Redirect\r\nLocation: /other/\r\n\r\n", "http://a.example.com/other/",
       {"User-Agent: ua", "Content-Type: application/json", "Cookie: o=1;"}},
      {"308 likewise", true, "HTTP/1.1 308 Permanent Redirect\r\nLocation: //c.example.net/p\r\n\r\n",
       "http://c.example.net/p", {"User-Agent: ua", "Content-Type: application/json"}},
      {"following off: the 302 is the answer", false, "HTTP/1.1 302 Found\r\nLocation: /other/page\r\n\r\n",
       "http://a.example.com/dir/page", {"User-Agent: ua", "Content-Type: application/json", "Cookie: d=1;"}},
      {"200 with a Location stays", true, "HTTP/1.1 200 OK\r\nLocation: /other/page\r\n\r\n",
       "http://a.example.com/dir/page", {"User-Agent: ua", "Content-Type: application/json", "Cookie: d=1;"}},
      {"no Location", true, "HTTP/1.1 302 Found\r\n\r\n", "http://a.example.com/dir/page",
       {"User-Agent: ua", "Content-Type: application/json", "Cookie: d=1;"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HttpCookieJar jar;
    // Two cookies with separate paths show which URL the list was built for: d=1 belongs to /dir
    // and o=1 to /other, and the other host gets neither.
    ASSERT_TRUE(jar.ParseSetCookie("http://a.example.com/dir/", "d=1; path=/dir"));
    ASSERT_TRUE(jar.ParseSetCookie("http://a.example.com/other/", "o=1; path=/other"));
    HttpClient client;
    client.set_cookie_jar(&jar);
    client.set_follow_redirects(c.follow);
    client.SetHeader("User-Agent", "ua");
    client.SetContentType("application/json");
    // The base for relative targets: "x" against /dir/page becomes /dir/x.
    Prepare(client, "http://a.example.com/dir/page");
    Feed(client, c.block);
    EXPECT_EQ(client.url_state().GetText(), c.url_after);
    EXPECT_EQ(Lines(client.request_header_list()), c.lines_after);
  }
}

// All parts are empty when the reference cannot be read. What stands before the @ is user
// information, so the first row's host is the one after it. A blank becomes %20 in the path and a
// plus in the query.
TEST(HopUrl, PartsAsLibcurlReadsThem) {
  const struct {
    const char* base;
    const char* ref;
    bool ok;
    const char* bare;
    const char* scheme;
    // Made for comparing hosts: lower case, with the scheme's default port filled in, such as 80
    // for http or 21 for ftp. A file URL has no host and leaves it empty.
    const char* host_port;
  } cases[] = {
      {"http://a.example/x", "http://victim.example\\@evil.example/p", true, "http://evil.example/p", "http",
       "evil.example:80"},
      {"http://a.example/x", "https://user:pw@B.Example:8443/p?q#frag", true, "https://B.Example:8443/p?q", "https",
       "b.example:8443"},
      {"http://a.example/d/x", "y", true, "http://a.example/d/y", "http", "a.example:80"},
      {"http://a.example/x", "FTP://a.example/f", true, "ftp://a.example/f", "ftp", "a.example:21"},
      {"http://a.example/x", "file:///etc/passwd", true, "file:///etc/passwd", "file", ""},
      {"http://a.example/x", "http://[::1", false, "", "", ""},
      {"http://a.example/x", "http://a b@c.example/", false, "", "", ""},  // a space outside path and query
      {"http://a.example/x", "/a b?c d", true, "http://a.example/a%20b?c+d", "http", "a.example:80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ref);
    const HopUrl hop = ResolveHopUrl(c.base, c.ref);
    EXPECT_EQ(hop.ok, c.ok);
    EXPECT_EQ(hop.bare, c.bare);
    EXPECT_EQ(hop.scheme, c.scheme);
    EXPECT_EQ(hop.host_port, c.host_port);
  }
  // Reading a URL successfully does not make it a web address; ftp and file pass the table above
  // and fail here.
  EXPECT_TRUE(IsWebScheme("http") && IsWebScheme("https"));
  EXPECT_FALSE(IsWebScheme("ftp") || IsWebScheme("file") || IsWebScheme(""));
}

TEST(HttpClientRedirects, TargetIsTheContactedHostAndHopsDropCredentials) {
  HttpCookieJar jar;
  HttpClient client;
  client.set_cookie_jar(&jar);
  // Meant for the first host. Both entries are one-shot, so the 307 would normally repeat them.
  client.SetHeader("Authorization", "Basic c2VjcmV0");
  client.SetHeader("X-Kept", "1");
  Prepare(client, "http://victim.example/start");
  Feed(client, "HTTP/1.1 307 Temporary Redirect\r\nLocation: http://victim.example\\@evil.example/p\r\n"
               "Set-Cookie: from=victim\r\n\r\n");
  // The state holds the host that will really be contacted, without the user information, and
  // cookies are filed under it from now on.
  EXPECT_EQ(client.url_state().GetText(), "http://evil.example/p");
  // The target handed on still has the user information that url_state() leaves out.
  EXPECT_NE(client.redirect_target().find("@evil.example/p"), std::string::npos);
  // Belongs to the host that sent it, although the Location came first in the block.
  EXPECT_EQ(jar.GetCookieHeader("http://victim.example/"), "from=victim;");
  // The repeated method keeps its entries, but the credentials stay home.
  EXPECT_EQ(Lines(client.request_header_list()), (std::vector<std::string>{"X-Kept: 1"}));
  Feed(client, "HTTP/1.1 200 OK\r\nSet-Cookie: from=evil\r\n\r\n");
  EXPECT_EQ(jar.GetCookieHeader("http://evil.example/"), "from=evil;");
  EXPECT_EQ(jar.GetCookieHeader("http://victim.example/"), "from=victim;");

  // A Location that cannot be read raises a flag, gives no target, and leaves the current URL as
  // it was.
  HttpClient unreadable;
  Prepare(unreadable, "http://a.example/x");
  Feed(unreadable, "HTTP/1.1 302 Found\r\nLocation: http://[::1\r\n\r\n");
  EXPECT_TRUE(unreadable.redirect_unreadable());
  EXPECT_EQ(unreadable.redirect_target(), "");
  EXPECT_EQ(unreadable.url_state().GetText(), "http://a.example/x");
}

TEST(BodyBuffer, LimitCountsEveryByte) {
  // The limit itself still fits: 4 + 6 passes a limit of 10 and 4 + 7 does not. A limit of 0 means
  // none. The rows with 3 MiB go exactly to the limit in three pieces, and over it by a single
  // byte.
  const struct {
    std::size_t limit;
    std::vector<std::size_t> writes;
    bool ok;
  } cases[] = {
      {10, {4, 6}, true},        {10, {4, 7}, false},         {0, {3u << 20, 5}, true},
      {3u << 20, {1u << 20, 1u << 20, 1u << 20}, true}, {3u << 20, {3u << 20, 1}, false},
  };
  for (const auto& c : cases) {
    BodyBuffer buffer(c.limit);
    std::string expected;
    bool ok = true;
    for (std::size_t i = 0; i < c.writes.size(); ++i) {
      // A different letter for each write, so pieces joined in the wrong order would be noticed
      // and not just a wrong length.
      const std::string piece(c.writes[i], static_cast<char>('a' + i));
      expected += piece;
      // Append stands on the left of && so that it is called even after an earlier write has
      // failed.
      ok = buffer.Append(piece.data(), piece.size()) && ok;
    }
    EXPECT_EQ(ok, c.ok) << c.limit;
    EXPECT_EQ(buffer.over_limit(), !c.ok);
    if (!c.ok) {
      EXPECT_FALSE(buffer.Append("x", 1));  // refused until cleared
    }
    // After an overflow Take gives nothing at all, not the part that fitted, and in both cases the
    // buffer is empty afterwards.
    const std::string got = buffer.Take();
    EXPECT_EQ(got.size(), c.ok ? expected.size() : 0u);
    if (c.ok) {
      // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both strings on a mismatch, and
      // these run to megabytes.
      EXPECT_TRUE(got == expected) << c.limit;
    }
    EXPECT_EQ(buffer.size(), 0u);
  }
}

}  // namespace
}  // namespace oryx
