// The generic state machine on a small machine of its own: callback order,
// recording, errors, positions, copies.
#include "oryxlib/template/engine/statemachine.h"

#include <gtest/gtest.h>

#include <string>

namespace oryx {
namespace tpl {
namespace {

// Three states: 0 "out", 1 "word" (letters), 2 "digits"; '!' is forbidden in
// "digits".
enum { kOut = 0, kWord = 1, kDigits = 2 };
// Indexed by state and then by byte value; each entry is the next state or STATE_ERROR. The enum
// values index this table and kNames alike, so their order must agree.
StateTransitionRow g_table[3];
const char* const kNames[] = {"out", "word", "digits"};

// events holds one short mark per callback in the order they ran; recorded collects each finished
// recording, closed by '|'.
struct Log {
  std::string events;
  std::string recorded;
};

// The user pointer is the one handed to statemachine_new, so the Log has to outlive the machine.
Log* LogOf(StateMachineContext* ctx) { return static_cast<Log*>(ctx->user); }

void EnterWord(StateMachineContext* ctx, int, char c, int) {
  // A zero byte is logged as '0', since a raw NUL would be hard to compare in the expected
  // strings.
  LogOf(ctx)->events += std::string("+w") + (c ? c : '0');
  // Recording starts inside the enter callback, early enough for the entering byte itself to be
  // recorded.
  statemachine_start_record(ctx);
}
void ExitWord(StateMachineContext* ctx, int, char c, int) {
  LogOf(ctx)->events += std::string("-w") + (c ? c : '0');
  // The recorded text is copied at once, so later recordings cannot change what was logged.
  LogOf(ctx)->recorded += std::string(statemachine_stop_record(ctx)) + "|";
}
void InWord(StateMachineContext* ctx, int, char c, int) { LogOf(ctx)->events += std::string("=") + c; }
// Entering digits from a word bounces back to "out" instead.
void EnterDigits(StateMachineContext* ctx, int start, char, int) {
  LogOf(ctx)->events += "+d";
  // Writing next_state from an enter callback overrides the table's choice. Digits reached from
  // "out" are left alone, which gives the tests both outcomes.
  if (start == kWord) ctx->next_state = kOut;
}

class StateMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int b = 0; b < 256; ++b) {
      const bool letter = (b >= 'a' && b <= 'z');
      const bool digit = (b >= '0' && b <= '9');
      g_table[kOut][b] = letter ? kWord : digit ? kDigits : kOut;
      g_table[kWord][b] = letter ? kWord : digit ? kDigits : kOut;
      g_table[kDigits][b] = digit ? kDigits : b == '!' ? STATE_ERROR : kOut;
    }
    // The count must match the rows of g_table and the entries of kNames.
    def_ = statemachine_definition_new(3);
    ASSERT_NE(def_, nullptr);
    statemachine_definition_populate(def_, g_table, kNames);
    statemachine_set_enter_state(def_, kWord, EnterWord);
    statemachine_set_exit_state(def_, kWord, ExitWord);
    statemachine_set_in_state(def_, kWord, InWord);
    statemachine_set_enter_state(def_, kDigits, EnterDigits);
    sm_ = statemachine_new(def_, &log_);
    ASSERT_NE(sm_, nullptr);
  }
  void TearDown() override {
    // The machine was created from the definition, so it is deleted first.
    statemachine_delete(sm_);
    statemachine_definition_delete(def_);
  }
  // Nothing is reset between calls: a second Feed continues in the state, recording and position
  // left by the first.
  int Feed(const std::string& text) { return statemachine_parse(sm_, text.data(), static_cast<int>(text.size())); }

  Log log_;
  StateMachineDefinition* def_ = nullptr;
  StateMachineContext* sm_ = nullptr;
};

TEST_F(StateMachineTest, CallbacksRunExitEnterInStateInOrder) {
  EXPECT_EQ(Feed("ab c"), kWord);
  // The entering byte is seen by enter and in-state and is recorded; the byte
  // that leaves is not recorded.
  EXPECT_EQ(log_.events, "+wa=a=b-w +wc=c");
  EXPECT_EQ(log_.recorded, "ab|");
  EXPECT_STREQ(statemachine_record_buffer(sm_), "c");
  // The length includes the terminating NUL, so "c" counts as 2.
  EXPECT_EQ(statemachine_record_length(sm_), 2);
}

