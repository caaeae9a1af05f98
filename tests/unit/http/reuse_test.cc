// Requests and responses made for reuse: a Reset leaves nothing of the
// last request behind (values, headers, parameters, cookies, session,
// uploads with their files), and neither object is a live object until it
// is exposed to module code.
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "oryxlib/core/live_objects.h"
#include "oryxlib/http/message/http_request.h"
#include "oryxlib/http/message/http_response.h"
#include "tests/unit/http/request_test_site.h"

namespace oryx {
namespace http_server {
namespace {

using test::TestSite;

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

TEST(ReuseTest, ARequestResetForTheNextHoldsNothingOfTheLast) {
  TestSite site;
  IZNHTTPRequest request(&site, "10.0.0.1", 1000, IZNHTTPRequest::kDeferRegistration);
  EXPECT_FALSE(IsLiveObject(&request, kHostObjHttpRequest));
  request.Expose();
  EXPECT_TRUE(IsLiveObject(&request, kHostObjHttpRequest));

  // From here on each kind of state is filled once, so that a Reset which forgets one of them
  // fails a check below.
  ASSERT_TRUE(request.SetPath("/a/b?x=1"));
  request.set_method("POST");
  request.AddHeader("X-One", "1");
  request.AddHeader("Cookie", "c=2");
  // The header line and the parsed cookies are separate state, so both are filled here.
  request.ParseCookies("c=2");
  request.AddParam("p", "v", false);
  request.attributes()->Upsert("k").SetStdString("v");
  request.SetSessionValue("s", "v");
  const std::string upload = site.TempDirectory() + "/upload.tmp";
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before the request takes it over.
  std::ofstream(upload) << "data";
  request.AddUploadResult(0, "file", "up.txt", upload);
  // Bytes left in the read buffer would otherwise be parsed as the start of the next request.
  std::ostream(&request.read_buffer()) << "left over bytes";

  request.Reset(&site, "10.0.0.2", 2000);
  EXPECT_FALSE(IsLiveObject(&request, kHostObjHttpRequest));
  EXPECT_FALSE(Exists(upload)) << "the upload's file goes with its request";
  EXPECT_EQ(request.path(), "");
  EXPECT_EQ(request.method(), "");
  EXPECT_EQ(request.GetHeader("X-One"), "");
  EXPECT_EQ(request.GetCookie("c"), "");
  EXPECT_EQ(request.GetParam("p"), "");
  // After a Reset the parameters and uploads are null pointers, not empty containers, so callers
  // must test for null.
  EXPECT_EQ(request.params(), nullptr);
  EXPECT_EQ(request.uploads(), nullptr);
  EXPECT_EQ(request.session_data().Count(), 0u);
  EXPECT_EQ(request.session_id(), "");
  EXPECT_EQ(request.read_buffer().size(), 0u);
  EXPECT_EQ(request.client_address(), "10.0.0.2");
  EXPECT_EQ(request.client_port(), 2000);
  EXPECT_EQ(request.content_kind(), 9);

  // The reused lines carry the next request's headers only.
  request.AddHeader("X-Two", "2");
  // Request header names are found regardless of case, unlike those of a response.
  EXPECT_EQ(request.GetHeader("x-two"), "2");
  EXPECT_EQ(request.GetHeader("X-One"), "");
}

TEST(ReuseTest, AResponseResetForTheNextStartsAnew) {
  TestSite site;
  // Two outputs make it visible which of them each write reached.
  std::stringbuf first, second;
  IZNHTTPResponse response(&first, &site, IZNHTTPResponse::kDeferRegistration);
  EXPECT_FALSE(IsLiveObject(&response, kHostObjHttpResponse));
  response.Expose();
  EXPECT_TRUE(IsLiveObject(&response, kHostObjHttpResponse));
  response.SetStatus(404);
  response.SetHeader("X-Old", "1");
  response.AddHeader("Set-Cookie", "a=1");
  response.Write("old body");
  // Closing comes last, because a closed response refuses writes and "old body" would never have
  // been stored.
  response.SetClosed();

  response.Reset(&second, &site);
  EXPECT_FALSE(IsLiveObject(&response, kHostObjHttpResponse));
  EXPECT_EQ(response.status(), 200);
  EXPECT_FALSE(response.closed());
  EXPECT_FALSE(response.HeadersWritten());
  EXPECT_EQ(response.HeaderCount("X-Old"), 0u);
  EXPECT_EQ(response.HeaderCount("Set-Cookie"), 0u);
  EXPECT_EQ(response.body(), "");
  response.Write("new");
  response.Send(false);
  response.flush();
  // The old body was still buffered when Reset ran, so it is dropped and not flushed to the old
  // output.
  EXPECT_EQ(first.str(), "");
  EXPECT_NE(second.str().find("\r\n\r\nnew"), std::string::npos);
  EXPECT_EQ(second.str().find("X-Old"), std::string::npos);
}

TEST(ReuseTest, HeaderLinesKeepTheOrderOfTheirNames) {
  std::stringbuf out;
  // A response also works without a site, at least for setting and writing headers.
  IZNHTTPResponse response(&out, nullptr);
  response.AddHeader("Set-Cookie", "a=1");
  response.SetHeader("X-A", "1");
  // Lines of one name stay together at the place of the first: b=2 is added after X-A, yet is
  // written before it.
  response.AddHeader("Set-Cookie", "b=2");
  response.SetHeader("X-B", "1");
  response.SetHeader("X-A", "2");  // replaces, at its first place
  response.SetHeader("X-B", "");   // removes
  response.SetHeader("X-B", "3");  // comes back at the end
  response.WriteHeaders();
  const std::string block = out.str();
  const size_t a = block.find("Set-Cookie: a=1\r\nSet-Cookie: b=2\r\nX-A: 2\r\n");
  EXPECT_NE(a, std::string::npos) << block;
  // X-B lost its place when it was removed, so its new line follows X-A.
  EXPECT_LT(a, block.find("X-B: 3\r\n"));
  EXPECT_EQ(block.find("X-B: 1"), std::string::npos);
}

}  // namespace
}  // namespace http_server
}  // namespace oryx
