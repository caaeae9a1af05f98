// The runtime's memory: the notification callback that the core library
// calls to allocate (2024) and free (2025) blocks and to free arrays
// (2023), with a ledger of live blocks so tests can check that everything
// handed out came back.
//
// Thread safety: every function may be called from any thread, and a block
// may be freed by another thread than the one that allocated it, also after
// that thread ended. Each block carries its ledger entry in a header in front
// of it and sits in the shard of the thread that allocated it; Alloc and Free
// lock only that shard, so a thread that frees its own blocks touches
// nothing other threads write (its lock is contended only by frees from
// other threads and by the views). The views (LiveBlocks, LiveBytes,
// OldestLiveBlocks) walk every shard, each under its lock.
#ifndef ORYX_RUNTIME_HOST_HEAP_H_
#define ORYX_RUNTIME_HOST_HEAP_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "oryxlib/core/host_record.h"

namespace oryx::rt {

// The callback to register with oryx_ProcessNotifyLib(1, RuntimeNotify, 0).
intptr_t RuntimeNotify(int32_t code, intptr_t p1, intptr_t p2);

// Runtime blocks, the same as the engine obtains through code 2024, aligned
// like malloc's. Free and BlockSize read the header in front of the block:
// they are for runtime blocks only (never plain free/realloc them). Free of a
// pointer that is not a live block (freed already, or never handed out)
// aborts the process.
void* Alloc(size_t n);
void Free(void* block);
// Size of a live block; 0 for null, and for a block freed while its memory
// has not been reused.
size_t BlockSize(const void* block);

// Ledger: number of live blocks and their bytes.
size_t LiveBlocks();
size_t LiveBytes();

// The command a thread runs on its caller's behalf, for as long as the
// scope lives: those who call commands (the binding's Call, oryxserve's
// calls by name) set it, and every block allocated meanwhile remembers it.
// Scopes nest; the outer command comes back when the inner scope ends.
class CommandScope {
 public:
  explicit CommandScope(int32_t number);
  explicit CommandScope(const char* name);  // a text that outlives the block (a literal)
  ~CommandScope();
  CommandScope(const CommandScope&) = delete;
  CommandScope& operator=(const CommandScope&) = delete;

 private:
  int32_t outer_number_;
  const char* outer_name_;
};

// A live block: its size and the command that was running when it was
// allocated (number -1 and name null when none was).
struct LiveBlock {
  size_t size;
  int32_t command;
  const char* name;
};
// The oldest live blocks, at most n, oldest first.
std::vector<LiveBlock> OldestLiveBlocks(size_t n);
// The oldest n live blocks as a text: "5 bytes (command 12), 24 bytes
// (oryx_httpserverCreate), 8 bytes (no command)".
std::string DescribeLiveBlocks(size_t n);

// Fault injection: the n-th following allocation (1 = the next) yields no
// block; 0 switches it off.
void FailAllocationAfter(int n);

// Frees a host array of texts, object cells or records the way the runtime
// does for code 2023: text elements are freed; object-cell elements are
// freed as blocks (their objects are the module's business); record
// elements with what they hold when their layout is registered
// (host_records.h), else as blocks.
void FreeArray(uint32_t type_word, void* array);

}  // namespace oryx::rt

#endif  // ORYX_RUNTIME_HOST_HEAP_H_
