/*
 * Decodes HTML character references in text fed one character at a time. Outside a reference
 * `entityfilter_process` hands each character back; after '&' it returns empty text while
 * collecting, then the decoded character or the original text once the reference ends. The result
 * lies in the filter's own `output`, so the next call overwrites it.
 */
#include "oryxlib/template/engine/entityfilter.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

#include "oryxlib/template/engine/port_format.h"

namespace oryx {
namespace tpl {

namespace {

struct NamedEntity {
  const char* name;
  char value;
};
const NamedEntity kNamedEntities[] = {{"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"amp", '&'}, {"apos", '\''}};

bool IsHtmlSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool IsDecimal(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDecimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Converts the reference text `s` (without '&'), ended by `terminator`.
const char* Convert(EntityFilter* f, const char* s, char terminator) {
  // At least one digit is required, so "#" or "#x" alone falls through and is passed on as
  // written. For "#x41", `strtol` reads 0x41 and the output is "A".
  if (s[0] == '#') {
    if ((s[1] == 'x' || s[1] == 'X') && IsHex(s[2])) {
      f->output[0] = static_cast<char>(std::strtol(s + 2, nullptr, 16) & 0xFF);
      f->output[1] = '\0';
      return f->output;
    }
    if (IsDecimal(s[1])) {
      f->output[0] = static_cast<char>(std::strtol(s + 1, nullptr, 10) & 0xFF);
      f->output[1] = '\0';
      return f->output;
    }
  } else {
    for (const NamedEntity& e : kNamedEntities) {
      if (strcasecmp(s, e.name) == 0) {
        f->output[0] = e.value;
        f->output[1] = '\0';
        return f->output;
      }
    }
  }
  // An unknown name such as "nbsp" goes out again as "&nbsp;"; the terminator is added because the
  // caller has already consumed it.
  port_snprintf(f->output, sizeof(f->output), "&%s%c", s, terminator);
  return f->output;
}

}  // namespace

EntityFilter* entityfilter_new() {
  EntityFilter* f = new (std::nothrow) EntityFilter();
  if (f != nullptr) entityfilter_reset(f);
  return f;
}

void entityfilter_delete(EntityFilter* f) { delete f; }

// Copies a half-read reference too, so `dst` continues from the same point.
void entityfilter_copy(EntityFilter* dst, const EntityFilter* src) { std::memcpy(dst, src, sizeof(*dst)); }

void entityfilter_reset(EntityFilter* f) {
  f->buffer_pos = 0;
  f->in_entity = 0;
  f->buffer[0] = '\0';
  f->output[0] = '\0';
}

const char* entityfilter_process(EntityFilter* f, char c) {
  if (!f->in_entity) {
    if (c == '&') {
      f->in_entity = 1;
      f->buffer_pos = 0;
      f->buffer[0] = '\0';
      f->output[0] = '\0';
    } else {
      f->output[0] = c;
      f->output[1] = '\0';
    }
    return f->output;
  }
  if (c == ';' || IsHtmlSpace(c)) {
    f->in_entity = 0;
    f->buffer[f->buffer_pos] = '\0';
    f->buffer_pos = 0;
    return Convert(f, f->buffer, c);
  }
  f->buffer[f->buffer_pos++] = c;
  f->buffer[f->buffer_pos] = '\0';
  // Tested after each store, so the collected text and its NUL stay within
  // HTMLPARSER_MAX_ENTITY_SIZE - 1 bytes.
  if (f->buffer_pos >= HTMLPARSER_MAX_ENTITY_SIZE - 2) {
    // Too long for a reference: pass it on as written.
    port_snprintf(f->output, sizeof(f->output), "&%s", f->buffer);
    f->in_entity = 0;
    f->buffer_pos = 0;
    return f->output;
  }
  f->output[0] = '\0';
  return f->output;
}

}  // namespace tpl
}  // namespace oryx
