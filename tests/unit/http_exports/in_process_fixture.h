// Requests and responses made in the test, driven through the request and
// response command families with the module's argument records and object
// cells.
//
// The objects live in this test program, so the commands called are the
// ones linked into it (the same code the core library exports), with the
// runtime's allocation callback registered for them; the ledger check of
// EdgeTest covers every block they hand out.
#ifndef ORYX_TESTS_HTTP_EXPORTS_IN_PROCESS_FIXTURE_H_
#define ORYX_TESTS_HTTP_EXPORTS_IN_PROCESS_FIXTURE_H_

#include <boost/asio/streambuf.hpp>
#include <memory>
#include <ostream>
#include <string>

#include "oryxlib/core/command.h"
#include "oryxlib/http/message/http_request.h"
#include "oryxlib/http/message/http_response.h"
#include "oryxlib/http/message/request_body.h"
#include "oryxlib/http/message/request_header.h"
#include "tests/unit/http/request_test_site.h"
#include "tests/unit/runtime/edge_fixture.h"

namespace oryx::test {

class InProcessTest : public EdgeTest {
 protected:
  void SetUp() override {
    EdgeTest::SetUp();
    oryx_ProcessNotifyLib(1, reinterpret_cast<intptr_t>(&rt::RuntimeNotify), 0);
  }
  void TearDown() override {
    response_.reset();
    request_.reset();
    EdgeTest::TearDown();
  }

  // A request parsed from raw bytes (header block, then any body), with its
  // response; both handles point at them.
  void MakeRequest(const std::string& bytes) {
    request_.reset(new http_server::IZNHTTPRequest(&site_, "10.1.2.3", 40123));
    std::ostream os(&request_->read_buffer());
    os.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    os.flush();
    ASSERT_EQ(http_server::ParseRequestHeader(*request_),
              http_server::RequestHeaderResult::kAccepted);
    // The body's kind, and form or JSON parameters, as the pipeline sets them.
    http_server::ClassifyBody(*request_, nullptr);
    request_->ApplyPostBody();
    response_.reset(new http_server::IZNHTTPResponse(&out_, &site_));
    response_->set_request(request_.get());
    req_.set(request_.get());
    res_.set(response_.get());
  }

  // Calls a command with the request (response) handle first.
  template <typename Build>
  HostArg OnRequest(CommandFn fn, Build build) {
    rt::Args a;
    a.Object(req_, http_server::kHostObjHttpRequest);
    build(a);
    return rt::Call(fn, a);
  }
  HostArg OnRequest(CommandFn fn) {
    return OnRequest(fn, [](rt::Args&) {});
  }
  template <typename Build>
  HostArg OnResponse(CommandFn fn, Build build) {
    rt::Args a;
    a.Object(res_, http_server::kHostObjHttpResponse);
    build(a);
    return rt::Call(fn, a);
  }
  HostArg OnResponse(CommandFn fn) {
    return OnResponse(fn, [](rt::Args&) {});
  }
  // The text result of a request command with one text argument.
  std::string RequestText(CommandFn fn, const std::string& arg) {
    HostArg r = OnRequest(fn, [&](rt::Args& a) { a.Text(arg); });
    return rt::TakeText(r);
  }
  std::string RequestText(CommandFn fn) {
    HostArg r = OnRequest(fn);
    return rt::TakeText(r);
  }
  static bool Bool(const HostArg& r) { return r.value.i32 != 0; }

  http_server::test::TestSite site_;
  boost::asio::streambuf out_;
  std::unique_ptr<http_server::IZNHTTPRequest> request_;
  std::unique_ptr<http_server::IZNHTTPResponse> response_;
  rt::Cell req_;
  rt::Cell res_;
};

}  // namespace oryx::test

#endif  // ORYX_TESTS_HTTP_EXPORTS_IN_PROCESS_FIXTURE_H_
