/*
 * Decides from the header slots where a request body ends. CheckBodyFraming walks the slots, picks
 * out the two relevant headers with NameIs and reads each length with ParseContentLength. Names
 * and values are handled by pointer and length, so they need no terminator.
 */
#include "oryxlib/http/httpparser/body_framing.h"

namespace oryx {
namespace http_server {

namespace {

// Only the slot's name is folded, so `lower` must be lower case already. A mere prefix fails in
// either direction.
bool NameIs(const HeaderSlot& slot, const char* lower) {
  if (slot.name == nullptr) return false;
  size_t i = 0;
  for (; i < slot.name_length; ++i) {
    char c = slot.name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (lower[i] == '\0' || c != lower[i]) return false;
  }
  return lower[i] == '\0';
}

}  // namespace

bool ParseContentLength(const char* text, size_t length, uint64_t* value) {
  *value = 0;
  size_t i = 0;
  while (i < length && (text[i] == ' ' || text[i] == '\t')) ++i;
  size_t digits = 0;
  uint64_t v = 0;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    const uint64_t d = static_cast<uint64_t>(text[i] - '0');
    // Tested before multiplying, so v never wraps. With v = 1844674407370955161 the digit 5 still
    // fits (the limit is the same number), while 6 lowers the limit to ...160 and is refused.
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  while (i < length && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (digits == 0 || i != length) return false;
  *value = v;
  return true;
}

BodyFramingResult CheckBodyFraming(const HeaderSlot* slots, size_t count) {
  bool seen = false;
  uint64_t length = 0;
  bool bad = false;
  bool conflict = false;
  for (size_t i = 0; i < count; ++i) {
    if (NameIs(slots[i], "transfer-encoding")) {
      // Returns at once, so this header outranks any Content-Length, good or bad, before or after
      // it.
      return {BodyFraming::kTransferEncoding, 0};
    }
    if (!NameIs(slots[i], "content-length")) continue;
    uint64_t v = 0;
    if (!ParseContentLength(slots[i].value, slots[i].value_length, &v)) {
      bad = true;
    } else if (seen && v != length) {
      conflict = true;
    }
    seen = true;
    length = v;
  }
  // The flags stay set once raised: 5, 7, 7 is still a conflict although the last two agree. A bad
  // value outranks a conflict.
  if (bad) return {BodyFraming::kBadLength, 0};
  if (conflict) return {BodyFraming::kConflictingLength, 0};
  if (!seen) return {BodyFraming::kNone, 0};
  return {BodyFraming::kLength, length};
}

}  // namespace http_server
}  // namespace oryx
