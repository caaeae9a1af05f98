/*
 * Runs an automaton over bytes, driven by a definition that several contexts may share. The
 * definition is created with one slot per state for each kind of callback, and it needs its table
 * and callbacks before a context parses with it. Each byte picks the next state from the table,
 * fires callbacks, is recorded if recording is on, and moves the position counters. A forbidden
 * byte stops the run without leaving the current state; `next_state` is what remembers the error.
 */
#include "oryxlib/template/engine/statemachine.h"

#include <cstring>
#include <new>

#include "oryxlib/template/engine/port_format.h"

namespace oryx {
namespace tpl {

StateMachineDefinition* statemachine_definition_new(int num_states) {
  // The empty parentheses zero every field, so the cleanup below finds null for an array that
  // could not be allocated, and deleting null does nothing.
  StateMachineDefinition* def = new (std::nothrow) StateMachineDefinition();
  if (def == nullptr) return nullptr;
  def->num_states = num_states;
  // The arrays start zeroed as well: a null slot means "no callback", which the parser tests
  // before each call.
  def->in_state_events = new (std::nothrow) StateMachineCallback[num_states]();
  def->enter_state_events = new (std::nothrow) StateMachineCallback[num_states]();
  def->exit_state_events = new (std::nothrow) StateMachineCallback[num_states]();
  if (!def->in_state_events || !def->enter_state_events || !def->exit_state_events) {
    statemachine_definition_delete(def);
    return nullptr;
  }
  return def;
}

void statemachine_definition_populate(StateMachineDefinition* def, const StateTransitionRow* transition_table,
                                      const char* const* state_names) {
  // Only the pointers are stored, so the table and the names must outlive the definition.
  def->transition_table = transition_table;
  def->state_names = state_names;
}

void statemachine_definition_delete(StateMachineDefinition* def) {
  if (def == nullptr) return;
  delete[] def->in_state_events;
  delete[] def->enter_state_events;
  delete[] def->exit_state_events;
  delete def;
}

// `state` indexes the array directly and must lie in 0 to `num_states` - 1; a null callback clears
// the slot.
void statemachine_set_in_state(StateMachineDefinition* def, int state, StateMachineCallback callback) {
  def->in_state_events[state] = callback;
}

void statemachine_set_enter_state(StateMachineDefinition* def, int state, StateMachineCallback callback) {
  def->enter_state_events[state] = callback;
}

void statemachine_set_exit_state(StateMachineDefinition* def, int state, StateMachineCallback callback) {
  def->exit_state_events[state] = callback;
}

StateMachineContext* statemachine_new(const StateMachineDefinition* def, void* user) {
  StateMachineContext* ctx = new (std::nothrow) StateMachineContext();
  if (ctx == nullptr) return nullptr;
  statemachine_reset(ctx);
  ctx->definition = def;
  ctx->user = user;
  return ctx;
}

void statemachine_reset(StateMachineContext* ctx) {
  ctx->current_state = 0;
  ctx->next_state = 0;
  ctx->record_buffer[0] = '\0';
  ctx->record_pos = 0;
  ctx->recording = 0;
  ctx->line_number = 1;
  ctx->column_number = 1;
  ctx->error_msg[0] = '\0';
}

void statemachine_delete(StateMachineContext* ctx) { delete ctx; }

void statemachine_copy(StateMachineContext* dst, const StateMachineContext* src, const StateMachineDefinition* def,
                       void* user) {
  // The record buffer and the error text lie inside the struct, so a plain byte copy carries a
  // half-finished record along. The copied state number is then read against `def`, which must
  // number its states as the source's definition does.
  std::memcpy(dst, src, sizeof(*dst));
  dst->definition = def;
  dst->user = user;
}

StateMachineContext* statemachine_duplicate(const StateMachineContext* src, const StateMachineDefinition* def,
                                            void* user) {
  StateMachineContext* dst = statemachine_new(def, user);
  if (dst == nullptr) return nullptr;
  statemachine_copy(dst, src, def, user);
  return dst;
}

void statemachine_encode_char(char c, char* out, int size) {
  if (size <= 0) return;
  // The unsigned value keeps high bytes to two digits: 0xE4 prints as \xe4, where a negative char
  // would be widened to ffffffe4.
  const unsigned char u = static_cast<unsigned char>(c);
  // The apostrophe (0x27) and the backslash (0x5C) lie inside the printable range, so they must be
  // tested before it.
  if (c == '\'') {
    port_snprintf(out, size, "\\'");
  } else if (c == '\\') {
    port_snprintf(out, size, "\\\\");
  } else if (u >= 0x20 && u <= 0x7E) {
    port_snprintf(out, size, "%c", c);
  } else if (c == '\n') {
    port_snprintf(out, size, "\\n");
  } else if (c == '\r') {
    port_snprintf(out, size, "\\r");
  } else if (c == '\t') {
    port_snprintf(out, size, "\\t");
  } else {
    port_snprintf(out, size, "\\x%.2x", u);
  }
}

int statemachine_parse(StateMachineContext* ctx, const char* text, int size) {
  if (size < 0) {
    port_snprintf(ctx->error_msg, sizeof(ctx->error_msg), "%s", "Negative size in statemachine_parse().");
    ctx->next_state = STATE_ERROR;
    return STATE_ERROR;
  }
  const StateMachineDefinition* def = ctx->definition;
  for (int i = 0; i < size; ++i) {
    const char c = text[i];
    ctx->current_char = c;
    // The cast keeps the column in 0 to 255; byte 0xE4 reads column 228 even where char is signed.
    ctx->next_state = def->transition_table[ctx->current_state][static_cast<unsigned char>(c)];
    // Tested before any callback lookup, because 127 is a marker and not an index into the
    // callback arrays. The byte is neither recorded nor counted.
    if (ctx->next_state == STATE_ERROR) {
      char encoded[10];
      statemachine_encode_char(c, encoded, sizeof(encoded));
      if (def->state_names != nullptr) {
        port_snprintf(ctx->error_msg, sizeof(ctx->error_msg), "Unexpected character '%s' in state '%s'", encoded,
                      def->state_names[ctx->current_state]);
      } else {
        port_snprintf(ctx->error_msg, sizeof(ctx->error_msg), "Unexpected character '%s'", encoded);
      }
      return STATE_ERROR;
    }
    if (ctx->next_state != ctx->current_state && def->exit_state_events[ctx->current_state] != nullptr) {
      def->exit_state_events[ctx->current_state](ctx, ctx->current_state, c, ctx->next_state);
    }
    // `next_state` is read again here: if the exit callback redirected the move, the enter
    // callback of the new target runs.
    if (ctx->next_state != ctx->current_state && def->enter_state_events[ctx->next_state] != nullptr) {
      def->enter_state_events[ctx->next_state](ctx, ctx->current_state, c, ctx->next_state);
    }
    if (def->in_state_events[ctx->next_state] != nullptr) {
      def->in_state_events[ctx->next_state](ctx, ctx->current_state, c, ctx->next_state);
    }
    // Recording comes after the callbacks, so a record started by an enter callback includes the
    // byte that caused it, and one stopped by an exit callback leaves that byte out. The last slot
    // is kept for the terminator; further bytes are dropped while parsing goes on.
    if (ctx->recording && ctx->record_pos < kStateMachineRecordBufferSize - 1) {
      ctx->record_buffer[ctx->record_pos++] = c;
      ctx->record_buffer[ctx->record_pos] = '\0';
    }
    ctx->current_state = ctx->next_state;
    ctx->column_number++;
    if (c == '\n') {
      ctx->line_number++;
      ctx->column_number = 1;
    }
  }
  return ctx->current_state;
}

void statemachine_set_state(StateMachineContext* ctx, int state) {
  const StateMachineDefinition* def = ctx->definition;
  ctx->next_state = state;
  if (ctx->next_state != ctx->current_state) {
    if (def->exit_state_events[ctx->current_state] != nullptr) {
      def->exit_state_events[ctx->current_state](ctx, ctx->current_state, '\0', ctx->next_state);
    }
    if (def->enter_state_events[ctx->next_state] != nullptr) {
      def->enter_state_events[ctx->next_state](ctx, ctx->current_state, '\0', ctx->next_state);
    }
  }
  ctx->current_state = state;
}

void statemachine_start_record(StateMachineContext* ctx) {
  ctx->record_buffer[0] = '\0';
  ctx->record_pos = 0;
  ctx->recording = 1;
}

const char* statemachine_stop_record(StateMachineContext* ctx) {
  // The position is kept, so the record's length can still be asked for after the stop.
  ctx->record_buffer[ctx->record_pos] = '\0';
  ctx->recording = 0;
  return ctx->record_buffer;
}

// The count includes the terminator: a record of "abc" gives 4.
int statemachine_record_length(const StateMachineContext* ctx) { return ctx->record_pos + 1; }

const char* statemachine_record_buffer(const StateMachineContext* ctx) { return ctx->record_buffer; }

const char* statemachine_error_msg(const StateMachineContext* ctx) {
  // The text is not wiped when parsing resumes, so `next_state` decides whether it still applies.
  return ctx->next_state == STATE_ERROR ? ctx->error_msg : nullptr;
}

}  // namespace tpl
}  // namespace oryx
