// Copying a site template into a site directory without touching anything
// that was there before, and taking the copy back.
//
// Thread safety: a CopyJournal is used by one thread; the functions keep no
// other state.
#ifndef ORYX_ORYXDESK_TEMPLATE_COPY_H_
#define ORYX_ORYXDESK_TEMPLATE_COPY_H_

#include <string>
#include <vector>

namespace oryx {
namespace desk {

// What a copy created (file-system names), in the order it created them.
class CopyJournal {
 public:
  CopyJournal() = default;
  CopyJournal(const CopyJournal&) = delete;
  CopyJournal& operator=(const CopyJournal&) = delete;

  void AddFile(const std::string& fs_path) { entries_.push_back({fs_path, false}); }
  void AddDir(const std::string& fs_path) { entries_.push_back({fs_path, true}); }
  size_t size() const { return entries_.size(); }

  // Removes what was recorded, newest first (a directory only when it is
  // empty again), and forgets it. Failures are ignored.
  void Undo();

 private:
  struct Entry {
    std::string path;
    bool is_dir;
  };
  std::vector<Entry> entries_;
};

// Copies the tree `source` into the existing directory `target` (GBK
// paths): directories are created where missing and entered where they
// exist; regular files are created with O_EXCL and their permission bits;
// symbolic links are made again as links; other kinds of entries are
// skipped. Nothing that exists is replaced or written through: a file,
// link or non-directory of the same name in the target fails the copy, as
// does a target inside the source. Everything created is recorded in
// *journal, also on failure, for the caller to Undo. A source that is no
// directory copies nothing (true). False on the first failure.
bool CopyTreeWithoutReplacing(const std::string& source, const std::string& target, CopyJournal* journal);

}  // namespace desk
}  // namespace oryx

#endif  // ORYX_ORYXDESK_TEMPLATE_COPY_H_
