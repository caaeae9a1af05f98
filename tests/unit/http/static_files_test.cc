// The static-file handler: containment in `web`, default pages, 304, byte
// ranges, the static-file cache, HEAD, and the not-found chain.
#include <utime.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "oryxlib/data/cache/local_cache.h"
#include "oryxlib/http/message/http_response.h"
#include "tests/unit/http/site_server_fixture.h"

namespace oryx {
namespace http_server {
namespace {

using test::Answer;
using test::Get;
using test::RequestSpec;
using test::Serve;

// The built-in page as GBK bytes.
const char kBuiltin404[] =
    "<html><!DOCTYPE html><html><head>\t<title>\xD2\xB3\xC3\xE6\xB2\xBB\xB4\xE6\xD4\xDA</title></head><body>"
    "<h3>\xC4\xFA\xB7\xC3\xCE\xCA\xB5\xC4\xD2\xB3\xC3\xE6\xB2\xBB\xB4\xE6\xD4\xDA</h3></body></html>";

// Fills n bytes with the letters a to z over and over, so the byte at offset k is 'a' + k % 26. A
// slice taken from the wrong offset then shows in a comparison: offset 1900 holds 'c', since 1900
// % 26 is 2.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// Sends one request that carries a single extra header. The value goes into the request as given,
// which lets tests send malformed dates and ranges.
Answer WithHeader(ZNHttpServer& site, const std::string& target, const std::string& name,
                  const std::string& value, const std::string& method = "GET") {
  RequestSpec spec;
  spec.method = method;
  spec.target = target;
  spec.headers.emplace_back(name, value);
  return Serve(site, spec);
}

// Adds a common file tree to the site fixture. secret.txt lies one level above web, and web2
// shares the prefix "web" with the served directory, so a containment check that compared bare
// prefixes would let web2 through.
class StaticFilesTest : public test::SiteTest {
 protected:
  // Both files outside web contain the word SECRET, so one search of an answer's body catches a
  // leak of either.
  void SetUpFiles() {
    dir_.WriteFile("web/index.htm", "home");
    dir_.WriteFile("web/a/page.txt", "inside");
    dir_.WriteFile("secret.txt", "SECRET-ROOT");
    dir_.WriteFile("web2/x", "SECRET-SIBLING");
    dir_.WriteFile("web/big.bin", Pattern(2000));
  }
};

TEST_F(StaticFilesTest, NoRequestOpensAFileOutsideWeb) {
  // The second default page climbs out of the directory it is applied to. "/" must stop at
  // index.htm, and /empty, which has no index.htm, must end in 404.
  LoadSite({{"static-cache-enabled", "false"}, {"page-default", "index.htm;../secret.txt"}});
  SetUpFiles();
  dir_.MakeDir("web/empty");
  Start();
  EXPECT_EQ(Get(*site_, "/a/page.txt").body, "inside");
  EXPECT_EQ(Get(*site_, "/").body, "home");
  // The targets mix plain dots, encoded dots and encoded slashes, because a check made before
  // decoding would miss some of them. "/a/..%2f..%2fsecret.txt" decodes to /a/../../secret.txt,
  // which climbs from web/a past web to the secret file.
  const char* outside[] = {"/..",           "/%2e%2e",      "/%2E%2E/secret.txt", "/a/../../x",
                           "/a/../../secret.txt", "/../secret.txt", "/../web2/x",   "/..%2fsecret.txt",
                           "/a/..%2f..%2fsecret.txt", "/./../web2/x", "/empty"};
  for (const char* target : outside) {
    const Answer a = Get(*site_, target);
    EXPECT_EQ(a.status, 404) << target;
    // The body is searched as well as the status, since a 404 could still carry the file's
    // content.
    EXPECT_EQ(a.body.find("SECRET"), std::string::npos) << target;
  }
}

TEST_F(StaticFilesTest, ASiteRootedWebRefusesItsOwnDirectoriesAndConfiguration) {
  // With web set to "." the site's own directories lie inside the served root, so containment
  // alone no longer keeps them back and they must be refused by name.
  LoadSite({{"web", "."}, {"static-cache-enabled", "false"}});
  dir_.WriteFile("index.htm", "root page");
  dir_.WriteFile("conf/db.conf", "SECRET-CONF");
  dir_.WriteFile("log/x.log", "SECRET-LOG");
  dir_.WriteFile("temp/sessions/ab/abc.oxsess", "SECRET-SESSION");
  Start();
  // An ordinary page in the same root is still served, which shows that the 404s below are not a
  // refusal of everything.
  EXPECT_EQ(Get(*site_, "/index.htm").body, "root page");
  for (const char* target : {"/config.conf", "/conf/db.conf", "/log/x.log", "/temp/sessions/ab/abc.oxsess",
                             "/module", "/tpl/"}) {
    const Answer a = Get(*site_, target);
    EXPECT_EQ(a.status, 404) << target;
    EXPECT_EQ(a.body.find("SECRET"), std::string::npos) << target;
  }
}

TEST_F(StaticFilesTest, EqualIfModifiedSinceAnswers304) {
  // Runs the same checks without and with the cache, because a 304 must come out the same whether
  // the time is taken from the file or from its record.
  for (const char* cached : {"false", "true"}) {
    SCOPED_TRACE(cached);
    LoadSite({{"static-cache-enabled", cached}, {"static-cache-time", "600"}});
    dir_.WriteFile("web/f.txt", "content");
    // The time is fixed before the first request, so a record made by that request holds it too.
    struct utimbuf times = {1420107630, 1420107630};  // Thu, 01 Jan 2015 10:20:30 GMT
    ASSERT_EQ(::utime(dir_.Path("web/f.txt").c_str(), &times), 0);
    Start();
    const Answer first = Get(*site_, "/f.txt");
    ASSERT_EQ(first.Header("Last-Modified"), "Thu, 01 Jan 2015 10:20:30 GMT");
    // Sends back the server's own Last-Modified text, as a browser does, so the format written
    // must also be one the server can read.
    const Answer again = WithHeader(*site_, "/f.txt", "If-Modified-Since", first.Header("Last-Modified"));
    EXPECT_EQ(again.status, 304);
    EXPECT_EQ(again.Header("Content-Length"), "0");
    EXPECT_EQ(again.body, "");
    // The cookie layout names the same instant.
    EXPECT_EQ(WithHeader(*site_, "/f.txt", "If-Modified-Since", "Thu,01-Jan-2015 10:20:30 GMT").status, 304);
    // One second before the file's time, 10:20:29 against 10:20:30, makes the client's copy out of
    // date, so the content is sent in full.
    const Answer older = WithHeader(*site_, "/f.txt", "If-Modified-Since", "Thu, 01 Jan 2015 10:20:29 GMT");
    EXPECT_EQ(older.status, 200);
    EXPECT_EQ(older.body, "content");
    // A date that cannot be read counts as no condition at all and the file is answered normally.
    EXPECT_EQ(WithHeader(*site_, "/f.txt", "If-Modified-Since", "garbage").status, 200);
  }
}

TEST_F(StaticFilesTest, RangesOnAnUncachedFile) {
  // The cache is off because answers from a record ignore ranges. An age of 0 leaves out
  // Cache-Control, which the loop checks for every case.
  LoadSite({{"static-cache-enabled", "false"}, {"static-file-age", "0"}});
  SetUpFiles();
  dir_.WriteFile("web/404.html", "custom missing page");
  Start();
  const std::string content = Pattern(2000);
  // The expected body is the slice of the file given by start and length, and length is also the
  // expected Content-Length. The 416 rows use length 0 and so expect an empty body.
  struct Case {
    const char* range;
    int status;
    const char* content_range;  // "" for none
    size_t start;
    size_t length;
  } cases[] = {
      {"bytes=0-99", 206, "bytes 0-99/2000", 0, 100},
      {"bytes=-100", 206, "bytes 1900-1999/2000", 1900, 100},
      {"bytes=1900-", 206, "bytes 1900-1999/2000", 1900, 100},
      {"bytes=0-2000", 206, "bytes 0-1999/2000", 0, 2000},      // end clamped
      {"bytes=1990-99999", 206, "bytes 1990-1999/2000", 1990, 10},
      {"bytes=-5000", 206, "bytes 0-1999/2000", 0, 2000},       // longer suffix: whole file
      {"bytes=0-0,5-9", 200, "", 0, 2000},                      // several ranges: whole file
      {"items=0-5", 200, "", 0, 2000},
      {"bytes=", 200, "", 0, 2000},
      {"bytes=-0", 416, "bytes */2000", 0, 0},
      {"bytes=2000-", 416, "bytes */2000", 0, 0},
      {"bytes=5", 416, "bytes */2000", 0, 0},
      {"bytes=abc", 416, "bytes */2000", 0, 0},
      {"bytes=9-5", 416, "bytes */2000", 0, 0},
  };
  // The cases fall into three groups. A usable range answers 206 with its end held to the last
  // byte: "bytes=-100" of 2000 bytes starts at 2000 - 100 = 1900 and ends at 1999. Another unit,
  // several ranges or an empty list are ignored with 200. A malformed or unreachable range, such
  // as "bytes=2000-", answers 416 and names only the size.
  for (const Case& c : cases) {
    const Answer a = WithHeader(*site_, "/big.bin", "Range", c.range);
    EXPECT_EQ(a.status, c.status) << c.range;
    EXPECT_EQ(a.Header("Content-Range"), c.content_range) << c.range;
    EXPECT_EQ(a.Header("Content-Length"), std::to_string(c.length)) << c.range;
    EXPECT_EQ(a.body, content.substr(c.start, c.length)) << c.range;
    EXPECT_FALSE(a.HasHeader("Cache-Control")) << c.range;
  }
  // A missing file never answers 206: the 404 page comes whole.
  const Answer missing = WithHeader(*site_, "/nope.bin", "Range", "bytes=0-3");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "custom missing page");
  EXPECT_FALSE(missing.HasHeader("Content-Range"));
  // The error page must not pass on a modification time, or a client could later ask for the
  // missing address on condition of it.
  EXPECT_FALSE(missing.HasHeader("Last-Modified"));
  // A condition on a missing file does not turn the answer into a 304.
  EXPECT_EQ(WithHeader(*site_, "/nope.bin", "If-Modified-Since", "Thu, 01 Jan 2015 10:20:30 GMT").status, 404);
}

TEST_F(StaticFilesTest, HeadCarriesTheGetHeadersWithoutABody) {
  LoadSite({{"static-cache-enabled", "false"}});
  SetUpFiles();
  Start();
  // The GET answer serves as the reference for the HEAD headers.
  const Answer get = Get(*site_, "/big.bin");
  RequestSpec head;
  head.method = "HEAD";
  head.target = "/big.bin";
  const Answer h = Serve(*site_, head);
  EXPECT_EQ(h.status, 200);
  // The length is that of the body a GET would send, although none follows.
  EXPECT_EQ(h.Header("Content-Length"), "2000");
  EXPECT_EQ(h.Header("Last-Modified"), get.Header("Last-Modified"));
  EXPECT_EQ(h.body, "");
  head.target = "/missing";
  const Answer h404 = Serve(*site_, head);
  EXPECT_EQ(h404.status, 404);
  // sizeof counts the terminating zero of the literal, which is not part of the page, hence the
  // minus one.
  EXPECT_EQ(h404.Header("Content-Length"), std::to_string(sizeof(kBuiltin404) - 1));
  EXPECT_EQ(h404.body, "");
}

TEST_F(StaticFilesTest, ACachedSmallFileIsAnsweredFromItsRecord) {
  // 600 seconds keep the record alive for the whole test. The age of 7 is a separate setting that
  // only shows in the max-age sent to the client.
  LoadSite({{"static-cache-time", "600"}, {"static-file-age", "7"}});
  dir_.WriteFile("web/style.css", std::string(300, 'x'));
  Start();
  const Answer first = Get(*site_, "/style.css");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, std::string(300, 'x'));
  EXPECT_EQ(first.Header("Cache-Control"), "max-age=7");
  EXPECT_EQ(first.Header("Content-Type"), "text/css");

