// Output of a template expansion.
//
// Expansion writes through an `ExpandEmitter`; the renderer always emits into
// a text (`StringEmitter`). Emitting never fails. An emitter may count its
// bytes against an `OutputBudget`: once the budget is passed the emitter
// drops every further byte and reports itself full, and the expansion
// stops at its next node.
//
// Thread safety: an emitter (and its budget) is used by the one thread that
// expands with it.
#ifndef ORYX_TEMPLATE_ENGINE_TEMPLATE_EMITTER_H_
#define ORYX_TEMPLATE_ENGINE_TEMPLATE_EMITTER_H_

#include <cstddef>
#include <string>

namespace oryx {
namespace tpl {

// The most bytes one expansion may write, shared by its emitters.
class OutputBudget {
 public:
  // `limit` in bytes; 0: no limit.
  explicit OutputBudget(size_t limit) : limit_(limit) {}
  size_t limit() const { return limit_; }
  // Whether the bytes spent went past the limit.
  bool passed() const { return limit_ != 0 && used_ > limit_; }
  void Spend(size_t n) { used_ += n; }
  void GiveBack(size_t n) { used_ -= n < used_ ? n : used_; }

 private:
  size_t limit_;
  size_t used_ = 0;
};

class ExpandEmitter {
 public:
  virtual ~ExpandEmitter() = default;
  // The budget the bytes count against; null (the default): none.
  virtual OutputBudget* budget() const { return nullptr; }
  // Whether the output passed its budget: the expansion should stop.
  bool full() const {
    const OutputBudget* b = budget();
    return b != nullptr && b->passed();
  }
  // `length` bytes at `text` (NUL bytes included).
  virtual void Emit(const char* text, size_t length) = 0;
  // A NUL-terminated text.
  virtual void Emit(const char* text) = 0;
  virtual void Emit(const std::string& text) = 0;
  virtual void Emit(char c) = 0;
};

// Appends everything to a text that the caller owns and that outlives the
// emitter; bytes already in the text stay in front. With a budget (not
// owned; it outlives the emitter) bytes count against it, and none is
// appended once it is passed.
class StringEmitter : public ExpandEmitter {
 public:
  explicit StringEmitter(std::string* out, OutputBudget* budget = nullptr) : out_(out), budget_(budget) {}
  OutputBudget* budget() const override { return budget_; }
  void Emit(const char* text, size_t length) override {
    if (Take(length)) out_->append(text, length);
  }
  void Emit(const char* text) override { Emit(text, std::char_traits<char>::length(text)); }
  void Emit(const std::string& text) override { Emit(text.data(), text.size()); }
  void Emit(char c) override {
    if (Take(1)) out_->push_back(c);
  }

 private:
  bool Take(size_t n) {
    if (budget_ == nullptr) return true;
    if (budget_->passed()) return false;
    budget_->Spend(n);
    return true;
  }

  std::string* out_;
  OutputBudget* budget_;
};

// A text that collects part of an expansion before it is modified and
// emitted to `output`: its bytes count against the output's budget while
// it collects, so that a huge part stops as early as the output would.
class TemporaryEmitter : public StringEmitter {
 public:
  TemporaryEmitter(std::string* text, const ExpandEmitter* output)
      : StringEmitter(text, output->budget()), text_(text) {}
  // Gives the collected bytes back to the budget (the output counts them
  // again when they are emitted) and returns true; false, giving nothing
  // back, when the budget was passed: then nothing should be emitted.
  bool Release() {
    OutputBudget* b = budget();
    if (b == nullptr) return true;
    if (b->passed()) return false;
    b->GiveBack(text_->size());
    return true;
  }

 private:
  std::string* text_;
};

}  // namespace tpl
}  // namespace oryx

#endif  // ORYX_TEMPLATE_ENGINE_TEMPLATE_EMITTER_H_
