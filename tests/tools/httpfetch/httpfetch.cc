// httpfetch: runs one engine HTTP client over URLs, in turn, from a shell.
//
//   httpfetch [options] URL...
//
// --post BODY            POST the body (bytes as given; "@PATH" reads them
//                        from a file) instead of GET
// --file FIELD PATH      POST a multipart upload of the file under FIELD
//                        (with the --post body's "a=1&b=2" pairs as parts)
// --header "NAME: VALUE" an entry of the request header map, set once
//                        before the first URL (entries go with one request,
//                        "User-Agent" with each)
// --user-agent TEXT      the client's user agent
// --no-follow            do not follow redirects
// --proxy TYPE HOST      use a proxy: socket4, socket4a, socket5 or any
//                        other type for an HTTP proxy; HOST as host:port
// --proxy-auth USER:PASSWORD
// --cookies              one cookie store for all the URLs
// --cacert FILE          trust the CA certificates of FILE instead of the
//                        system's store
// --connect-timeout S, --stall-timeout S
// --max-body BYTES       the most decoded body bytes an answer may bring
//                        (0: no limit; default the client's 256 MiB)
//
// Per URL it prints, in UTF-8:
//   url=<the URL as normalised>
//   ok=0|1
//   status=<code of the last header block>
//   error=<error text>
//   header: NAME: VALUE        one line per value of each answer header
//   body:
//   <the body, converted from the client's GBK>
// Exit code 0; 2 for a usage error.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "oryxlib/core/util/charset.h"
#include "oryxlib/helper/httpclient/http_client.h"

namespace {

std::string ToGbk(const std::string& utf8) { return oryx::ConvertCharset(utf8, "UTF-8", "GB18030"); }
std::string ToUtf8(const std::string& gbk) { return oryx::ConvertCharset(gbk, "GB18030", "UTF-8"); }

int Usage(const std::string& why) {
  std::cerr << "httpfetch: " << why << "\nusage: httpfetch [options] URL...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  oryx::HttpClient client;
  oryx::HttpCookieJar jar;
  bool post = false;
  std::string body, file_field, file_path;
  std::vector<std::string> urls;
  for (int i = 1; i < argc; ++i) {
    const std::string opt = argv[i];
    auto next = [&](int n) { return i + n < argc; };
    if (opt == "--post" && next(1)) {
      post = true;
      body = argv[++i];
      if (!body.empty() && body[0] == '@') {
        std::ifstream in(body.substr(1), std::ios::binary);
        if (!in) return Usage("cannot read " + body.substr(1));
        body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
    } else if (opt == "--file" && next(2)) {
      post = true;
      file_field = argv[++i];
      file_path = ToGbk(argv[++i]);
    } else if (opt == "--header" && next(1)) {
      const std::string line = argv[++i];
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) return Usage("a header is NAME: VALUE");
      std::size_t value = line.find_first_not_of(' ', colon + 1);
      client.SetHeader(line.substr(0, colon), value == std::string::npos ? "" : line.substr(value));
    } else if (opt == "--user-agent" && next(1)) {
      client.set_user_agent(argv[++i]);
    } else if (opt == "--no-follow") {
      client.set_follow_redirects(false);
    } else if (opt == "--proxy" && next(2)) {
      const std::string type = argv[++i];
      client.SetProxy(type, argv[++i]);
      client.set_proxy_enabled(true);
    } else if (opt == "--proxy-auth" && next(1)) {
      const std::string credentials = argv[++i];
      const std::size_t colon = credentials.find(':');
      client.SetProxyAuth(credentials.substr(0, colon),
                          colon == std::string::npos ? std::string() : credentials.substr(colon + 1));
    } else if (opt == "--cookies") {
      client.set_cookie_jar(&jar);
    } else if (opt == "--cacert" && next(1)) {
      client.set_ca_file(ToGbk(argv[++i]));
    } else if (opt == "--connect-timeout" && next(1)) {
      client.set_connect_timeout(std::atol(argv[++i]));
    } else if (opt == "--stall-timeout" && next(1)) {
      client.set_stall_timeout(std::atol(argv[++i]));
    } else if (opt == "--max-body" && next(1)) {
      const std::string bytes = argv[++i];
      if (bytes.empty() || bytes.find_first_not_of("0123456789") != std::string::npos) {
        return Usage("--max-body takes a number of bytes");
      }
      client.set_max_body_size(std::stoull(bytes));
    } else if (opt.compare(0, 2, "--") == 0) {
      return Usage("unknown or incomplete option " + opt);
    } else {
      urls.push_back(opt);
    }
  }
  if (urls.empty()) return Usage("no URL");

  for (const std::string& arg : urls) {
    std::string url = ToGbk(arg);
    bool ok = false;
    std::string error;
    const std::string text = post ? client.Post(url, body, file_path, file_field, &ok, &error)
                                  : client.Get(url, &ok, &error);
    std::cout << "url=" << ToUtf8(url) << "\nok=" << (ok ? 1 : 0) << "\nstatus=" << client.status_code()
              << "\nerror=" << ToUtf8(error) << "\n";
    for (const auto& [name, values] : client.response_headers()) {
      for (const std::string& value : values) std::cout << "header: " << name << ": " << ToUtf8(value) << "\n";
    }
    std::cout << "body:\n" << ToUtf8(text) << "\n";
  }
  return 0;
}