  // The record: flag, times, type and content.
  std::string record;
  const std::string path = dir_.Path("web/style.css");
  // The record is stored under the full path of the file on disk, not under the request target,
  // and exists only after the first answer has made it.
  ASSERT_TRUE(site_->static_cache()->Get(path.c_str(), &record));
  // 336 bytes in all: 28 of fixed fields, 8 for "text/css" and 300 of content.
  EXPECT_EQ(record.size(), 28 + 8 + 300u);
  ZNHttpServer::StaticCacheRecord r;
  ASSERT_TRUE(ZNHttpServer::ReadStaticCacheRecord(record, &r));
  EXPECT_TRUE(r.compressible);
  // The type is read with its length, as the record does not promise a terminating zero after it.
  EXPECT_EQ(std::string(r.content_type, r.content_type_length), "text/css");
  EXPECT_EQ(r.content_length, 300u);
  // One missing byte makes the lengths disagree with the record's size, and the reader must refuse
  // it instead of reading past the end.
  EXPECT_FALSE(ZNHttpServer::ReadStaticCacheRecord(record.substr(0, record.size() - 1), &r));

  // Later answers come from the record, ranges ignored.
  dir_.WriteFile("web/style.css", "changed");
  // The file on disk now has 7 bytes, so 300 bytes of 'x' can only come from the record.
  const Answer ranged = WithHeader(*site_, "/style.css", "Range", "bytes=0-9");
  EXPECT_EQ(ranged.status, 200);
  EXPECT_EQ(ranged.body, std::string(300, 'x'));

