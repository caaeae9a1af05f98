// tplrender: parses a template file, fills a dictionary from a JSON file and
// prints the expansion, or the parse report when the template does not parse.
//
//   tplrender [--utf8] [--annotate] [--dump] TEMPLATE [DATA.json]
//
// --utf8      print the (GBK) parse report converted to UTF-8
// --annotate  mark files, sections and variables in the output
// --dump      print the dictionary dump after the expansion
//
// Included templates ({{>name}} with a ">name" member in the data) are
// loaded from their files. Exit codes: 0 rendered; 1 the template does not
// parse (the report is printed); 2 usage or input error; 3 the expansion
// failed in part (what could be rendered is printed).
#include <iconv.h>
#include <json/json.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "json_dictionary.h"
#include "oryxlib/template/engine/dictionary.h"
#include "oryxlib/template/engine/per_expand_data.h"
#include "oryxlib/template/engine/template_cache.h"
#include "oryxlib/template/engine/template_emitter.h"
#include "oryxlib/template/engine/template_parser.h"

namespace {

bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *text = buffer.str();
  return true;
}

// GBK to UTF-8; bytes that do not convert are kept as they are.
std::string GbkToUtf8(const std::string& gbk) {
  iconv_t cd = iconv_open("UTF-8", "GB18030");
  if (cd == reinterpret_cast<iconv_t>(-1)) return gbk;
  std::string out;
  char* in = const_cast<char*>(gbk.data());
  size_t in_left = gbk.size();
  char buffer[4096];
  while (in_left > 0) {
    char* to = buffer;
    size_t out_left = sizeof(buffer);
    const size_t r = iconv(cd, &in, &in_left, &to, &out_left);
    out.append(buffer, to - buffer);
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      out.push_back(*in);  // keep the byte, go on after it
      ++in;
      --in_left;
    }
  }
  iconv_close(cd);
  return out;
}

int Usage() {
  std::fprintf(stderr, "usage: tplrender [--utf8] [--annotate] [--dump] TEMPLATE [DATA.json]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool utf8 = false, annotate = false, dump = false;
  std::string template_path, data_path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--utf8") {
      utf8 = true;
    } else if (arg == "--annotate") {
      annotate = true;
    } else if (arg == "--dump") {
      dump = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage();
    } else if (template_path.empty()) {
      template_path = arg;
    } else if (data_path.empty()) {
      data_path = arg;
    } else {
      return Usage();
    }
  }
  if (template_path.empty()) return Usage();

  std::string text;
  if (!ReadFile(template_path, &text)) {
    std::fprintf(stderr, "tplrender: cannot read %s: %s\n", template_path.c_str(), std::strerror(errno));
    return 2;
  }
  Json::Value data(Json::objectValue);
  if (!data_path.empty()) {
    std::string json;
    if (!ReadFile(data_path, &json)) {
      std::fprintf(stderr, "tplrender: cannot read %s: %s\n", data_path.c_str(), std::strerror(errno));
      return 2;
    }
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(json);
    if (!Json::parseFromStream(builder, in, &data, &errors) || !data.isObject()) {
      std::fprintf(stderr, "tplrender: %s is not a JSON object: %s\n", data_path.c_str(), errors.c_str());
      return 2;
    }
  }

  using namespace oryx::tpl;
  const size_t slash = template_path.rfind('/');
  const std::string base_dir = slash == std::string::npos ? std::string() : template_path.substr(0, slash);
  TemplateCache cache;
  ZNTmplOut report(nullptr, nullptr);
  if (!cache.StringToTemplateCache(template_path, text, DO_NOT_STRIP, &report)) {
    const std::string r = report.str();
    std::cout << (utf8 ? GbkToUtf8(r) : r) << "\n";
    return 1;
  }
  const std::string r = report.str();  // a parse that succeeds may still report unclosed sections
  if (!r.empty()) std::cerr << (utf8 ? GbkToUtf8(r) : r) << "\n";

  TemplateDictionary dict("data");
  oryx::tools::FillDictionary(data, base_dir, &dict);
  PerExpandData ped;
  if (annotate) ped.SetAnnotateOutput("");
  std::string out;
  StringEmitter emitter(&out);
  const bool ok = cache.ExpandWithData(template_path, DO_NOT_STRIP, &dict, &ped, &emitter);
  std::cout << out;
  if (dump) {
    std::string d;
    dict.DumpToString(&d, 0);
    std::cout << d;
  }
  std::cout.flush();
  return ok ? 0 : 3;
}
