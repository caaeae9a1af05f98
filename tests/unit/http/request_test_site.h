// A site double for the request and response tests: settings in plain
// fields, charset conversion through iconv (GBK as GB18030), an in-memory
// session store and a temporary directory of its own.
#ifndef ORYX_TESTS_UNIT_HTTP_REQUEST_TEST_SITE_H_
#define ORYX_TESTS_UNIT_HTTP_REQUEST_TEST_SITE_H_

#include <dirent.h>
#include <iconv.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "oryxlib/core/list_map.h"
#include "oryxlib/http/site/site_context.h"

namespace oryx {
namespace http_server {
namespace test {

// Returns the text unchanged when the converter cannot be opened or the input is not valid in the
// source charset.
inline std::string Iconv(const std::string& text, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return text;
  // Four output bytes for each input byte cover both UTF-8 and GB18030. The surplus is cut off at
  // the end: three bytes get a buffer of 28, and if two are written, 26 remain and the result has
  // length 2.
  std::string out(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* o = &out[0];
  size_t o_left = out.size();
  const size_t r = iconv(cd, &in, &in_left, &o, &o_left);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return text;
  out.resize(out.size() - o_left);
  return out;
}

// Keeps each session as its serialized string, so requests share no live map and a value has to
// survive the round trip. The counters let tests check how often the store was asked.
class MemorySessions : public HttpSessionStore {
 public:
  bool Load(const std::string& id, VMap* data) override {
    ++loads;
    auto it = stored.find(id);
    // An unknown id leaves the map as it came and still counts as success, like a new, empty
    // session.
    if (it != stored.end()) data->FromBinaryString(it->second);
    return true;
  }
  bool Save(const std::string& id, const VMap& data) override {
    ++saves;
    stored[id] = data.ToBinaryString();
    return true;
  }
  std::map<std::string, std::string> stored;
  int loads = 0;
  int saves = 0;
};

// The overrides read the public fields at each call, so a test can change a setting between
// requests and the next call sees it.
class TestSite : public HttpSiteContext {
 public:
  TestSite() {
    char tmpl[] = "/tmp/oryx-http-test-XXXXXX";
    temp = mkdtemp(tmpl);
  }
  // Works on the current value of temp, so a test that points it elsewhere has to restore it
  // first. rmdir fails if anything is left inside, such as a subdirectory.
  ~TestSite() override {
    for (const std::string& f : TempFiles()) ::unlink((temp + "/" + f).c_str());
    ::rmdir(temp.c_str());
  }

  const std::string& Encode() const override { return encode; }
  std::string ToGbk(const std::string& text) const override {
    // In a GBK site text passes through untouched, including bytes that are not valid GBK.
    if (encode.empty() || encode == "GBK") return text;
    return Iconv(text, "GB18030", encode.c_str());
  }
  std::string FromGbk(const std::string& text) const override {
    if (encode.empty() || encode == "GBK") return text;
    return Iconv(text, encode.c_str(), "GB18030");
  }
  const std::string& SessionName() const override { return session_name; }
  bool IsSsl() const override { return ssl; }
  bool UploadEnabled() const override { return upload; }
  uint64_t UploadMaxSize() const override { return upload_max; }
  bool UploadTypeAllowed(const std::string& ext) const override {
    // The comparison is exact and the default list is lower case, so the caller has to pass the
    // extension in lower case.
    return upload_types.count(ext) != 0;
  }
  std::string TempDirectory() const override { return temp; }
  std::string MountPath() const override { return mount; }
  std::string GetMimeType(const std::string& path) const override {
    // The key includes the dot: "a/b.png" looks up ".png". Without a dot the key is empty, which
    // the default table does not contain.
    auto it = mime.find(path.substr(path.rfind('.') == std::string::npos ? path.size()
                                                                         : path.rfind('.')));
    return it == mime.end() ? std::string() : it->second;
  }
  bool WriteError(const std::string& text) override {
    errors.push_back(text);
    return true;
  }
  std::string NewSessionId() override { return "sid-" + std::to_string(++ids); }
  HttpSessionStore* Sessions() override { return &sessions; }

  // The names of the files in the temporary directory.
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> out;
    // A directory that cannot be opened gives an empty list, the same as an empty one.
    if (DIR* d = opendir(temp.c_str())) {
      while (dirent* e = readdir(d)) {
        // Skips "." and "..", and with them other names that begin with a dot.
        if (e->d_name[0] != '.') out.push_back(e->d_name);
      }
      closedir(d);
    }
    return out;
  }

  std::string encode = "GBK";
  std::string session_name = "VXOXSESSID";
  bool ssl = false;
  bool upload = true;
  uint64_t upload_max = 0;
  std::set<std::string> upload_types = {"jpg", "png", "txt", "bin"};
  std::string temp;
  std::string mount;
  std::map<std::string, std::string> mime = {{".html", "text/html"}, {".png", "image/png"}};
  std::vector<std::string> errors;
  int ids = 0;
  MemorySessions sessions;
};

}  // namespace test
}  // namespace http_server
}  // namespace oryx

#endif  // ORYX_TESTS_UNIT_HTTP_REQUEST_TEST_SITE_H_