  RequestSpec gz;
  gz.target = "/style.css";
  gz.gzip = true;
  const Answer compressed = Serve(*site_, gz);
  EXPECT_EQ(compressed.Header("Content-Encoding"), "gzip");
  EXPECT_EQ(compressed.Header("Content-Type"), "text/css");
  // Vary tells caches between client and server to keep the gzip and plain forms apart.
  EXPECT_EQ(compressed.Header("Vary"), "Accept-Encoding");
  EXPECT_EQ(compressed.Header("Content-Length"), std::to_string(compressed.body.size()));
  EXPECT_LT(compressed.body.size(), 300u);
}

TEST_F(StaticFilesTest, NotFoundChainEndsInTheBuiltinPage) {
  // With listings off, a directory without a default page ends in the same 404 as a missing file.
  LoadSite({{"access-file-list", "false"}});
  dir_.MakeDir("web/dir");
  Start();
  for (const char* target : {"/missing.html", "/dir/"}) {
    const Answer a = Get(*site_, target);
    EXPECT_EQ(a.status, 404) << target;
    EXPECT_EQ(a.body, kBuiltin404) << target;
  }
}

TEST_F(StaticFilesTest, ListingReportsTheMissingTemplate) {
  // The template has to exist while the settings are loaded and be gone by the time of the
  // request, so this order of steps matters.
  dir_.WriteFile("tpl/tpl_file_list.esp", "listing");
  LoadSite({{"access-file-list", "true"}, {"tpl-file-list", dir_.Path("tpl/tpl_file_list.esp")}});
  std::remove(dir_.Path("tpl/tpl_file_list.esp").c_str());  // gone after the settings were read
  dir_.WriteFile("web/dir/<b>.txt", "x");
  Start();
  const Answer a = Get(*site_, "/dir/");
  EXPECT_EQ(a.status, 200);
  // 模板文件不存在! 路径：
  EXPECT_NE(a.body.find("\xC4\xA3\xB0\xE5\xCE\xC4\xBC\xFE\xB2\xBB\xB4\xE6\xD4\xDA! \xC2\xB7\xBE\xB6\xA3\xBA"),
            std::string::npos)
      << a.body;
  // Not even the fallback message may show the raw entry name, which a browser would take as
  // markup.
  EXPECT_EQ(a.body.find("<b>"), std::string::npos);
}

// An output buffer that fails once it holds `limit` bytes, as a full
// connection buffer would.
class FailingBuffer : public std::stringbuf {
 public:
  explicit FailingBuffer(size_t limit) : limit_(limit) {}

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    // The size is checked before anything is stored, so a refused write leaves none of its bytes
    // behind. With a limit of 600 and 590 bytes held, 10 more fit and 11 throw.
    if (str().size() + static_cast<size_t>(n) > limit_) throw std::length_error("output buffer full");
    return std::stringbuf::xsputn(s, n);
  }

