// Output budgets: an emitter stops taking bytes once its budget is passed,
// and a temporary text counts against its output's budget while it
// collects, giving the bytes back only when it stayed within it.
#include <gtest/gtest.h>

#include <string>

#include "oryxlib/template/engine/template_emitter.h"

namespace oryx {
namespace tpl {
namespace {

TEST(OutputBudget, EmitterStopsOncePassed) {
  OutputBudget budget(5);
  std::string out;
  StringEmitter emitter(&out, &budget);
  emitter.Emit("abc");
  emitter.Emit('d');
  emitter.Emit(std::string("e"));
  EXPECT_FALSE(emitter.full());  // at the limit, not past it
  emitter.Emit("fg", 2);
  EXPECT_TRUE(emitter.full());
  emitter.Emit("more");
  EXPECT_EQ(out, "abcdefg");

  std::string free_text;
  StringEmitter unbounded(&free_text);
  unbounded.Emit(std::string(1000, 'x'));
  EXPECT_FALSE(unbounded.full());
  OutputBudget none(0);
  StringEmitter zero(&free_text, &none);
  zero.Emit(std::string(1000, 'x'));
  EXPECT_FALSE(zero.full());
}

TEST(OutputBudget, TemporaryTextCountsAgainstTheOutput) {
  const struct {
    size_t limit, before, temporary;
    bool released;
  } cases[] = {{10, 4, 6, true}, {10, 4, 7, false}, {10, 0, 0, true}, {0, 100, 100, true}};
  for (const auto& c : cases) {
    OutputBudget budget(c.limit);
    std::string out;
    StringEmitter output(&out, &budget);
    output.Emit(std::string(c.before, 'o'));
    std::string collected;
    TemporaryEmitter temporary(&collected, &output);
    temporary.Emit(std::string(c.temporary, 't'));
    EXPECT_EQ(temporary.Release(), c.released) << c.temporary;
    EXPECT_EQ(output.full(), !c.released);
    if (c.released) {
      output.Emit(collected);  // counted once
      EXPECT_EQ(out.size(), c.before + c.temporary);
      EXPECT_FALSE(output.full());
    }
  }
  std::string out, collected;
  StringEmitter plain(&out);
  TemporaryEmitter temporary(&collected, &plain);
  temporary.Emit(std::string(100, 't'));
  EXPECT_TRUE(temporary.Release());
}

}  // namespace
}  // namespace tpl
}  // namespace oryx
