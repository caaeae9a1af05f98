// The configuration store: an ordered key/value store of GBK texts that
// reads text files of "key: value" lines. It is the base of the site
// settings and a site's MIME map.
//
// The file format is that of oryxlib/core/util/key_value_file.h.
//
// Thread safety: none. The store is filled while a site loads and changed
// only by callers that keep writers apart.
#ifndef ORYX_CONFIG_CONFIG_STORE_H_
#define ORYX_CONFIG_CONFIG_STORE_H_

#include <map>
#include <string>
#include <vector>

#include <memory>

#include "oryxlib/core/util/file_source.h"
#include "oryxlib/core/util/url_codec.h"

namespace oryx {
namespace http_server {

class VServerConfig {
 public:
  // Empty values, order and aliases; not loaded; empty root directory.
  VServerConfig();
  // Deep copies of every field.
  VServerConfig(const VServerConfig& other);
  VServerConfig& operator=(const VServerConfig& other);
  // Virtual so that the site settings can be destroyed through the base.
  virtual ~VServerConfig();

  // Reads the file `file_name` (`name_is_path`: the name is the whole path;
  // else it is joined to `root`) and writes every entry it sets through
  // Set; other entries stay. True when the file was read: then the root
  // directory becomes `root` and the store is marked loaded. False, with
  // the store unchanged, for a null or empty file name, a null or empty
  // root (also when `name_is_path` is set) and a path that does not exist.
  virtual bool Load(const char* root, const char* file_name, bool name_is_path);
  // The same with texts (dispatches to the virtual Load).
  bool Load(const std::string& root, const std::string& file_name, bool name_is_path) {
    return Load(root.c_str(), file_name.c_str(), name_is_path);
  }

  // Makes the value of `key` absolute: a value of at least two characters
  // whose second is ':' or that begins with "//" stays; any other value
  // (also an empty one, or one beginning with a single "/") is replaced by
  // PathJoin(base, value), where base is `base` when not empty, else the
  // root directory. False, changing nothing, when the key has no value.
  virtual bool ResolvePath(const std::string& key, const std::string& base);

  // For every (Chinese key, English key) alias whose English key has a
  // value, writes that value under the Chinese key through Set.
  virtual void SyncAliases();

  // "[key] value" for every key in the key order, joined by "\r\n", no line
  // end after the last entry; "" for an empty store. The value of
  // "ssl-password" (and of any key aliased to it) is masked as "******".
  virtual std::string ToString() const;

  // Whether the value of `key` is a secret that listings show masked:
  // "ssl-password" and any key aliased to it.
  bool IsMaskedKey(const std::string& key) const;
  // The value of `key` as listings show it: "******" for a masked key
  // (also when it has no value), else Get(key).
  std::string GetShown(const std::string& key) const;

  // Writes one entry: a value that is a key of the value aliases is
  // replaced by its alias; a key of the key aliases also writes its English
  // key (outside the key order); a new key is appended to the key order; an
  // existing key keeps its place and gets the new value.
  virtual void Set(const std::string& key, const std::string& value);

  // Empties the values and the key order and clears the loaded flag; the
  // aliases and the root directory stay.
  void Clear();

  // Reads every existing file of the ";"-separated `list` with this class's
  // own Load (never an override), paths taken as they are when their second
  // character is ':', else joined to `conf_dir`. Missing files are skipped
  // silently. Returns the number of files read.
  int LoadIncludeFiles(const std::string& root, const std::string& conf_dir, const std::string& list);

  // Appends the items of `text` split at `separator` to `*out` (not emptied
  // first), after turning the full-width "；" "，" "。" into ";" "," ".".
  // Without a separator in the text the whole text is one item; empty
  // items are kept (a trailing separator gives a last empty item). Every
  // item of `*out` is then trimmed of spaces and tabs and, with `lower`,
  // ASCII-lower-cased. An empty text appends nothing and returns 0 with
  // `*out` unchanged; otherwise returns the size of `*out`.
  static int SplitList(std::vector<std::string>* out, const std::string& text, const std::string& separator,
                       bool lower);
  // SplitList, then every item of `*out` trimmed and, with `with_dot`, given
  // a leading '.' when it holds none, or, without `with_dot`, stripped of
  // every '.' and trimmed again (". png" gives "png"). Returns the size of
  // `*out` (0 and unchanged for "").
  static int SplitExtensions(std::vector<std::string>* out, const std::string& text,
                             const std::string& separator, bool lower, bool with_dot);

  // Lookups. Get gives "" for a missing key; Find gives null (the pointer
  // lives until the entry is next written or the store is cleared).
  bool Has(const std::string& key) const { return values_.count(key) != 0; }
  std::string Get(const std::string& key) const;
  const std::string* Find(const std::string& key) const;

  // The fields. Writing the values directly bypasses the key order.
  const std::map<std::string, std::string>& values() const { return values_; }
  std::map<std::string, std::string>& mutable_values() { return values_; }
  const std::vector<std::string>& key_order() const { return key_order_; }
  std::map<std::string, std::string>& key_aliases() { return key_aliases_; }
  const std::map<std::string, std::string>& key_aliases() const { return key_aliases_; }
  std::map<std::string, std::string>& value_aliases() { return value_aliases_; }
  const std::map<std::string, std::string>& value_aliases() const { return value_aliases_; }
  bool loaded() const { return loaded_; }
  void set_loaded(bool loaded) { loaded_ = loaded; }
  const std::string& root() const { return root_; }
  void set_root(const std::string& root) { root_ = root; }
  // Where Load and LoadIncludeFiles read (the file system unless set; a
  // copy shares the source).
  const FileSource& files() const { return *files_; }
  const std::shared_ptr<const FileSource>& shared_files() const { return files_; }
  void set_files(std::shared_ptr<const FileSource> files) {
    files_ = files ? std::move(files) : SharedDiskFiles();
  }

 private:
  // Writes each entry through Set, key and value aliases applied.
  void ReadEntries(const StringPairs& entries);

  std::map<std::string, std::string> values_;
  std::vector<std::string> key_order_;
  std::map<std::string, std::string> key_aliases_;    // Chinese key -> English key
  std::map<std::string, std::string> value_aliases_;  // value -> replacement
  bool loaded_ = false;
  std::string root_;
  std::shared_ptr<const FileSource> files_ = SharedDiskFiles();
};

}  // namespace http_server
}  // namespace oryx

#endif  // ORYX_CONFIG_CONFIG_STORE_H_