 private:
  size_t limit_;
};

TEST_F(StaticFilesTest, ACopyFailureAfterTheHeadersClosesTheConnection) {
  LoadSite({{"static-cache-enabled", "false"}, {"gzip-compress-max-size", "1"}});
  SetUpFiles();
  Start();
  // 600 bytes leave room for the headers but not for the 2000-byte file, so the failure falls
  // after the status line has gone out.
  FailingBuffer out(600);
  auto request = std::make_shared<IZNHTTPRequest>(site_.get(), "127.0.0.1", 1);
  request->set_method("GET");
  ASSERT_TRUE(request->SetPath("/big.bin"));
  // The client asks to keep the connection, so a closed response at the end comes from the failure
  // and not from the request.
  request->set_keep_alive(true);
  IZNHTTPResponse response(&out, site_.get());
  // The exception must not leave Dispatch; nothing here would catch it.
  site_->Dispatch(response, request);
  EXPECT_TRUE(response.closed());
  const std::string raw = out.str();
  EXPECT_EQ(raw.find("HTTP/1.1 200"), 0u);
  // The search starts at 1 to skip the first status line. Once a 200 has been sent, an error
  // answer behind it would be read as part of the file.
  EXPECT_EQ(raw.find("HTTP/1.1", 1), std::string::npos) << "a second answer was appended";
  // 连接被中断关闭正在读取的文件
  EXPECT_NE(dir_.GeneralLog().find("\xC1\xAC\xBD\xD3\xB1\xBB\xD6\xD0\xB6\xCF"), std::string::npos);
}