TEST_F(StateMachineTest, EnterCallbackMayRedirect) {
  // The '1' leaves the word and starts to enter digits, but the callback sees kWord as the start
  // and sends the machine to "out". The next '1' therefore starts from "out" and stays in digits.
  EXPECT_EQ(Feed("a1"), kOut);  // digits bounced back to out
  EXPECT_EQ(Feed("1"), kDigits);
  EXPECT_EQ(log_.events, "+wa=a-w1+d+d");
}

TEST_F(StateMachineTest, ForbiddenByteStopsWithAMessage) {
  // Parsing stops at '!' without reading the '3', and the current state remains digits. The next
  // successful parse clears the message.
  EXPECT_EQ(Feed("12!3"), STATE_ERROR);
  EXPECT_EQ(sm_->current_state, kDigits);
  EXPECT_STREQ(statemachine_error_msg(sm_), "Unexpected character '!' in state 'digits'");
  EXPECT_EQ(Feed("3"), kDigits);
  EXPECT_EQ(statemachine_error_msg(sm_), nullptr);

  statemachine_definition_populate(def_, g_table, nullptr);
  // This relies on the machine still being in digits from the previous Feed, because '!' is
  // allowed in the other states. Without names the message simply omits the state.
  EXPECT_EQ(Feed("!"), STATE_ERROR);
  EXPECT_STREQ(statemachine_error_msg(sm_), "Unexpected character '!'");
  EXPECT_EQ(statemachine_parse(sm_, "x", -1), STATE_ERROR);
  EXPECT_STREQ(statemachine_error_msg(sm_), "Negative size in statemachine_parse().");
}

TEST_F(StateMachineTest, SetStateRunsCallbacksWithByteZero) {
  // Setting a state runs the exit and enter callbacks but not the in-state one, hence no '=' mark
  // in the log.
  statemachine_set_state(sm_, kWord);
  statemachine_set_state(sm_, kWord);  // no change, no callbacks
  statemachine_set_state(sm_, kOut);
  EXPECT_EQ(log_.events, "+w0-w0");
  EXPECT_EQ(sm_->current_state, kOut);
}

TEST_F(StateMachineTest, RecordingStopsAt255Bytes) {
  // Bytes beyond the limit are dropped without an error; with the NUL, the length stops at 256.
  Feed(std::string(300, 'a'));
  EXPECT_EQ(std::string(statemachine_record_buffer(sm_)), std::string(255, 'a'));
  EXPECT_EQ(statemachine_record_length(sm_), 256);
}

TEST_F(StateMachineTest, LinesColumnsResetAndCopy) {
  Feed("ab\ncd");
  EXPECT_EQ(statemachine_get_line_number(sm_), 2);
  // The column is that of the next byte: it restarts at 1 after the newline, and c and d move it
  // to 3.
  EXPECT_EQ(statemachine_get_column_number(sm_), 3);
  // The copy takes over the state and the recording in progress. It is deleted while the first
  // machine is still in use, so the two must not share ownership.
  StateMachineContext* copy = statemachine_duplicate(sm_, def_, &log_);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->current_state, kWord);
  EXPECT_STREQ(statemachine_record_buffer(copy), "cd");
  statemachine_delete(copy);
  statemachine_reset(sm_);
  EXPECT_EQ(sm_->current_state, 0);
  EXPECT_EQ(statemachine_get_line_number(sm_), 1);
  EXPECT_EQ(statemachine_get_column_number(sm_), 1);
  EXPECT_STREQ(statemachine_record_buffer(sm_), "");
}

TEST(StateMachine, EncodeChar) {
  struct Case {
    char c;
    const char* encoded;
  } cases[] = {{'\'', "\\'"}, {'\\', "\\\\"}, {'a', "a"},     {' ', " "},       {'~', "~"},
               {'\n', "\\n"}, {'\r', "\\r"},  {'\t', "\\t"},  {'\0', "\\x00"},  {'\x7f', "\\x7f"},
               {'\xff', "\\xff"}, {'\x0b', "\\x0b"}};
  for (const Case& c : cases) {
    // The longest encoding checked, such as \xff, needs four characters and a NUL, so ten bytes
    // leave room.
    char out[10];
    statemachine_encode_char(c.c, out, sizeof(out));
    EXPECT_STREQ(out, c.encoded) << static_cast<int>(c.c);
  }
}

}  // namespace
}  // namespace tpl
}  // namespace oryx
