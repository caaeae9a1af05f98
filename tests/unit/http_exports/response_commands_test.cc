/*
 * Calls the response commands on an in-process response and checks both sides of each call: the
 * record the command returns and the state left in response_. The tests start from MakeRequest and
 * mostly go through OnResponse, whose lambda appends the arguments that follow the response
 * handle. Arguments are positional, so their order in the lambda matters. Two tests build the
 * argument list by hand, one to reuse a result record and one to pass handles that name no live
 * response.
 */
#include "oryxlib/http/exports/response_commands.h"

#include <string>
#include <vector>

#include "oryxlib/core/exports/map_commands.h"
#include "tests/unit/http_exports/in_process_fixture.h"

namespace oryx::test {
namespace {

using ResponseCommandsTest = InProcessTest;

// A module map made with the map family, released at the end.
class ModuleMap {
 public:
  ModuleMap() {
    rt::Args a;
    // The create command gets the still empty cell and puts the new map in it. Every later call
    // passes this same cell, up to the release in the destructor.
    a.Object(cell_, kHostObjMap);
    rt::Call(oryx_mapCreate, a);
  }
  ~ModuleMap() {
    rt::Args a;
    a.Object(cell_, kHostObjMap);
    rt::Call(oryx_mapRelease, a);
  }
  // Returns the object itself so that pairs can be chained, as in Set("a", "1").Set("b", "2").
  ModuleMap& Set(const std::string& key, const std::string& value) {
    rt::Args a;
    a.Object(cell_, kHostObjMap).Text(key).Text(value);
    rt::Call(oryx_mapSetString, a);
    return *this;
  }
  rt::Cell& cell() { return cell_; }

