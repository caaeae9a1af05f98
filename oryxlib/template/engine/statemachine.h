// The generic table-driven state machine under the auto-escape context
// parsers: one next state per (state, input byte), enter, exit and in-state
// callbacks, a recording buffer and an error message.
//
// A definition holds the constant transition table and state names (not
// owned) and the callback arrays (owned). A context is one running machine
// over a definition (not owned). Creation functions return null when memory
// runs out. Everything works on bytes; no charset is decoded.
//
// Thread safety: a context belongs to one thread; tables are constant data.
#ifndef ORYX_TEMPLATE_ENGINE_STATEMACHINE_H_
#define ORYX_TEMPLATE_ENGINE_STATEMACHINE_H_

#include <cstdint>

namespace oryx {
namespace tpl {

// The next state that marks a byte as not allowed in the current state.
constexpr int STATE_ERROR = 127;

constexpr int kStateMachineRecordBufferSize = 256;
constexpr int kStateMachineMaxStringSize = 256;
constexpr int kStateMachineErrorSize = 80;

struct StateMachineContext;

// (machine, state before, input byte, state after). A callback may change
// `ctx->next_state`.
using StateMachineCallback = void (*)(StateMachineContext* ctx, int start, char chr, int end);

using StateTransitionRow = int32_t[256];

struct StateMachineDefinition {
  int32_t num_states;
  const StateTransitionRow* transition_table;  // num_states rows
  const char* const* state_names;              // num_states names, or null
  StateMachineCallback* in_state_events;
  StateMachineCallback* enter_state_events;
  StateMachineCallback* exit_state_events;
};

struct StateMachineContext {
  int32_t current_state;
  int32_t next_state;
  const StateMachineDefinition* definition;
  char current_char;
  int32_t line_number;    // starts at 1
  int32_t column_number;  // starts at 1
  char record_buffer[kStateMachineRecordBufferSize];
  int32_t record_pos;
  int32_t recording;
  char error_msg[kStateMachineErrorSize];
  void* user;  // the parser that owns the machine
};

// Definitions.
StateMachineDefinition* statemachine_definition_new(int num_states);
void statemachine_definition_populate(StateMachineDefinition* def, const StateTransitionRow* transition_table,
                                      const char* const* state_names);
void statemachine_definition_delete(StateMachineDefinition* def);
void statemachine_set_in_state(StateMachineDefinition* def, int state, StateMachineCallback callback);
void statemachine_set_enter_state(StateMachineDefinition* def, int state, StateMachineCallback callback);
void statemachine_set_exit_state(StateMachineDefinition* def, int state, StateMachineCallback callback);

// Contexts.
StateMachineContext* statemachine_new(const StateMachineDefinition* def, void* user);
// Current and next state 0, record empty, not recording, line and column 1.
void statemachine_reset(StateMachineContext* ctx);
void statemachine_delete(StateMachineContext* ctx);
// Copies the whole context, then sets `definition` and `user` to the given.
void statemachine_copy(StateMachineContext* dst, const StateMachineContext* src, const StateMachineDefinition* def,
                       void* user);
StateMachineContext* statemachine_duplicate(const StateMachineContext* src, const StateMachineDefinition* def,
                                            void* user);

// Feeds `size` bytes; returns the state after them. A forbidden byte stops
// the parse there and gives STATE_ERROR with an error message; the current
// state is then unchanged, so parsing can go on from it. A negative size
// gives STATE_ERROR ("Negative size in statemachine_parse().").
int statemachine_parse(StateMachineContext* ctx, const char* text, int size);

// Moves to `state`, running the current state's exit and the new state's
// enter callbacks (with the byte 0) when it differs.
void statemachine_set_state(StateMachineContext* ctx, int state);

// Recording: bytes fed while recording (at most 255) are collected.
void statemachine_start_record(StateMachineContext* ctx);
// Stops recording; returns the buffer, readable until the next record starts.
const char* statemachine_stop_record(StateMachineContext* ctx);
int statemachine_record_length(const StateMachineContext* ctx);  // record position + 1
const char* statemachine_record_buffer(const StateMachineContext* ctx);

// The error message when the last parse stopped at a forbidden byte, else null.
const char* statemachine_error_msg(const StateMachineContext* ctx);

// A printable form of a byte for messages: \' for the apostrophe, \\ for a
// backslash, 0x20-0x7E as themselves, \n \r \t, else "\x%.2x".
void statemachine_encode_char(char c, char* out, int size);

// Line and column getters and setters.
inline int statemachine_get_line_number(const StateMachineContext* ctx) { return ctx->line_number; }
inline void statemachine_set_line_number(StateMachineContext* ctx, int line) { ctx->line_number = line; }
inline int statemachine_get_column_number(const StateMachineContext* ctx) { return ctx->column_number; }
inline void statemachine_set_column_number(StateMachineContext* ctx, int column) { ctx->column_number = column; }

}  // namespace tpl
}  // namespace oryx

#endif  // ORYX_TEMPLATE_ENGINE_STATEMACHINE_H_
