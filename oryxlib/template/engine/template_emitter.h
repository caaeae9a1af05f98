// Output of a template expansion.
//
// Expansion writes through an `ExpandEmitter`; the renderer always emits into
// a text (`StringEmitter`). Emitting never fails.
//
// Thread safety: an emitter is used by the one thread that expands with it.
#ifndef ORYX_TEMPLATE_ENGINE_TEMPLATE_EMITTER_H_
#define ORYX_TEMPLATE_ENGINE_TEMPLATE_EMITTER_H_

#include <cstddef>
#include <string>

namespace oryx {
namespace tpl {

class ExpandEmitter {
 public:
  virtual ~ExpandEmitter() = default;
  // `length` bytes at `text` (NUL bytes included).
  virtual void Emit(const char* text, size_t length) = 0;
  // A NUL-terminated text.
  virtual void Emit(const char* text) = 0;
  virtual void Emit(const std::string& text) = 0;
  virtual void Emit(char c) = 0;
};

// Appends everything to a text that the caller owns and that outlives the
// emitter; bytes already in the text stay in front.
class StringEmitter : public ExpandEmitter {
 public:
  explicit StringEmitter(std::string* out) : out_(out) {}
  void Emit(const char* text, size_t length) override { out_->append(text, length); }
  void Emit(const char* text) override { out_->append(text); }
  void Emit(const std::string& text) override { out_->append(text); }
  void Emit(char c) override { out_->push_back(c); }

 private:
  std::string* out_;
};

}  // namespace tpl
}  // namespace oryx

#endif  // ORYX_TEMPLATE_ENGINE_TEMPLATE_EMITTER_H_