 private:
  rt::Cell cell_;
};

TEST_F(ResponseCommandsTest, StatusAndHeaders) {
  MakeRequest("GET / HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(Bool(OnResponse(oryx_httpresponseSetStatus, [](rt::Args& a) { a.Int(404); })));
  EXPECT_EQ(OnResponse(oryx_httpresponseGetStatus).value.i32, 404);

  struct Case {
    const char* label;
    std::string name, value;
    bool result;
    std::string after;  // X-A afterwards
  };
  // The rows run in order on one response, so each row starts from what the last one left. "empty
  // name" and "line break in value" expect "2" because "replace" stored it and a refused call must
  // not change it.
  const std::vector<Case> cases = {
      {"set", "X-A", "1", true, "1"},
      {"replace", "X-A", "2", true, "2"},
      {"empty name", "", "3", false, "2"},
      {"line break in value", "X-A", "a\r\nSet-Cookie: x=1", false, "2"},
      {"empty value removes", "X-A", "", true, ""},
  };
  for (const Case& c : cases) {
    HostArg r = OnResponse(oryx_httpresponseSetHeader, [&](rt::Args& a) { a.Text(c.name).Text(c.value); });
    EXPECT_EQ(Bool(r), c.result) << c.label;
    EXPECT_EQ(response_->GetHeader("X-A"), c.after) << c.label;
  }
  // The refused value carried a whole Set-Cookie line. A count of zero shows that no part of it
  // became a header of its own.
  EXPECT_EQ(response_->HeaderCount("Set-Cookie"), 0u);
}

TEST_F(ResponseCommandsTest, AddCookieJoinsTheMapIntoOneHeader) {
  MakeRequest("GET / HTTP/1.1\r\n\r\n");
  {
    // With no pairs there is nothing to send, so the call fails and adds no header, even though a
    // domain is given.
    ModuleMap empty;
    HostArg r = OnResponse(oryx_httpresponseAddCookie,
                           [&](rt::Args& a) { a.Object(empty.cell(), kHostObjMap).Text("d.example"); });
    EXPECT_FALSE(Bool(r));
    EXPECT_EQ(response_->HeaderCount("Set-Cookie"), 0u);
  }
  ModuleMap one;
  one.Set("a", "1");
  // Arguments: cookies, domain, path, expires, secure.
  HostArg r = OnResponse(oryx_httpresponseAddCookie, [&](rt::Args& a) {
    a.Object(one.cell(), kHostObjMap).Text("d.example").Text("/p").Text("Wed, 01 Jan 2031 00:00:00 GMT").Bool(true);
  });
  EXPECT_TRUE(Bool(r));
  // The pairs come first, then path, domain, expires and secure. That differs from the argument
  // order, where the domain precedes the path.
  EXPECT_EQ(response_->GetHeader("Set-Cookie"),
            "a=1; path=/p; domain=d.example; expires=Wed, 01 Jan 2031 00:00:00 GMT; secure");

  // A new response starts again with no Set-Cookie header, so the count below is about the second
  // call alone. res_ holds a plain pointer and has to be set again after the reset.
  response_.reset(new http_server::IZNHTTPResponse(&out_, &site_));
  res_.set(response_.get());
  ModuleMap two;
  two.Set("a", "1").Set("b", "2");
  r = OnResponse(oryx_httpresponseAddCookie, [&](rt::Args& a) { a.Object(two.cell(), kHostObjMap); });
  EXPECT_TRUE(Bool(r));
  EXPECT_EQ(response_->HeaderCount("Set-Cookie"), 1u);
  const std::string v = response_->GetHeader("Set-Cookie");
  // Both orders pass, because the order in which the map gives its pairs is not part of what is
  // checked.
  EXPECT_TRUE(v == "a=1; b=2" || v == "b=2; a=1") << v;
}

TEST_F(ResponseCommandsTest, SessionCookieAndId) {
  MakeRequest("GET / HTTP/1.1\r\n\r\n");
  // The id is asked for on the request first, and the response command must then hand back that
  // same id.
  request_->GetSessionId();
  HostArg r = OnResponse(oryx_httpresponseGetSession);
  EXPECT_EQ(rt::TakeText(r), request_->session_id());
  r = OnResponse(oryx_httpresponseSetSession, [](rt::Args& a) { a.Text("abc-1"); });
  EXPECT_TRUE(Bool(r));
  // rfind with position 0 matches at the start only, so attributes after the path may vary.
  EXPECT_EQ(response_->GetHeader("Set-Cookie").rfind("VXOXSESSID=abc-1; path=/", 0), 0u);
}

TEST_F(ResponseCommandsTest, WriteTextConvertsAndSetsTheContentTypeEvenWhenNothingWasWritten) {
  site_.encode = "UTF-8";
  MakeRequest("GET / HTTP/1.1\r\n\r\n");
  // Neither an empty nor a null text adds to the body, so the result is false. The content type is
  // still filled in, with the charset taken from site_.encode.
  HostArg r = OnResponse(oryx_httpresponseWriteText, [](rt::Args& a) { a.Text("").NullText(); });
  EXPECT_FALSE(Bool(r));
  EXPECT_EQ(response_->GetContentType(), "text/html; charset=UTF-8");
  EXPECT_EQ(response_->body(), "");

  response_->SetContentType("text/plain");
  // The two bytes d6 d0 come out as the three bytes e4 b8 ad, the integer leaves no trace, and "!"
  // follows directly. The content type set just before must survive the write.
  r = OnResponse(oryx_httpresponseWriteText, [](rt::Args& a) { a.Text("\xd6\xd0").Int(5).Text("!"); });
  EXPECT_TRUE(Bool(r));
  EXPECT_EQ(response_->body(), "\xe4\xb8\xad!");
  EXPECT_EQ(response_->GetContentType(), "text/plain");
}

TEST_F(ResponseCommandsTest, WriteDataSkipsEmptyArrays) {
  MakeRequest("GET / HTTP/1.1\r\n\r\n");
  HostArg r = OnResponse(oryx_httpresponseWriteData, [](rt::Args& a) { a.Bytes(""); });
  EXPECT_FALSE(Bool(r));
  // The length of 2 is given because the data starts with a zero byte, where a plain literal would
  // end. The empty array in the middle is passed over and does not stop the call.
  r = OnResponse(oryx_httpresponseWriteData,
                 [](rt::Args& a) { a.Bytes(std::string("\x00\x01", 2)).Bytes("").Bytes("z"); });
  EXPECT_TRUE(Bool(r));
  EXPECT_EQ(response_->body(), std::string("\x00\x01z", 3));
  // Unlike a text write, a data write leaves the content type unset.
  EXPECT_EQ(response_->GetContentType(), "");
}

TEST_F(ResponseCommandsTest, RedirectTable) {
  struct Case {
    const char* label;
    std::string mount;
    std::string url;
    int permanent;  // -1 omitted
    int below;      // -1 omitted
    bool result;
    int status;
    std::string location;
  };
  // A url that starts with a slash gets the mount in front unless the last flag is false: "/login"
  // under "/shop" becomes "/shop/login". "next" has no leading slash and stays as it is even with
  // the flag on. The refused rows keep status 200 and no Location.
  const std::vector<Case> cases = {
      {"below the mount by default", "/shop", "/login", -1, -1, true, 302, "/shop/login"},
      {"not below the mount", "/shop", "/login", 0, 0, true, 302, "/login"},
      {"permanent", "/shop", "/login", 1, -1, true, 301, "/shop/login"},
      {"relative url kept", "/shop", "next", -1, 1, true, 302, "next"},
      {"top site", "", "/login", -1, -1, true, 302, "/login"},
      {"empty url", "/shop", "", -1, -1, false, 200, ""},
      {"header injection", "", "/a\r\nX: y", -1, -1, false, 200, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    site_.mount = c.mount;
    // Comes after the mount is set and gives each row an untouched response; otherwise the refused
    // rows would see the status of the row before.
    MakeRequest("GET / HTTP/1.1\r\n\r\n");
    HostArg r = OnResponse(oryx_httpresponseSendRedirect, [&](rt::Args& a) {
      a.Text(c.url);
      if (c.permanent >= 0 || c.below >= 0) {
        // The flags are positional. When only the second is given, as in "relative url kept", the
        // first needs an omitted placeholder or the value would land in the wrong slot.
        if (c.permanent >= 0) a.Bool(c.permanent == 1); else a.Omitted();
      }
      if (c.below >= 0) a.Bool(c.below == 1);
    });
    EXPECT_EQ(Bool(r), c.result);
    EXPECT_EQ(response_->status(), c.status);
    EXPECT_EQ(response_->GetHeader("Location"), c.location);
    // After a successful redirect the write must fail, while after a refused one the response is
    // still open for text.
    r = OnResponse(oryx_httpresponseWriteText, [](rt::Args& a) { a.Text("more"); });
    EXPECT_EQ(Bool(r), !c.result) << "a redirected response takes no more text";
  }
}

TEST_F(ResponseCommandsTest, RenderWithoutTemplateSetsTheContentTypeOnly) {
  site_.encode = "UTF-8";
  struct Case {
    std::string given;
    std::string expected;
  };
  // The charset is added to a bare type only. The second row has a parameter already and the third
  // names a charset without a semicolon, so both stay as given.
  const std::vector<Case> cases = {
      {"text/plain", "text/plain; charset=UTF-8"},
      {"text/plain;x=1", "text/plain;x=1"},
      {"text/xml charset=GBK", "text/xml charset=GBK"},
  };
  for (const Case& c : cases) {
    MakeRequest("GET / HTTP/1.1\r\n\r\n");
    HostArg r = OnResponse(oryx_httpresponseRender,
                           [&](rt::Args& a) { a.Omitted().Omitted().Text(c.given); });
    EXPECT_FALSE(Bool(r)) << "no template: no view matched";
    EXPECT_EQ(response_->GetContentType(), c.expected);
    EXPECT_EQ(response_->body(), "");
  }
  // Runs on the response of the last row. Without a template both results are null pointers, not
  // empty texts.
  HostArg r = OnResponse(oryx_httpresponseRenderToString);
  EXPECT_EQ(r.value.ptr, nullptr);
  r = OnResponse(oryx_httpresponseGetTemplatePath);
  EXPECT_EQ(r.value.ptr, nullptr);
}

TEST_F(ResponseCommandsTest, LabelsWithoutTemplateAreAnEmptyArray) {
  MakeRequest("GET / HTTP/1.1\r\n\r\n");
  HostArg r = OnResponse(oryx_httpresponseGetTPLLabels,
                         [](rt::Args& a) { a.Text("x.html").Bool(false).Bool(false).Bool(false).Bool(false); });
  EXPECT_TRUE(rt::TakeTextArray(r).empty());
  // TakeTextArray also clears the record, so the array cannot be released twice through it.
  EXPECT_EQ(r.value.ptr, nullptr);
  // The array standing in the result goes back to the runtime first.
  HostArg kept{};
  rt::Args a;
  a.Object(res_, http_server::kHostObjHttpResponse);
  rt::CallInto(oryx_httpresponseGetTPLLabels, a, &kept);
  void* first = kept.value.ptr;
  ASSERT_NE(first, nullptr) << "an empty array, not a null one";
  // The record still holds the first array here. The command has to give that one back before it
  // stores the new one, or the first would leak.
  rt::CallInto(oryx_httpresponseGetTPLLabels, a, &kept);
  EXPECT_TRUE(rt::TakeTextArray(kept).empty());  // the ledger shows the first came back
}

TEST_F(ResponseCommandsTest, NullStaleAndForgedHandlesActAsTheEmptyResponse) {
  MakeRequest("GET / HTTP/1.1\r\n\r\n");
  // The object is made and deleted at once, which gives an address that belonged to a response but
  // no longer does. The integer below gives one that never did.
  auto* stale = new http_server::IZNHTTPResponse(&out_, &site_);
  void* stale_address = stale;
  delete stale;
  int forged = 0;
  ModuleMap cookies;
  cookies.Set("a", "1");
  for (void* object : {static_cast<void*>(nullptr), stale_address, static_cast<void*>(&forged)}) {
    rt::Cell cell;
    cell.set(object);
    auto call = [&](CommandFn fn) {
      rt::Args a;
      // The same two texts go to every command. A live response would take "/x" as a redirect
      // target or as text, so a false result there comes from the handle and not from missing
      // arguments.
      a.Object(cell, http_server::kHostObjHttpResponse).Text("/x").Text("y");
      return rt::Call(fn, a);
    };
    for (CommandFn fn : {oryx_httpresponseSetStatus, oryx_httpresponseSetHeader, oryx_httpresponseSetSession,
                         oryx_httpresponseWriteText, oryx_httpresponseWriteData, oryx_httpresponseSendRedirect,
                         oryx_httpresponseRender, oryx_responseSendFile}) {
      EXPECT_FALSE(Bool(call(fn)));
    }
    EXPECT_EQ(call(oryx_httpresponseGetStatus).value.i32, 0);
    EXPECT_EQ(call(oryx_httpresponseGetSession).value.ptr, nullptr);
    EXPECT_EQ(call(oryx_httpresponseRenderToString).value.ptr, nullptr);
    EXPECT_EQ(call(oryx_httpresponseGetTemplatePath).value.ptr, nullptr);
    HostArg labels = call(oryx_httpresponseGetTPLLabels);
    EXPECT_TRUE(rt::TakeTextArray(labels).empty());
    rt::Args a;
    // The map is real and holds a pair, which leaves the response handle as the reason for the
    // failure.
    a.Object(cell, http_server::kHostObjHttpResponse).Object(cookies.cell(), kHostObjMap);
    EXPECT_FALSE(Bool(rt::Call(oryx_httpresponseAddCookie, a)));
  }
  // The live response of the fixture must not have been used in place of the bad handles.
  EXPECT_EQ(response_->status(), 200);
  EXPECT_EQ(response_->body(), "");
}

}  // namespace
}  // namespace oryx::test
