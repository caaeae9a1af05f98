// Byte strings that the engine hands to a module call-back as an integer
// (their address) instead of a text, and that the module reads back with
// the helper commands GetParamAsText and GetParamAsBin.
//
// A module can pass any integer to those commands, so they read only a byte
// string registered here: ScopedCallbackParam registers one for the length
// of one call-back, and ReadCallbackParam copies it while it is registered;
// any other address reads as nothing.
//
// Thread safety: every function may be called from any thread; a string
// registered on one thread can be read from another while it is live.
#ifndef ORYX_CORE_CALLBACK_PARAMS_H_
#define ORYX_CORE_CALLBACK_PARAMS_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace oryx {

// Registers `bytes` (all of them, zero bytes included) while the guard
// lives. The string is borrowed: it must outlive the guard and stay
// unchanged. Usage, around one call-back:
//   ScopedCallbackParam ip(address_text);
//   callback(owner, ip.address());
class ScopedCallbackParam {
 public:
  explicit ScopedCallbackParam(const std::string& bytes);
  ~ScopedCallbackParam();
  ScopedCallbackParam(const ScopedCallbackParam&) = delete;
  ScopedCallbackParam& operator=(const ScopedCallbackParam&) = delete;

  // The integer the call-back receives: the address of the bytes.
  intptr_t address() const { return reinterpret_cast<intptr_t>(data_); }

 private:
  const char* data_;
  std::size_t size_;
};

// Copies the byte string registered at `address` into *out (replaced).
// False, *out emptied, when nothing is registered there.
bool ReadCallbackParam(uint64_t address, std::string* out);

}  // namespace oryx

#endif  // ORYX_CORE_CALLBACK_PARAMS_H_
