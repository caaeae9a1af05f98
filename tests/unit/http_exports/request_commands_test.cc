/*
 * Calls the request commands the way a module does, with argument records and handle cells, and
 * compares the results with the request object behind them. Each test first has the fixture parse
 * raw bytes into a request, which also points the handles at it. Text results are taken over and
 * freed by the helper that reads them. Maps and lists arrive in a cell that is a block of its own:
 * the release command deals with the object inside, then the cell is freed, in that order. A block
 * left behind fails the fixture's ledger check.
 */
#include "oryxlib/http/exports/request_commands.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "oryxlib/core/exports/list_commands.h"
#include "oryxlib/core/exports/map_commands.h"
#include "tests/unit/http_exports/in_process_fixture.h"

namespace oryx::test {
namespace {

using RequestCommandsTest = InProcessTest;

// Counts through the exported map command instead of the C++ object, so the cell itself is tested
// as a handle. The cell stays with the caller.
int32_t MapCount(HostCell* cell) {
  rt::Args a;
  a.ObjectCell(cell, kHostObjMap);
  return rt::Call(oryx_mapCount, a).value.i32;
}

// Gives up the map in the cell but not the cell's memory, which the caller still has to free
// afterwards.
void ReleaseMap(HostCell* cell) {
  rt::Args a;
  a.ObjectCell(cell, kHostObjMap);
  rt::Call(oryx_mapRelease, a);
}

TEST_F(RequestCommandsTest, RequestLineHeadersAndPath) {
  MakeRequest("GET /shop/list?p=2 HTTP/1.1\r\nHost: a\r\nX-Custom-Thing: v1\r\n\r\n");
  EXPECT_EQ(RequestText(oryx_httprequestGetMethod), "GET");
  EXPECT_EQ(RequestText(oryx_httprequestGetVersion), "1.1");
  // Without an argument the path keeps its query string; the false passed in the next call drops
  // it.
  EXPECT_EQ(RequestText(oryx_httprequestGetPath), "/shop/list?p=2");
  {
    HostArg r = OnRequest(oryx_httprequestGetPath, [](rt::Args& a) { a.Bool(false); });
    EXPECT_EQ(rt::TakeText(r), "/shop/list");
  }
  // Header names match in any case, so this finds X-Custom-Thing.
  EXPECT_EQ(RequestText(oryx_httprequestGetHeader, "x-custom-THING"), "v1");
  EXPECT_EQ(RequestText(oryx_httprequestGetHeader, "Absent"), "");
  EXPECT_EQ(RequestText(oryx_httprequestGetHTTPType), "http");
  // The scheme is read from the site at each call, so the change shows on a request that was
  // already parsed.
  site_.ssl = true;
  EXPECT_EQ(RequestText(oryx_httprequestGetHTTPType), "https");
  // Address and port are those given to the request's constructor by the fixture, not taken from a
  // header.
  EXPECT_EQ(RequestText(oryx_httprequestGetUserAddress), "10.1.2.3");
  EXPECT_EQ(OnRequest(oryx_httprequestGetUserPort).value.i32, 40123);
}

TEST_F(RequestCommandsTest, PathInsideAModuleIsRelativeToTheMount) {
  MakeRequest("GET /shop/list?p=2 HTTP/1.1\r\n\r\n");
  // Sets by hand the path within the module. The command then gives "/list" in place of
  // "/shop/list" and still appends the query of the original request.
  request_->set_route_path("/list");
  EXPECT_EQ(RequestText(oryx_httprequestGetPath), "/list?p=2");
  HostArg r = OnRequest(oryx_httprequestGetPath, [](rt::Args& a) { a.Bool(false); });
  EXPECT_EQ(rt::TakeText(r), "/list");
}

TEST_F(RequestCommandsTest, TextResultFreesTheOldTextFirst) {
  MakeRequest("GET /a HTTP/1.1\r\n\r\n");
  // The record must start zeroed, because a command looks at the old result before it writes the
  // new one.
  HostArg r{};
  rt::Args a;
  a.Object(req_, http_server::kHostObjHttpRequest);
  rt::CallInto(oryx_httprequestGetMethod, a, &r);
  rt::CallInto(oryx_httprequestGetMethod, a, &r);  // the first text goes back
  // Frees only the second text. Had the second call overwritten the first without freeing it, the
  // ledger would show that block as lost.
  EXPECT_EQ(rt::TakeText(r), "GET");
}

TEST_F(RequestCommandsTest, ParamGivesTheLastOfARepeatedNameAndJsonNumbersAsText) {
  MakeRequest("GET /x?a=1&a=2&b=%E4 HTTP/1.1\r\n\r\n");
  // Of a=1 and a=2 the later one wins.
  EXPECT_EQ(RequestText(oryx_httprequestGetParam, "a"), "2");
  EXPECT_EQ(RequestText(oryx_httprequestGetParam, "missing"), "");

  const std::string body = "{\"n\":5,\"ok\":true}";
  // Replaces the earlier request and its handle. The length is computed from the body, 17 bytes
  // here, so the two cannot drift apart.
  MakeRequest("POST /j HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_EQ(RequestText(oryx_httprequestGetParam, "n"), "5");
  EXPECT_EQ(RequestText(oryx_httprequestGetParam, "ok"), "true");
}

TEST_F(RequestCommandsTest, SharedMapsOutliveTheirHandlesAndCopiesAreTheModules) {
  MakeRequest("GET /x?a=1&b=2 HTTP/1.1\r\nCookie: c1=v1; c2=v2\r\n\r\n");
  // Records an upload directly, without a multipart body. Only the path is noted; the commands
  // below do not need the file to exist.
  request_->AddUploadResult(0, "photo", "p.jpg", site_.temp + "/up1");
  // These three commands hand out the request's own maps, so releasing a handle must leave the map
  // in place. A second handle with the same count shows that it did.
  for (CommandFn fn : {oryx_httprequestGetParams, oryx_httprequestGetCookies, oryx_httprequestAttrs}) {
    HostArg r = OnRequest(fn);
    auto* cell = static_cast<HostCell*>(r.value.ptr);
    ASSERT_NE(cell, nullptr);
    const int32_t n = MapCount(cell);
    ReleaseMap(cell);  // frees the cell's object only when it is the module's
    rt::Free(cell);
    HostArg again = OnRequest(fn);
    auto* cell2 = static_cast<HostCell*>(again.value.ptr);
    EXPECT_EQ(MapCount(cell2), n) << "the request's map survived the release";
    // Only the cell is freed here, as the map belongs to the request.
    rt::Free(cell2);
  }
  EXPECT_EQ(RequestText(oryx_httprequestGetParam, "b"), "2");
  EXPECT_EQ(request_->cookies()->Count(), 2);

  // The file list is different: it is a copy owned by the module, so its release really frees it,
  // and the request's own upload record must still be there afterwards.
  HostArg files = OnRequest(oryx_httprequestGetAllFiles);
  auto* fcell = static_cast<HostCell*>(files.value.ptr);
  {
    rt::Args a;
    a.ObjectCell(fcell, kHostObjList);
    EXPECT_EQ(rt::Call(oryx_listCount, a).value.i32, 1);
    rt::Call(oryx_listRelease, a);
  }
  rt::Free(fcell);
  ASSERT_NE(request_->UploadRecord("photo"), nullptr);
  EXPECT_EQ(request_->UploadRecord("photo")->Find("filename")->ToString(), "p.jpg");
  EXPECT_EQ(RequestText(oryx_httprequestGetUploadFilePath, "photo"), site_.temp + "/up1");

  HostArg data = OnRequest(oryx_httprequestGetUploadFileData, [](rt::Args& a) { a.Text("photo"); });
  auto* dcell = static_cast<HostCell*>(data.value.ptr);
  // The upload's data is also a copy, with five entries, and has to be released by the caller.
  EXPECT_EQ(MapCount(dcell), 5);
  ReleaseMap(dcell);
  rt::Free(dcell);
}

TEST_F(RequestCommandsTest, MissingUploadFieldGivesEmptyResults) {
  MakeRequest("GET /x HTTP/1.1\r\n\r\n");
  EXPECT_EQ(RequestText(oryx_httprequestGetUploadFilePath, "nope"), "");
  HostArg data = OnRequest(oryx_httprequestGetUploadFileData, [](rt::Args& a) { a.Text("nope"); });
  auto* dcell = static_cast<HostCell*>(data.value.ptr);
  // A missing field gives a real but empty map, so a module can count and release it without
  // testing for null first.
  ASSERT_NE(dcell, nullptr);
  EXPECT_EQ(MapCount(dcell), 0);
  ReleaseMap(dcell);
  rt::Free(dcell);
  HostArg files = OnRequest(oryx_httprequestGetAllFiles);
  auto* fcell = static_cast<HostCell*>(files.value.ptr);
  rt::Args a;
  a.ObjectCell(fcell, kHostObjList);
  EXPECT_EQ(rt::Call(oryx_listCount, a).value.i32, 0);
  rt::Call(oryx_listRelease, a);
  rt::Free(fcell);
}

TEST_F(RequestCommandsTest, SessionValues) {
  MakeRequest("GET /x HTTP/1.1\r\n\r\n");
  // No session id yet: nothing changes.
  HostArg r = OnRequest(oryx_requestSetSessionValue, [](rt::Args& a) { a.Text("k").Text("v"); });
  EXPECT_FALSE(Bool(r));
  EXPECT_FALSE(Bool(OnRequest(oryx_requestClearSessionValues)));
  EXPECT_EQ(RequestText(oryx_httprequestGetSessionValue, "k"), "");

  request_->GetSessionId();  // the pipeline gives every request an id
  EXPECT_EQ(RequestText(oryx_httprequestGetSession), request_->session_id());
  // A call without a value stores an empty text under the key; it does not remove the key.
  r = OnRequest(oryx_requestSetSessionValue, [](rt::Args& a) { a.Text("k"); });
  EXPECT_TRUE(Bool(r));
  ASSERT_NE(request_->session_data().Find("k"), nullptr);
  EXPECT_EQ(request_->session_data().Find("k")->tag(), VSTORETYPE_STRING);
  // The text result is "" for an empty value as for an absent key, which is why the stored entry
  // was looked up directly above.
  EXPECT_EQ(RequestText(oryx_httprequestGetSessionValue, "k"), "");
  r = OnRequest(oryx_requestSetSessionValue, [](rt::Args& a) { a.Text("").Text("v"); });
  EXPECT_FALSE(Bool(r)) << "an empty key";
  r = OnRequest(oryx_requestSetSessionValue, [](rt::Args& a) { a.Text("name").Text("v"); });
  EXPECT_EQ(RequestText(oryx_httprequestGetSessionValue, "name"), "v");
  // The same command failed before the session had an id; now it succeeds and removes the values.
  EXPECT_TRUE(Bool(OnRequest(oryx_requestClearSessionValues)));
  EXPECT_EQ(RequestText(oryx_httprequestGetSessionValue, "name"), "");
  EXPECT_TRUE(request_->SaveSession());
}

TEST_F(RequestCommandsTest, PostDataIsConsumedOnce) {
  // The length is passed explicitly because the body holds a zero byte, at which a plain literal
  // would end after two bytes.
  MakeRequest("POST /p HTTP/1.1\r\nContent-Type: application/octet-stream\r\nContent-Length: 4\r\n\r\n" +
              std::string("\x01\x02\x00\x03", 4));
  HostArg r = OnRequest(oryx_requestGetPostData);
  EXPECT_EQ(rt::TakeBytes(r), std::string("\x01\x02\x00\x03", 4));
  // The first call took the body away, so the second gives a null pointer and there is nothing to
  // free.
  r = OnRequest(oryx_requestGetPostData);
  EXPECT_EQ(r.value.ptr, nullptr);
}

TEST_F(RequestCommandsTest, ThreadIdAndNoOperations) {
  MakeRequest("GET /x HTTP/1.1\r\n\r\n");
  // The value is the kernel's thread id, not the pthread handle, so it is compared with gettid.
  EXPECT_EQ(OnRequest(oryx_requestGetThreadID).value.i32, static_cast<int32_t>(::syscall(SYS_gettid)));
  // The test thread is no worker of the site.
  EXPECT_EQ(OnRequest(oryx_requestGetThreadID, [](rt::Args& a) { a.Bool(true); }).value.i32, 0);

  // Fills the result record with recognisable marks. The status command must leave both value and
  // type as they are, because it does nothing on a request, and the response keeps its 200.
  HostArg r{};
  r.value.i64 = 0x1234;
  r.type = 77;
  rt::Args a;
  a.Object(req_, http_server::kHostObjHttpRequest).Int(404);
  rt::CallInto(oryx_httprequestSetStatus, a, &r);
  EXPECT_EQ(r.value.i64, 0x1234);
  EXPECT_EQ(r.type, 77u);
  EXPECT_EQ(response_->status(), 200);
}

TEST_F(RequestCommandsTest, UrlCodecUsesTheSiteCharset) {
  site_.encode = "UTF-8";
  MakeRequest("GET /x HTTP/1.1\r\n\r\n");
  const std::string gbk = "\xd6\xd0";  // 中
  // The text is turned from GBK into the site's charset before it is escaped: D6 D0 becomes E4 B8
  // AD. A space is written as %20 and a slash is escaped too.
  EXPECT_EQ(RequestText(oryx_requestURLEncode, gbk + " a/b"), "%E4%B8%AD%20a%2Fb");
  // Decoding also accepts a plus sign as a space, although encoding does not write one.
  EXPECT_EQ(RequestText(oryx_requestURLDecode, "%E4%B8%AD+a"), gbk + " a");
  site_.mount = "/shop";
  EXPECT_EQ(RequestText(oryx_requestGetServletPath), "/shop");
}

TEST_F(RequestCommandsTest, ViewTagsOutsideAViewAreEmpty) {
  MakeRequest("GET /x HTTP/1.1\r\n\r\n");
  // Outside a view the result is still a list, only empty, and needs the usual release and free.
  HostArg r = OnRequest(oryx_httprequestGetTagsList);
  auto* cell = static_cast<HostCell*>(r.value.ptr);
  rt::Args a;
  a.ObjectCell(cell, kHostObjList);
  EXPECT_EQ(rt::Call(oryx_listCount, a).value.i32, 0);
  rt::Call(oryx_listRelease, a);
  rt::Free(cell);
  EXPECT_FALSE(Bool(OnRequest(oryx_httprequestContainsTag, [](rt::Args& b) { b.Text("admin"); })));
}

// Every command with an empty, stale or forged handle: the empty result.
TEST_F(RequestCommandsTest, NullStaleAndForgedHandlesActAsTheEmptyRequest) {
  MakeRequest("GET /x?a=1 HTTP/1.1\r\nCookie: c=1\r\n\r\n");
  request_->GetSessionId();
  // The address of a plain int: readable memory that does not hold a request, so a null check
  // alone would not reject it.
  int forged_target = 0;
  struct Handle {
    const char* label;
    void* object;
  };
  auto* stale = new http_server::IZNHTTPRequest(&site_, "1.1.1.1", 1);
  // Only the address is kept after the delete. The commands must recognise that it no longer
  // stands for a live request without reading from it.
  void* stale_address = stale;
  delete stale;
  const std::vector<Handle> handles = {
      {"empty", nullptr}, {"stale", stale_address}, {"forged", &forged_target}};
  // Commands whose empty result is a null pointer. The scheme command is checked apart because it
  // answers "http" even without a request.
  const std::vector<CommandFn> text_commands = {
      oryx_httprequestGetMethod,     oryx_httprequestGetVersion,     oryx_httprequestGetPath,
      oryx_httprequestGetHeader,     oryx_httprequestGetParam,       oryx_httprequestGetUploadFilePath,
      oryx_httprequestGetUserAddress, oryx_httprequestGetConfigValue, oryx_httprequestGetConfigToString,
      oryx_httprequestGetSession,    oryx_httprequestGetSessionValue, oryx_requestGetServletPath,
      oryx_requestURLDecode,         oryx_requestURLEncode};
  for (const Handle& h : handles) {
    SCOPED_TRACE(h.label);
    rt::Cell cell;
    cell.set(h.object);
    auto call = [&](CommandFn fn) {
      rt::Args a;
      // Every command gets the same two texts, whether it reads them or not. The key "a" is also a
      // parameter of the live request, so a lookup that fell back to that request would give "1"
      // instead of null.
      a.Object(cell, http_server::kHostObjHttpRequest).Text("a").Text("b");
      return rt::Call(fn, a);
    };
    for (CommandFn fn : text_commands) {
      HostArg r = call(fn);
      EXPECT_EQ(r.value.ptr, nullptr);
    }
    HostArg type = call(oryx_httprequestGetHTTPType);
    EXPECT_EQ(rt::TakeText(type), "http");
    EXPECT_EQ(call(oryx_httprequestGetUserPort).value.i32, 0);
    EXPECT_EQ(call(oryx_requestGetThreadID).value.i32, 0);
    EXPECT_FALSE(Bool(call(oryx_requestSetSessionValue)));
    EXPECT_FALSE(Bool(call(oryx_requestClearSessionValues)));
    EXPECT_FALSE(Bool(call(oryx_httprequestContainsTag)));
    EXPECT_EQ(call(oryx_requestGetPostData).value.ptr, nullptr);
    EXPECT_EQ(call(oryx_requestGetObjectMapping).value.ptr, nullptr);
    // With a live request the first three hand out its own maps; with no valid request each result
    // is a fresh empty map that the module must release.
    for (CommandFn fn : {oryx_httprequestGetParams, oryx_httprequestGetCookies, oryx_httprequestAttrs,
                         oryx_httprequestGetUploadFileData}) {
      HostArg r = call(fn);
      auto* c = static_cast<HostCell*>(r.value.ptr);
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(MapCount(c), 0);
      ReleaseMap(c);
      rt::Free(c);
    }
  }
  // The live request was not touched through any of them.
  EXPECT_EQ(request_->params()->Count(), 1);
}

TEST_F(RequestCommandsTest, CreateReleaseAndCloneOnlyMoveAddresses) {
  MakeRequest("GET /x HTTP/1.1\r\n\r\n");
  rt::Cell copy;
  {
    rt::Args a;
    // The target handle comes first and the source second. Cloning copies the address only, so
    // both handles then mean the same request.
    a.Object(copy, http_server::kHostObjHttpRequest).Object(req_, http_server::kHostObjHttpRequest);
    rt::Call(oryx_httprequestClone, a);
  }
  EXPECT_EQ(copy.object(), request_.get());
  {
    rt::Args a;
    a.Object(copy, http_server::kHostObjHttpRequest);
    // Release empties the handle but does not delete the request, which the fixture still owns.
    rt::Call(oryx_httprequestRelease, a);
  }
  EXPECT_EQ(copy.object(), nullptr);
  // Fills the handle again so that the create command has something to clear; it makes no request
  // and leaves the handle empty.
  copy.set(request_.get());
  {
    rt::Args a;
    a.Object(copy, http_server::kHostObjHttpRequest);
    rt::Call(oryx_httprequestCreate, a);
  }
  EXPECT_EQ(copy.object(), nullptr);
  EXPECT_EQ(RequestText(oryx_httprequestGetMethod), "GET") << "the request lives on";
}

}  // namespace
}  // namespace oryx::test
