// Fuzz target for the validator's JSON form (the site's validator file).
// The input is the file's text.
//
// Invariants: a text the validator takes gives a form that it takes again,
// and from the second round on the form is byte-stable: reading the form
// back and writing it gives the same bytes, with the same items and
// scenes.
#include <cstdint>
#include <string>

#include "oryxlib/helper/validator.h"
#include "tests/fuzz/fuzz_support.h"

using oryx::VVAValidator;
using oryx::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VVAValidator first;
  if (!first.FromJSON(std::string(reinterpret_cast<const char*>(data), size))) {
    Check(first.ItemCount() == 0 && first.SceneCount() == 0, "a refused text leaves the validator empty");
    return 0;
  }
  const std::string once = first.ToJSON();
  VVAValidator second;
  Check(second.FromJSON(once), "the written form reads back");
  const std::string twice = second.ToJSON();
  VVAValidator third;
  Check(third.FromJSON(twice), "the second form reads back");
  Check(third.ToJSON() == twice, "the second round trip is byte-stable");
  Check(third.ItemCount() == second.ItemCount() && third.SceneCount() == second.SceneCount(),
        "the same items and scenes");
  return 0;
}
