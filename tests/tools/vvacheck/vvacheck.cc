// vvacheck VALIDATE_JSON DATA_JSON [SCENE]: loads a validator from a file
// of the "validate.json" form, as a site does, and checks the JSON object
// DATA_JSON (a file) with it. Prints "ok" (exit 0), or the message of the
// first failing check (exit 1); a file that does not load exits 2. Files
// are read in their own charset and converted, so UTF-8 works.
#include <cstdio>
#include <string>

#include "oryxlib/core/list_map.h"
#include "oryxlib/core/util/charset.h"
#include "oryxlib/helper/validator.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: vvacheck VALIDATE_JSON DATA_JSON [SCENE]\n");
    return 2;
  }
  oryx::VVAValidator validator;
  if (!validator.FromJSON(oryx::ReadTextFileAs(argv[1], "GBK"))) {
    std::fprintf(stderr, "vvacheck: %s does not load\n", argv[1]);
    return 2;
  }
  oryx::VMap data;
  if (!data.FromJSON(oryx::ReadTextFileAs(argv[2], "GBK"))) {
    std::fprintf(stderr, "vvacheck: %s is no JSON object\n", argv[2]);
    return 2;
  }
  const std::string scene = argc == 4 ? oryx::ConvertCharset(argv[3], "UTF-8", "GBK") : std::string();
  std::string message;
  const bool passed = validator.Check(&data, scene, &message);
  data.Clear();  // a map's destructor leaves its values
  std::printf("%s\n", passed ? "ok" : oryx::ConvertCharset(message, "GBK", "UTF-8").c_str());
  return passed ? 0 : 1;
}
