// Building argument records and reading results, the way the module
// runtime does when a module calls a command.
//
// Args owns what it builds (texts, byte arrays, object cells made with
// Cell()) in runtime memory and frees it when destroyed. Result readers
// copy out of a result record; Release* return a result block to the
// runtime. Not thread-safe: one Args per call site.
#ifndef ORYX_RUNTIME_HOST_ARGS_H_
#define ORYX_RUNTIME_HOST_ARGS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "oryxlib/core/host_record.h"

namespace oryx::rt {

// An object cell in runtime memory, as a module variable of a library type
// holds it. Owns only the cell, never the object in it.
class Cell {
 public:
  Cell();
  ~Cell();
  Cell(const Cell&) = delete;
  Cell& operator=(const Cell&) = delete;

  HostCell* address() const { return cell_; }
  void* object() const { return *cell_; }
  void set(void* obj) { *cell_ = obj; }

 private:
  HostCell* cell_;
};

class Args {
 public:
  Args() = default;
  ~Args();
  Args(const Args&) = delete;
  Args& operator=(const Args&) = delete;

  Args& Object(const Cell& cell, uint32_t type_word);
  Args& ObjectCell(HostCell* cell, uint32_t type_word);
  Args& Bool(bool v);
  Args& Int(int32_t v);
  Args& Long(int64_t v);
  Args& Float(float v);
  Args& Double(double v);
  Args& Date(double v);
  // A text argument; a null text is passed as a null pointer.
  Args& Text(const std::string& v);
  Args& NullText();
  Args& Bytes(const std::string& v);
  Args& Omitted();
  Args& Raw(const HostArg& a);
  // By-reference variables: the record's value is the variable's address.
  // A text variable holds a runtime text or null (the command may replace
  // it); the caller keeps both variables alive for the call.
  Args& TextRef(char** variable);
  Args& IntRef(int32_t* variable);
  // A module record by address, an array of records (the host array
  // itself), and a record array variable by reference (the address of the
  // variable holding the host array). `type_word` is the record type's
  // word; the array forms add the array flag.
  Args& RecordAt(void* record, uint32_t type_word);
  Args& RecordArray(void* array, uint32_t type_word);
  Args& RecordArrayRef(void** variable, uint32_t type_word);

  HostArg* data() { return records_.empty() ? nullptr : records_.data(); }
  int32_t count() const { return static_cast<int32_t>(records_.size()); }

 private:
  // The first N items inline, the rest on the heap: a call of a few
  // arguments makes no allocation for its records.
  template <typename T, size_t N>
  class Small {
   public:
    void push_back(const T& v) {
      if (n_ < N) {
        inline_[n_++] = v;
        return;
      }
      if (n_ == N) spill_.assign(inline_, inline_ + N);
      spill_.push_back(v);
      ++n_;
    }
    T* data() { return n_ <= N ? inline_ : spill_.data(); }
    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    T* begin() { return data(); }
    T* end() { return data() + n_; }

   private:
    T inline_[N];
    std::vector<T> spill_;
    size_t n_ = 0;
  };

  Small<HostArg, 8> records_;
  Small<void*, 4> owned_;
};

// Calls a command: a zeroed result record, the count and the records.
HostArg Call(CommandFn fn, Args& args);
// Calls a command with a result record the caller keeps (to test how a
// command treats a block already standing in it).
void CallInto(CommandFn fn, Args& args, HostArg* result);

// Readers. Each copies the value; the *AndFree variants also return the
// block to the runtime.
std::string TextOf(const HostArg& r);
std::string TakeText(HostArg& r);
std::string BytesOfBlock(const void* block);
std::string TakeBytes(HostArg& r);
// A new object cell from a result: the object in it; the cell is freed.
void* TakeObject(HostArg& r);
// Text elements of a host array result; frees the array and its texts.
std::vector<std::string> TakeTextArray(HostArg& r);
// Elements of a host array of int32 (4 bytes each); frees the array. A null
// result gives no elements.
std::vector<int32_t> TakeIntArray(HostArg& r);

}  // namespace oryx::rt

#endif  // ORYX_RUNTIME_HOST_ARGS_H_
