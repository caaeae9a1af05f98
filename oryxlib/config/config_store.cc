/*
 * Keeps settings as ordered key/value texts, fills them from files and translates keys and values
 * through two alias maps. Load hands each entry by way of ReadEntries to the virtual Set, so an
 * override sees every loaded entry. The aliases act at the moment of writing and must therefore be
 * in place before Load; SyncAliases later copies English values back under their Chinese keys. The
 * static splitters do not touch the store.
 */
#include "oryxlib/config/config_store.h"

#include "oryxlib/core/util/key_value_file.h"
#include "oryxlib/core/util/path.h"
#include "oryxlib/core/util/text_util.h"

namespace oryx {
namespace http_server {
namespace {

// GBK full-width punctuation.
constexpr char kWideSemicolon[] = "\xA3\xBB";  // ；
constexpr char kWideComma[] = "\xA3\xAC";      // ，
constexpr char kWidePeriod[] = "\xA1\xA3";     // 。

constexpr char kMaskedKey[] = "ssl-password";
constexpr char kMask[] = "******";

// Replaces every two-byte GBK character `wide` by `narrow`, character-wise.
void ReplaceGbkChar(std::string* text, const char* wide, char narrow) {
  std::string out;
  out.reserve(text->size());
  // Steps by whole characters, because the second byte of one and the first of the next can look
  // like `wide`: in B0 A3 BB A1 a plain search would find A3 BB, while here the pairs B0 A3 and BB
  // A1 are copied unchanged.
  for (size_t i = 0; i < text->size();) {
    const char c = (*text)[i];
    if (IsGbkLeadByte(static_cast<unsigned char>(c)) && i + 1 < text->size()) {
      if (c == wide[0] && (*text)[i + 1] == wide[1]) {
        out += narrow;
      } else {
        out.append(*text, i, 2);
      }
      i += 2;
    } else {
      out += c;
      ++i;
    }
  }
  text->swap(out);
}

void LowerAscii(std::string* text) {
  for (char& c : *text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

}  // namespace

VServerConfig::VServerConfig() = default;
VServerConfig::VServerConfig(const VServerConfig& other) = default;
VServerConfig& VServerConfig::operator=(const VServerConfig& other) = default;
VServerConfig::~VServerConfig() = default;

bool VServerConfig::Load(const char* root, const char* file_name, bool name_is_path) {
  if (file_name == nullptr || *file_name == '\0') return false;
  const std::string root_dir = root != nullptr ? root : "";
  if (root_dir.empty()) return false;
  const std::string path = name_is_path ? std::string(file_name) : PathJoin(root_dir, file_name);
  StringPairs entries;
  if (!ReadKeyValueFile(files(), path, &entries)) return false;
  // An override of Set runs while root() and loaded() still give the state before this load.
  ReadEntries(entries);
  root_ = root_dir;
  loaded_ = true;
  return true;
}

// An aliased key is replaced before Set sees it, so a file entry under a Chinese key is stored
// under the English key alone, whereas a direct Set with the Chinese key stores both.
void VServerConfig::ReadEntries(const StringPairs& entries) {
  for (const auto& entry : entries) {
    std::string key = entry.first;
    std::string value = entry.second;
    auto key_alias = key_aliases_.find(key);
    if (key_alias != key_aliases_.end()) key = key_alias->second;
    auto value_alias = value_aliases_.find(value);
    if (value_alias != value_aliases_.end()) value = value_alias->second;
    Set(key, value);
  }
}

bool VServerConfig::ResolvePath(const std::string& key, const std::string& base) {
  const std::string* value = Find(key);
  if (value == nullptr) return false;
  if (PathIsAbsPath(*value)) return true;
  const std::string joined = PathJoin(base.empty() ? root_ : base, *value);
  Set(key, joined);
  return true;
}

void VServerConfig::SyncAliases() {
  // Copy the pairs first: Set may be overridden and must not invalidate
  // the iteration.
  const std::map<std::string, std::string> aliases = key_aliases_;
  for (const auto& alias : aliases) {
    const std::string* english = Find(alias.second);
    if (english == nullptr) continue;
    // Copied because Set, given an aliased Chinese key, also writes the English key, which is the
    // very string `english` points to.
    const std::string value = *english;
    Set(alias.first, value);
  }
}

bool VServerConfig::IsMaskedKey(const std::string& key) const {
  auto alias = key_aliases_.find(key);
  return key == kMaskedKey || (alias != key_aliases_.end() && alias->second == kMaskedKey);
}

std::string VServerConfig::GetShown(const std::string& key) const {
  return IsMaskedKey(key) ? std::string(kMask) : Get(key);
}

std::string VServerConfig::ToString() const {
  std::string out;
  // Lists by key_order_, not values_, so an English key that was written only through its alias
  // does not appear.
  for (size_t i = 0; i < key_order_.size(); ++i) {
    const std::string& key = key_order_[i];
    if (i > 0) out += "\r\n";
    out += "[";
    out += key;
    out += "] ";
    out += GetShown(key);
  }
  return out;
}

void VServerConfig::Set(const std::string& key, const std::string& value) {
  std::string v = value;
  auto value_alias = value_aliases_.find(v);
  if (value_alias != value_aliases_.end()) v = value_alias->second;
  auto key_alias = key_aliases_.find(key);
  // Writes the English key without adding it to key_order_. With the alias K -> port, Set("K",
  // "80") stores both and lists K; a later Set("port", "81") leaves K at "80" until SyncAliases
  // runs.
  if (key_alias != key_aliases_.end()) values_[key_alias->second] = v;
  auto it = values_.find(key);
  if (it == values_.end()) {
    key_order_.push_back(key);
    values_.emplace(key, v);
  } else {
    it->second = v;
  }
}

void VServerConfig::Clear() {
  values_.clear();
  key_order_.clear();
  loaded_ = false;
}

int VServerConfig::LoadIncludeFiles(const std::string& root, const std::string& conf_dir,
                                    const std::string& list) {
  std::vector<std::string> items;
  SplitList(&items, list, ";", false);
  int count = 0;
  for (const std::string& item : items) {
    if (item.empty()) continue;
    const std::string path = PathIsAbsPath(item) ? item : PathJoin(conf_dir, item);
    if (!files().Exists(path)) continue;
    // The qualified call bypasses overrides, so a derived Load that calls this method is not
    // entered again. Entries add to the store, so a later file in the list wins over an earlier
    // one.
    if (VServerConfig::Load(root.c_str(), path.c_str(), true)) ++count;
  }
  return count;
}

int VServerConfig::SplitList(std::vector<std::string>* out, const std::string& text,
                             const std::string& separator, bool lower) {
  if (text.empty()) return 0;
  std::string t = text;
  ReplaceGbkChar(&t, kWideSemicolon, ';');
  ReplaceGbkChar(&t, kWideComma, ',');
  ReplaceGbkChar(&t, kWidePeriod, '.');
  if (separator.empty() || t.find(separator) == std::string::npos) {
    out->push_back(t);
  } else {
    Split(t, separator, *out);
  }
  // Runs over all of *out, including items from before the call: with " X" already there, the text
  // "a" and `lower` set, *out ends as "x", "a" and the result is 2.
  for (std::string& item : *out) {
    item = TrimBlanks(item);
    if (lower) LowerAscii(&item);
  }
  return static_cast<int>(out->size());
}

int VServerConfig::SplitExtensions(std::vector<std::string>* out, const std::string& text,
                                   const std::string& separator, bool lower, bool with_dot) {
  if (SplitList(out, text, separator, lower) > 0) {
    for (std::string& item : *out) {
      item = TrimBlanks(item);
      if (with_dot) {
        // A dot anywhere counts: "png" becomes ".png", but "tar.gz" stays as it is, and an empty
        // item becomes ".".
        if (item.find('.') == std::string::npos) item.insert(0, ".");
      } else {
        std::string bare;
        for (char c : item) {
          if (c != '.') bare += c;
        }
        // ". png" loses its dot and then its blank too.
        item = TrimBlanks(bare);
      }
    }
  }
  return static_cast<int>(out->size());
}

// A missing key and an empty value look the same here; Has or Find tells them apart.
std::string VServerConfig::Get(const std::string& key) const {
  const std::string* value = Find(key);
  return value != nullptr ? *value : std::string();
}

// std::map does not move its nodes, so the pointer stays valid when other keys are inserted.
const std::string* VServerConfig::Find(const std::string& key) const {
  auto it = values_.find(key);
  return it != values_.end() ? &it->second : nullptr;
}

}  // namespace http_server
}  // namespace oryx
