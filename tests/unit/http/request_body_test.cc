/*
 * Drives the multipart path from raw bytes to files on disk. The part helpers build a body; Upload
 * writes a header and a first slice of that body into the request's read buffer, parses and
 * classifies it, and Run feeds the rest while the reader consumes what has arrived. Results are
 * read back as parameters, upload records and temporary files, and several tests look at the
 * directory again once the request is gone. Settings come from a site double that the requests of
 * one test share. Further tests cover the extension and boundary helpers and the removal of
 * leftover files.
 */
#include "oryxlib/http/message/request_body.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "oryxlib/http/message/request_header.h"
#include "tests/unit/http/request_test_site.h"

namespace oryx {
namespace http_server {
namespace {

using test::TestSite;

// SampleFile spells out a shortened form of this value, so the two have to change together.
const char kBoundary[] = "xYz-42";

std::string Delim() { return std::string("--") + kBoundary; }

// The closing line break belongs to the delimiter that follows, not to the value. That lets parts
// be joined by plain concatenation, as long as another part or End() comes next.
std::string TextPart(const std::string& name, const std::string& value) {
  return Delim() + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
         value + "\r\n";
}

std::string FilePart(const std::string& name, const std::string& file,
                     const std::string& bytes) {
  return Delim() + "\r\nContent-Disposition: form-data; name=\"" + name +
         "\"; filename=\"" + file + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
         bytes + "\r\n";
}

std::string End() { return Delim() + "--\r\n"; }

// A file that cannot be opened reads as an empty string, so a comparison with non-empty content
// fails instead of stopping the test.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Accepts a null map, so a record that was never made shows up as a failed comparison and not as a
// crash. The marker keeps an absent entry apart from one that is present but empty.
std::string Text(const VMap* m, const char* key) {
  const VXValue* v = m ? m->Find(key) : nullptr;
  return v ? v->ToString() : "<absent>";
}

// One request with its upload reader; the reader goes first.
struct Upload {
  // The first bytes of the body arrive together with the header; Content-Length still announces
  // the whole body. The header has to be parsed before ClassifyBody, which decides by the parsed
  // fields and gets the reader for the multipart case.
  Upload(TestSite* site, const std::string& body, size_t first) {
    request.reset(new IZNHTTPRequest(site, "", 0));
    reader.reset(new UploadReader(request.get()));
    const std::string head = std::string("POST /up HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=") +
                             kBoundary + "\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\n\r\n";
    Add(head + body.substr(0, first));
    header = ParseRequestHeader(*request);
    plan = ClassifyBody(*request, reader.get());
    pos = first;
    this->body = body;
  }
  // The reader was built on the raw request pointer, so it has to be gone before the request is.
  ~Upload() {
    reader.reset();
    request.reset();
  }
  void Add(const std::string& bytes) {
    std::ostream os(&request->read_buffer());
    os.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // Feeds the rest in chunks; true when the reader said the body is complete.
  bool Run(const std::vector<size_t>& chunks) {
    // This call comes before any feeding because the bytes sent along with the header may already
    // hold the whole body, in which case the loop must not run.
    bool done = reader->ReadMultipartBody();
    for (size_t i = 0; !done && pos < body.size(); ++i) {
      // Sizes are used in rotation and cut to what is left: {7} on a 20-byte body feeds 7, 7 and
      // 6. The list must not be empty, and a size of 0 would not move pos forward.
      const size_t n = std::min(chunks[i % chunks.size()], body.size() - pos);
      Add(body.substr(pos, n));
      pos += n;
      done = reader->ReadMultipartBody();
    }
    return done;
  }
  std::unique_ptr<IZNHTTPRequest> request;
  std::unique_ptr<UploadReader> reader;
  RequestHeaderResult header;
  BodyPlan plan;
  std::string body;
  size_t pos = 0;
};

// Binary content ending in two false starts of a delimiter, 712 bytes in total. The reader has to
// hold such bytes back until the next ones decide, and then give them to the file.
std::string SampleFile() {
  std::string f;
  // The cast keeps the low eight bits: i = 1 gives 31 and i = 8 gives 248 ^ 1 = 249. The shifted
  // term changes the pattern from one 256-byte stretch to the next, so a lost or doubled stretch
  // shows up in the comparison.
  for (int i = 0; i < 700; ++i) f.push_back(static_cast<char>((i * 31) ^ (i >> 3)));
  f += "\r\n--xYz-4";  // a delimiter cut short
  f += "\r\n-";
  return f;
}

class UploadTest : public ::testing::Test {
 protected:
  // Expects the parts that both splitting tests send: text field "a" and file field "f". A file
  // field is also a parameter, whose text is the client's file name.
  void ExpectSample(Upload& u, const std::string& file, const std::string& label) {
    IZNHTTPRequest& r = *u.request;
    EXPECT_EQ(r.GetParamText("a"), "x y") << label;
    EXPECT_EQ(r.GetParamText("f"), "photo.JPG") << label;
    const VMap* rec = r.UploadRecord("f");
    // A failing ASSERT leaves just this helper; the calling test carries on with its loop.
    ASSERT_NE(rec, nullptr) << label;
    EXPECT_EQ(Text(rec, "stat"), "true") << label;
    EXPECT_EQ(Text(rec, "code"), "0") << label;
    EXPECT_EQ(Text(rec, "filename"), "photo.JPG") << label;
    EXPECT_EQ(Text(rec, "error"), "<absent>") << label;
    const std::string path = Text(rec, "file");
    EXPECT_EQ(path.substr(0, site_.temp.size() + 1), site_.temp + "/") << label;
    // The stored name keeps the extension in the client's spelling, although the site's list of
    // allowed types has "jpg" in lower case.
    EXPECT_EQ(path.substr(path.size() - 4), ".JPG") << label;
    EXPECT_TRUE(ReadFile(path) == file) << label << ": temporary file differs";
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Uploaded data must be readable and writable by the owner and by nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << label;
  }
  // Each test gets a fresh fixture, so settings changed here do not reach the next test.
  TestSite site_;
};

TEST_F(UploadTest, SplitAtEveryOffsetGivesIdenticalFiles) {
  const std::string file = SampleFile();
  const std::string body = TextPart("a", "x y") + FilePart("f", "photo.JPG", file) + End();
  // Both ends count: at 0 the header arrives alone, at body.size() nothing is left to feed and the
  // first read has to finish the body.
  for (size_t split = 0; split <= body.size(); ++split) {
    {
      Upload u(&site_, body, split);
      ASSERT_EQ(u.header, RequestHeaderResult::kAccepted);
      ASSERT_EQ(u.plan.action, BodyPlan::kMultipart);
      EXPECT_TRUE(u.Run({body.size()})) << split;
      EXPECT_FALSE(u.reader->malformed()) << split;
      ExpectSample(u, file, "split " + std::to_string(split));
    }
    // Checked after the inner scope, since the temporary file lives as long as the upload's
    // objects. ASSERT stops at the first leak, which would otherwise fail each later split too.
    ASSERT_TRUE(site_.TempFiles().empty()) << "left behind after split " << split;
  }
}

TEST_F(UploadTest, RandomChunkingsGiveIdenticalFiles) {
  // Each of the 5000 carriage returns could begin a delimiter, so the reader meets possible
  // matches at chunk edges again and again.
  const std::string file = SampleFile() + std::string(5000, '\r') + SampleFile();
  const std::string body = TextPart("a", "x y") + FilePart("f", "photo.JPG", file) + End();
  // A fixed seed gives the same chunk sizes in each run, so a failing round can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 60; ++round) {
    std::vector<size_t> chunks;
    // Every third round uses chunks of 1 to 9 bytes, shorter than the 10-byte line break and
    // delimiter; the others go up to 2000.
    for (int i = 0; i < 50; ++i) chunks.push_back(1 + rng() % (round % 3 == 0 ? 9 : 2000));
    {
      Upload u(&site_, body, rng() % 100);
      EXPECT_TRUE(u.Run(chunks)) << round;
      ExpectSample(u, file, "round " + std::to_string(round));
    }
    ASSERT_TRUE(site_.TempFiles().empty()) << round;
  }
}

TEST_F(UploadTest, UploadRecordsOfEveryCode) {
  struct Case {
    const char* label;
    bool upload;
    // In the table 0 lets ten bytes through, so it does not mean a limit of zero bytes. A limit of
    // 10 accepts ten bytes and 5 refuses them: the limit itself is still allowed.
    uint64_t max;
    std::string temp;  // "" = the site's own
    std::string file_name;
    std::string bytes;
    int code;
    const char* error;  // GBK; null = no "error" entry
  };
  const char* const off = "\xb7\xfe\xce\xf1\xc6\xf7\xce\xb4\xbf\xaa\xc6\xf4\xc9\xcf\xb4\xab";
  const char* const big =
      "\xb3\xac\xb3\xf6\xce\xc4\xbc\xfe\xd7\xee\xb4\xf3\xc9\xcf\xb4\xab\xb3\xdf\xb4\xe7\xcf\xde\xd6\xc6";
  const char* const type =
      "\xb2\xbb\xd4\xca\xd0\xed\xb5\xc4\xc9\xcf\xb4\xab\xce\xc4\xbc\xfe\xc0\xe0\xd0\xcd";
  // The allowed types do not contain "exe" and do not contain an empty extension either, so
  // "README" and an empty file name end in the same code 3. Code 4 is the one refusal here without
  // an "error" entry.
  const std::vector<Case> cases = {
      {"accepted", true, 0, "", "a.txt", "0123456789", 0, nullptr},
      {"uploads off", false, 0, "", "a.txt", "0123456789", 1, off},
      {"too large", true, 5, "", "a.txt", "0123456789", 2, big},
      {"at the limit", true, 10, "", "a.txt", "0123456789", 0, nullptr},
      {"type not allowed", true, 0, "", "archive.exe", "MZ", 3, type},
      {"no extension", true, 0, "", "README", "x", 3, type},
      {"empty file name", true, 0, "", "", "", 3, type},
      {"cannot create", true, 0, "<under a file>", "a.txt", "x", 4, nullptr},
  };
  const std::string own_temp = site_.temp;
  // A temporary directory below a regular file can be neither used nor made.
  const std::string blocker = own_temp + ".blocker";
  // The blocker lies beside the temporary directory, not in it, so TempFiles() does not count it.
  std::ofstream(blocker).put('x');
  for (const auto& c : cases) {
    site_.upload = c.upload;
    site_.upload_max = c.max;
    site_.temp = c.temp.empty() ? own_temp : c.temp == "<under a file>" ? blocker + "/tmp" : c.temp;
    std::string path;
    {
      Upload u(&site_, FilePart("f", c.file_name, c.bytes) + End(), 0);
      ASSERT_TRUE(u.Run({7})) << c.label;
      const VMap* rec = u.request->UploadRecord("f");
      ASSERT_NE(rec, nullptr) << c.label;
      EXPECT_EQ(Text(rec, "code"), std::to_string(c.code)) << c.label;
      EXPECT_EQ(Text(rec, "stat"), c.code == 0 ? "true" : "false") << c.label;
      EXPECT_EQ(Text(rec, "name"), "f") << c.label;
      EXPECT_EQ(Text(rec, "filename"), c.file_name) << c.label;
      EXPECT_EQ(Text(rec, "error"), c.error ? c.error : "<absent>") << c.label;
      path = Text(rec, "file");
      // A refused upload still has a "file" entry, but an empty one; were it absent, Text would
      // return its marker and path would not be empty.
      EXPECT_EQ(path.empty(), c.code != 0) << c.label;
      if (c.code == 0) {
        EXPECT_EQ(ReadFile(path), c.bytes) << c.label;
      }
      // TempFiles() lists whatever site_.temp names, so the real directory is put back before
      // counting. The upload is still alive here: an accepted file must exist now and be gone
      // after the scope.
      site_.temp = own_temp;
      EXPECT_EQ(site_.TempFiles().size(), c.code == 0 ? 1u : 0u) << c.label;
    }
    if (!path.empty()) {
      EXPECT_FALSE(Exists(path)) << c.label;
    }
    EXPECT_TRUE(site_.TempFiles().empty()) << c.label;
  }
  ::unlink(blocker.c_str());
}

// A form sends a file field left blank as a part with an empty file name. It gets its own record
// with code 3 and must not disturb the file stored for "one".
TEST_F(UploadTest, EmptyFileFieldKeepsEarlierUpload) {
  Upload u(&site_, FilePart("one", "p.png", "PNG") + FilePart("two", "", "") + End(), 0);
  ASSERT_TRUE(u.Run({3}));
  EXPECT_EQ(Text(u.request->UploadRecord("one"), "code"), "0");
  EXPECT_EQ(Text(u.request->UploadRecord("two"), "code"), "3");
  EXPECT_EQ(ReadFile(Text(u.request->UploadRecord("one"), "file")), "PNG");
  EXPECT_EQ(u.request->uploads()->Count(), 2);
}

TEST_F(UploadTest, MissingTemporaryDirectoryIsMadeOnTheFirstUpload) {
  const std::string base = site_.temp;
  // Two levels are absent, so making just the last directory would not be enough.
  site_.temp = base + "/not/yet";
  {
    Upload u(&site_, FilePart("one", "p.png", "PNG") + End(), 0);
    ASSERT_TRUE(u.Run({7}));
    EXPECT_EQ(Text(u.request->UploadRecord("one"), "code"), "0");
    EXPECT_EQ(ReadFile(Text(u.request->UploadRecord("one"), "file")), "PNG");
  }
  ::rmdir((base + "/not/yet").c_str());
  ::rmdir((base + "/not").c_str());
  // The site's destructor clears and removes the directory named by temp; without this line the
  // original one would stay on disk.
  site_.temp = base;
}

TEST_F(UploadTest, CutOffPartLeavesNoFileBehind) {
  // There is no End(), so no delimiter ever closes the part.
  const std::string body = FilePart("f", "a.bin", std::string(3000, 'z'));
  {
    Upload u(&site_, body, 0);
    // The announced length is the cut body's: every byte arrives, no close.
    EXPECT_TRUE(u.Run({500}));
    // Run reports completion because the announced length has arrived, yet the unclosed part gets
    // no record. Its file is still there while the reader and request live, and must go with them.
    EXPECT_EQ(u.request->uploads(), nullptr);
    EXPECT_EQ(site_.TempFiles().size(), 1u);
  }
  EXPECT_TRUE(site_.TempFiles().empty());
}

TEST_F(UploadTest, MalformedBodiesKeepFinishedFields) {
  // A quoted boundary keeps its quotation marks and matches nothing.
  {
    // Built by hand because Upload writes the boundary without quotation marks.
    IZNHTTPRequest r(&site_, "", 0);
    UploadReader reader(&r);
    std::ostream os(&r.read_buffer());
    const std::string body = TextPart("a", "1") + End();
    os << "POST / HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=\"" << kBoundary
       << "\"\r\nContent-Length: " << body.size() << "\r\n\r\n" << body;
    ASSERT_EQ(ParseRequestHeader(r), RequestHeaderResult::kAccepted);
    ASSERT_EQ(ClassifyBody(r, &reader).action, BodyPlan::kMultipart);
    EXPECT_TRUE(reader.ReadMultipartBody());
    EXPECT_TRUE(reader.malformed());
    EXPECT_EQ(r.params(), nullptr);
  }
  // The "b" part is followed by a delimiter with junk behind it, neither a line break nor the
  // closing dashes. That does not finish "b", so its value is dropped, while "a" was stored before
  // the error.
  Upload u(&site_, TextPart("a", "1") + TextPart("b", "2") + Delim() + "junk\r\n", 0);
  EXPECT_TRUE(u.Run({4}));
  EXPECT_TRUE(u.reader->malformed());
  EXPECT_EQ(u.request->GetParamText("a"), "1");
  EXPECT_EQ(u.request->GetParamText("b"), "");
}

TEST_F(UploadTest, TextPartsInAUtf8Site) {
  site_.encode = "UTF-8";
  const std::string urlencoded =
      Delim() + "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                "Content-Disposition: form-data; name=\"u\"\r\n\r\n%E4%B8%AD+1\r\n";
  // An unquoted name is not recognised: the value is stored under the empty name, not under "n".
  const std::string unnamed =
      Delim() + "\r\nContent-Disposition: form-data; name=n\r\n\r\nloose\r\n";
  Upload u(&site_, TextPart("\xe5\x90\x8d", "\xe4\xb8\xad") + urlencoded + unnamed +
                       FilePart("f", "\xe4\xb8\xad.txt", "t") + End(), 0);
  ASSERT_TRUE(u.Run({11}));
  // Names, values and file names come out in GBK. In the urlencoded part, %E4%B8%AD+1 is first
  // decoded to UTF-8 bytes, a blank and "1", then converted to \xd6\xd0 and " 1".
  EXPECT_EQ(u.request->GetParamText("\xc3\xfb"), "\xd6\xd0");
  EXPECT_EQ(u.request->GetParamText("u"), "\xd6\xd0 1");
  EXPECT_EQ(u.request->GetParamText(""), "loose");
  EXPECT_EQ(Text(u.request->UploadRecord("f"), "filename"), "\xd6\xd0.txt");
  EXPECT_EQ(u.request->GetParamText("f"), "\xd6\xd0.txt");
}

TEST_F(UploadTest, BodyClassification) {
  struct Case {
    const char* label;
    std::string headers;
    size_t buffered;
    BodyPlan::Action action;
    uint64_t missing;
    int kind;
    bool form;
  };
  // The missing count is the announced length less what is buffered, 10 - 4 = 6 for the XML case.
  // It is 0 when the body is not to be read, as with the multipart type that has no boundary
  // although 9 bytes are announced.
  const std::vector<Case> cases = {
      {"no length", "Content-Type: application/json\r\n", 0, BodyPlan::kRoute, 0, 11, false},
      {"form, all here", "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n",
       3, BodyPlan::kRoute, 0, 0, true},
      {"xml, some missing", "Content-Type: text/xml\r\nContent-Length: 10\r\n", 4,
       BodyPlan::kRead, 6, 12, false},
      {"no type", "Content-Length: 2\r\n", 0, BodyPlan::kRead, 2, 9, false},
      {"multipart without boundary", "Content-Type: multipart/form-data\r\nContent-Length: 9\r\n",
       0, BodyPlan::kRoute, 0, 1, false},
      {"over 64 MiB", "Content-Length: 67108865\r\n", 0, BodyPlan::kTooLarge, 0, 9, false},
      {"exactly 64 MiB", "Content-Length: 67108864\r\n", 0, BodyPlan::kRead, 67108864, 9, false},
  };
  for (const auto& c : cases) {
    IZNHTTPRequest r(&site_, "", 0);
    UploadReader reader(&r);
    std::ostream os(&r.read_buffer());
    os << "POST / HTTP/1.1\r\n" << c.headers << "\r\n" << std::string(c.buffered, 'b');
    ASSERT_EQ(ParseRequestHeader(r), RequestHeaderResult::kAccepted) << c.label;
    BodyPlan plan = ClassifyBody(r, &reader);
    EXPECT_EQ(plan.action, c.action) << c.label;
    EXPECT_EQ(plan.missing, c.missing) << c.label;
    EXPECT_EQ(r.content_kind(), c.kind) << c.label;
    EXPECT_EQ(r.form(), c.form) << c.label;
  }
  // upload-maxsize above 64 MiB raises the limit.
  site_.upload_max = 100ull << 20;
  IZNHTTPRequest r(&site_, "", 0);
  std::ostream os(&r.read_buffer());
  // 80000000 lies between the usual limit of 67108864 and the 104857600 set above, so it passes
  // because of the setting. The request is not multipart, and a null reader is enough.
  os << "POST / HTTP/1.1\r\nContent-Length: 80000000\r\n\r\n";
  ASSERT_EQ(ParseRequestHeader(r), RequestHeaderResult::kAccepted);
  EXPECT_EQ(ClassifyBody(r, nullptr).action, BodyPlan::kRead);
}

TEST_F(UploadTest, TextFieldsAreBounded) {
  // One byte over 64 MiB. The reader must report the body as finished and too large, and store no
  // part of the value.
  const std::string body = TextPart("a", std::string((64u << 20) + 1, 'v')) + End();
  Upload u(&site_, body, 0);
  EXPECT_TRUE(u.Run({1u << 20}));
  EXPECT_TRUE(u.reader->too_large());
  EXPECT_EQ(u.request->params(), nullptr);
}

TEST(UploadNamesTest, ExtensionsAndBoundaries) {
  struct Ext {
    std::string name, safe, type;
  };
  // "safe" is what may go into a file name on disk: case is kept, and more than 16 characters or a
  // character such as "/" gives an empty result. "type" is the lower-cased text after the last
  // dot, whatever it contains, so "x.j/../../etc" yields "/etc".
  const std::vector<Ext> exts = {
      {"photo.JPG", "JPG", "jpg"},
      {"a.tar.gz", "gz", "gz"},
      {"noext", "", ""},
      {"x.", "", ""},
      {"x.abcdefghijklmnop", "abcdefghijklmnop", "abcdefghijklmnop"},
      {"x.abcdefghijklmnopq", "", "abcdefghijklmnopq"},
      {"x.j/../../etc", "", "/etc"},
      {"x.j/..", "", ""},
      {"x.\xd6\xd0", "", "\xd6\xd0"},
  };
  for (const auto& e : exts) {
    EXPECT_EQ(SafeUploadExtension(e.name), e.safe) << e.name;
    EXPECT_EQ(UploadTypeExtension(e.name), e.type) << e.name;
  }
  TestSite site;
  const std::string a = MakeUploadTempName(site, "x.j/../y");
  const std::string b = MakeUploadTempName(site, "x.png");
  // A slash and 32 characters make 33; the unusable extension adds nothing. Cutting the second
  // name to the same length drops ".png" and compares the random parts.
  EXPECT_EQ(a.size(), site.temp.size() + 33);
  EXPECT_EQ(b.substr(b.size() - 4), ".png");
  EXPECT_NE(a.substr(0, a.size()), b.substr(0, a.size()));

  // The value ends at ";" and loses the blanks around it, but quotation marks stay part of it.
  const std::vector<std::pair<std::string, std::string>> bounds = {
      {"multipart/form-data; boundary=abc", "abc"},
      {"multipart/form-data; boundary=  abc  ; charset=x", "abc"},
      {"multipart/form-data; boundary=\"q\"", "\"q\""},
      {"multipart/form-data; boundary=", ""},
      {"multipart/form-data", ""},
  };
  for (const auto& b2 : bounds) EXPECT_EQ(BoundaryOf(b2.first), b2.second) << b2.first;
}

// What a killed run leaves in the temp directory goes at the next start;
// everything else stays, and so does an upload still being written.
TEST(UploadNamesTest, LeftoverUploadsAndOnlyThoseAreRemoved) {
  char tmpl[] = "/tmp/oryx-leftover-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string hex(32, 'a');
  const std::vector<std::string> leftovers = {hex, hex + ".png", "0123456789abcdef0123456789abcdef.TXT"};
  // Each name breaks the pattern in one way: a dot with nothing after it, a second dot, a
  // 17-character extension, 31 digits, capitals, another name altogether, a "g" among the digits,
  // and a character in front.
  const std::vector<std::string> kept = {hex + ".", hex + ".a.b", hex + ".abcdefghijklmnopq", std::string(31, 'a'),
                                         std::string(32, 'A'), "notes.txt", hex.substr(1) + "g", "x" + hex};
  for (const auto& name : leftovers) std::ofstream(dir + "/" + name) << "x";
  for (const auto& name : kept) std::ofstream(dir + "/" + name) << "x";
  mkdir((dir + "/" + std::string(32, 'b')).c_str(), 0700);                   // a directory of that form
  symlink((dir + "/notes.txt").c_str(), (dir + "/" + std::string(32, 'c')).c_str());  // a link
  // Held open during the first removal, as by an upload in progress.
  UploadFile live;
  ASSERT_TRUE(live.Create(dir + "/" + std::string(32, 'd') + ".bin").ok());

  EXPECT_TRUE(IsUploadTempName(hex + ".png"));
  EXPECT_FALSE(IsUploadTempName(hex + "."));
  EXPECT_EQ(RemoveLeftoverUploads(dir), static_cast<int>(leftovers.size()));
  for (const auto& name : leftovers) EXPECT_NE(access((dir + "/" + name).c_str(), F_OK), 0) << name;
  for (const auto& name : kept) EXPECT_EQ(access((dir + "/" + name).c_str(), F_OK), 0) << name;
  for (char c : {'b', 'c', 'd'}) {
    const std::string name = std::string(32, c) + (c == 'd' ? ".bin" : "");
    // lstat looks at the link itself, so the check does not depend on the file it points to.
    struct stat st;
    EXPECT_EQ(lstat((dir + "/" + name).c_str(), &st), 0) << name;
  }
  live.Close();
  EXPECT_EQ(RemoveLeftoverUploads(dir), 1);  // a closed file is no longer held
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace http_server
}  // namespace oryx
