// Template strings: the engine's name handles and their 64-bit ids.
//
// Every name the engine handles (variables, sections, includes, template
// file names, dictionary keys) travels as a `TemplateString`: a borrowed text,
// its length and a `TemplateId` computed from the text. Names are compared
// and looked up by id alone. The process-wide id registry maps ids back to
// texts for dumps and messages.
//
// Thread safety: constructing strings and computing ids take no lock.
// `FromId` and the look-up of `Register` hold the registry's lock shared, an
// insertion holds it exclusively; a thread that has seen an id registered
// registers it again without any lock.
#ifndef ORYX_TEMPLATE_ENGINE_TEMPLATE_STRING_H_
#define ORYX_TEMPLATE_ENGINE_TEMPLATE_STRING_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace oryx {
namespace tpl {

// 64-bit id of a text. Bit 0 set means "computed"; every id the engine
// computes has it set. An id with bit 0 clear (0 included) is "not computed".
using TemplateId = uint64_t;

inline bool IsTemplateIdInitialized(TemplateId id) { return (id & 1) != 0; }

// The engine's 64-bit text hash (the id of a text is this with bit 0 set).
// Stable across threads, runs and builds.
uint64_t TextHash64(const char* text, size_t length);

// The id of `length` bytes at `text`: TextHash64 with bit 0 set.
inline TemplateId TemplateIdOf(const char* text, size_t length) { return TextHash64(text, length) | 1; }

// A template string kept in static data (always immutable). `id` may be 0
// until `RegisterStaticTemplateString` computes it.
struct StaticTemplateString {
  const char* ptr;
  size_t length;
  TemplateId id;
};

// The static empty template string; its stored id is the id of "".
extern const StaticTemplateString kEmptyTemplateString;
constexpr TemplateId kEmptyTemplateId = 0x143bc63857993139ULL;

// A small value type; copying never copies the text. The text need not end
// with a NUL byte: users read exactly `size()` bytes.
class TemplateString {
 public:
  // A NUL-terminated text; a null pointer becomes "". Not immutable.
  TemplateString(const char* s)  // NOLINT(runtime/explicit): names convert implicitly.
      : ptr_(s ? s : ""), length_(s ? static_cast<uint32_t>(std::strlen(s)) : 0), is_immutable_(false), id_(0) {}
  // `length` bytes at `s`. Not immutable.
  TemplateString(const char* s, size_t length)
      : ptr_(s), length_(static_cast<uint32_t>(length)), is_immutable_(false), id_(0) {}
  // Borrows the string's buffer: the string must outlive this. Not immutable.
  TemplateString(const std::string& s)  // NOLINT(runtime/explicit)
      : ptr_(s.data()), length_(static_cast<uint32_t>(s.size())), is_immutable_(false), id_(0) {}
  // From static data: immutable, with the stored id.
  TemplateString(const StaticTemplateString& s)  // NOLINT(runtime/explicit)
      : ptr_(s.ptr), length_(static_cast<uint32_t>(s.length)), is_immutable_(true), id_(s.id) {}
  // Full form: every field as given.
  TemplateString(const char* s, size_t length, bool is_immutable, TemplateId id)
      : ptr_(s), length_(static_cast<uint32_t>(length)), is_immutable_(is_immutable), id_(id) {}

  const char* data() const { return ptr_; }
  size_t size() const { return length_; }
  bool is_immutable() const { return is_immutable_; }
  // The id as stored (0 when not yet computed).
  TemplateId stored_id() const { return id_; }

  // The stored id when initialised, else the id computed from the text (not
  // stored).
  TemplateId GlobalId() const { return IsTemplateIdInitialized(id_) ? id_ : TemplateIdOf(ptr_, length_); }
  // Stores `GlobalId()` so that later uses never rehash.
  void StoreGlobalId() { id_ = GlobalId(); }

  // Records this string in the id registry under its id. The id must be
  // initialised (else fatal check "IsTemplateIdInitialized(id_)"). When the id
  // is already registered, the first entry stays whatever its text. An
  // immutable string is kept by reference; any other text is copied (exactly
  // `size()` bytes, no terminator) into the registry's arena.
  void Register() const;

  // The registered string for `id` (an immutable entry), else the empty
  // string. An id with bit 0 clear gives the empty string.
  static TemplateString FromId(TemplateId id);

  // Texts as bytes (for tests and messages).
  std::string ToString() const { return std::string(ptr_, length_); }

  // Names are equal when their ids are.
  bool operator==(const TemplateString& other) const { return GlobalId() == other.GlobalId(); }
  bool operator!=(const TemplateString& other) const { return !(*this == other); }

 private:
  const char* ptr_;
  uint32_t length_;
  bool is_immutable_;
  TemplateId id_;
};

// The start-up step of a static template string: computes and stores its id
// when the stored id is 0 (a non-zero stored id is used unchanged), then
// registers it (its text is not copied).
void RegisterStaticTemplateString(StaticTemplateString* sts);

// Hash functor of the engine's text-keyed maps: the low 32 bits of
// TextHash64 of a std::string's bytes or of a NUL-terminated text.
struct TemplateTextHasher {
  size_t operator()(const std::string& s) const {
    return static_cast<uint32_t>(TextHash64(s.data(), s.size()));
  }
  size_t operator()(const char* s) const { return static_cast<uint32_t>(TextHash64(s, std::strlen(s))); }
};

// Bucket hash of the id registry: the low 32 bits of id XOR (id >> 33).
struct TemplateIdHasher {
  size_t operator()(TemplateId id) const { return static_cast<uint32_t>(id ^ (id >> 33)); }
};

}  // namespace tpl
}  // namespace oryx

#endif  // ORYX_TEMPLATE_ENGINE_TEMPLATE_STRING_H_