TEST_F(StaticFilesTest, ListingDataEscapesEntryNames) {
  LoadSite({});
  dir_.WriteFile("web/dir/<b>.txt", "x");
  dir_.MakeDir("web/dir/s&t");
  Start();
  VMap data;
  // Fills the data directly, so the escaping is checked without a template or a request.
  site_->FillListingData(dir_.Path("web/dir/"), &data);
  const VList* files = data.Find("\xCE\xC4\xBC\xFE\xC1\xD0\xB1\xED")->GetListPtr();      // 文件列表
  const VList* dirs = data.Find("\xC4\xBF\xC2\xBC\xC1\xD0\xB1\xED")->GetListPtr();       // 目录列表
  const VList* parents = data.Find("\xC9\xCF\xBC\xB6\xC4\xBF\xC2\xBC")->GetListPtr();    // 上级目录
  ASSERT_TRUE(files && dirs && parents);
  const char kName[] = "\xC3\xFB\xB3\xC6";  // 名称
  const char kPath[] = "\xC2\xB7\xBE\xB6";  // 路径
  // Lists count from one, so this is the directory's only file.
  VMap* file = files->At(1)->GetMapPtr();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Find(kName)->ToString(), "&lt;b&gt;.txt");
  // The path is given from the web root, not from the disk, and is escaped like the name.
  EXPECT_EQ(file->Find(kPath)->ToString(), "/dir/&lt;b&gt;.txt");
  EXPECT_EQ(dirs->At(1)->GetMapPtr()->Find(kName)->ToString(), "s&amp;t");
  EXPECT_EQ(parents->Count(), 2);
  EXPECT_EQ(data.Find("\xB5\xB1\xC7\xB0\xC4\xBF\xC2\xBC\xC2\xB7\xBE\xB6")->ToString(), "/dir/");
  data.Clear();
}

}  // namespace
}  // namespace http_server
}  // namespace oryx
