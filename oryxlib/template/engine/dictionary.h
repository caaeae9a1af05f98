// Template dictionaries: the data one expansion of a template reads.
//
// A `TemplateDictionary` holds variables (name -> text), sections (name -> a
// list of sub-dictionaries, one per repetition) and includes (name -> a list
// of dictionaries for included templates). Dictionaries form a tree: a
// top-level dictionary, its section and include dictionaries and one optional
// "Template Globals" dictionary per tree. Behind every tree stands the
// process-wide global dictionary with "BI_SPACE" = " " and "BI_NEWLINE" = "\n".
//
// Lookups walk this dictionary, then each parent in turn (section
// dictionaries have their creator as parent; include dictionaries have none),
// then the tree's template-global dictionary, and (for variables) end in the
// global dictionary. Names are compared by their 64-bit id alone.
//
// Memory: every dictionary, map, list and copied text of a tree comes from
// one `UnsafeArena`; nothing is freed one by one. A top-level dictionary made
// without an arena owns one (32768-byte blocks) and deletes it with itself;
// every pointer it handed out then dies too. Iterators returned by the
// lookups are heap objects owned by the caller.
//
// Programming errors (a list operation without its visibility check, and the
// like) end the process through the engine's fatal check; no template text or
// render data reaches them.
//
// Thread safety: a tree has no lock; one thread at a time builds and
// destroys it, and any number of threads may expand it at once. The global
// dictionary is shared and guarded by its own lock, held shared by the
// lookups; `SetGlobalValue` may run on any thread and also holds the
// expansion lock exclusively, so a value reference that `FindValueOrSection`
// returns for a global variable stays valid for the rest of the expansion
// that asked (outside an expansion, it must not be used while another thread
// sets that same global name).
#ifndef ORYX_TEMPLATE_ENGINE_DICTIONARY_H_
#define ORYX_TEMPLATE_ENGINE_DICTIONARY_H_

#include <atomic>
#include <cstdarg>
#include <string>

#include "oryxlib/template/engine/arena.h"
#include "oryxlib/template/engine/small_map.h"
#include "oryxlib/template/engine/template_modifiers.h"
#include "oryxlib/template/engine/template_string.h"

namespace oryx {
namespace tpl {

// The read-only lookup interface that template nodes use.
class TemplateDictionaryInterface {
 public:
  // An iterator over one list of sub-dictionaries. The list must not grow
  // while the iterator is in use.
  class Iterator {
   public:
    virtual ~Iterator() = default;
    virtual bool HasNext() const = 0;
    // The next dictionary; only after `HasNext` answered true.
    virtual const TemplateDictionaryInterface& Next() = 0;
  };

  virtual ~TemplateDictionaryInterface() = default;

  // The value of `variable`: an empty text when it has none anywhere.
  virtual TemplateString GetValue(const TemplateString& variable) const = 0;
  // True unless a section list for `name` exists along the chain or in the
  // template-global dictionary.
  virtual bool IsHiddenSection(const TemplateString& name) const = 0;
  // Appends the indented dump of this dictionary to `*out`.
  virtual void DumpToString(std::string* out, int indent) const = 0;
  // True unless an include list for `name` exists along the chain (the
  // template-global dictionary is not consulted).
  virtual bool IsHiddenTemplate(const TemplateString& name) const = 0;
  // The file name of include dictionary `dictnum` (0-based) of `name`; ""
  // when that dictionary has none. Only after `IsHiddenTemplate` answered
  // false, with `dictnum` below the list's length.
  virtual const char* GetIncludeTemplateName(const TemplateString& name, int dictnum) const = 0;
  // A new iterator (caller deletes) over the include list of `name`; only
  // after `IsHiddenTemplate` answered false.
  virtual Iterator* CreateTemplateIterator(const TemplateString& name) const = 0;
  // A new iterator (caller deletes) over the section list of `name`; only
  // after `IsHiddenSection` answered false.
  virtual Iterator* CreateSectionIterator(const TemplateString& name) const = 0;
  virtual bool IsUnhiddenSection(const TemplateString& name) const = 0;
  // 1 with `*value` = the stored value when `name` is a variable (chain,
  // template-global, global dictionary; even an empty value); else 2 with
  // `*sections` = a new iterator (caller deletes) when it is a section (chain,
  // template-global); else -1, writing neither output.
  virtual int FindValueOrSection(const TemplateString& name, const TemplateString** value,
                                 Iterator** sections) const = 0;

  // Writes `DumpToString` to the standard output and flushes it.
  void Dump(int indent) const;
};

class TemplateDictionary;
// The sub-dictionaries of one name, in the order they were added. Storage
// comes from the tree's arena.
using DictVector = std::vector<TemplateDictionary*, ArenaAllocator<TemplateDictionary*>>;

class TemplateDictionary : public TemplateDictionaryInterface {
 public:
  // Iterator over one DictVector (positions taken at creation).
  class Iterator : public TemplateDictionaryInterface::Iterator {
   public:
    explicit Iterator(const DictVector* dicts) : begin_(dicts->begin()), end_(dicts->end()) {}
    bool HasNext() const override { return begin_ != end_; }
    const TemplateDictionaryInterface& Next() override { return **(begin_++); }

   private:
    DictVector::const_iterator begin_;
    DictVector::const_iterator end_;
  };

  // A top-level dictionary named `name`. With a null arena it makes and owns
  // its own; otherwise it uses `arena` (not owned; it must outlive the tree).
  explicit TemplateDictionary(const TemplateString& name, UnsafeArena* arena = nullptr);
  // Deletes the arena when this dictionary made it; nothing else.
  ~TemplateDictionary() override;
  TemplateDictionary(const TemplateDictionary&) = delete;
  TemplateDictionary& operator=(const TemplateDictionary&) = delete;

  // Values. `SetValue` copies the text into the arena (an immutable
  // NUL-terminated text is kept by reference); a later set of the same name
  // replaces the earlier value.
  void SetValue(const TemplateString& variable, const TemplateString& value);
  // Stores the caller's text itself; it must outlive the tree.
  void SetValueWithoutCopy(const TemplateString& variable, const TemplateString& value);
  void SetIntValue(const TemplateString& variable, long value);
  // printf-style; any length (outputs above 1023 bytes pass through the heap).
  void SetFormattedValue(const TemplateString& variable, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  // Stores `modifier`'s output for `value` (empty argument, no per-expand data).
  void SetEscapedValue(const TemplateString& variable, const TemplateString& value,
                       const TemplateModifier& modifier);
  void SetEscapedFormattedValue(const TemplateString& variable, const TemplateModifier& modifier,
                                const char* format, ...) __attribute__((format(printf, 4, 5)));
  // On the tree's template-global dictionary (made on first use), from any
  // dictionary of the tree; visible from all of them.
  void SetTemplateGlobalValue(const TemplateString& variable, const TemplateString& value);
  void SetTemplateGlobalValueWithoutCopy(const TemplateString& variable, const TemplateString& value);
  // A variable of the process-wide global dictionary, visible to every
  // dictionary; true when set. Thread-safe: it waits until no expansion runs
  // and holds the next ones back until it is done. The value is copied into
  // the global dictionary's own arena and never freed (a replaced value stays
  // readable). Called during an expansion on the same thread (from a custom
  // modifier, say) it would wait for itself: it refuses instead, with an
  // error line on the standard error stream, and answers false.
  static bool SetGlobalValue(const TemplateString& variable, const TemplateString& value);

  // Sections. Appends a new dictionary ("<name>/<section>#<n>") to the list
  // of `section_name` and returns it (owned by the arena).
  TemplateDictionary* AddSectionDictionary(const TemplateString& section_name);
  // Makes the section expand once (with one "empty dictionary") when it has
  // no list yet; a section that has one is left unchanged.
  void ShowSection(const TemplateString& section_name);
  // Nothing when `value` is empty; else a new section dictionary holding it.
  void SetValueAndShowSection(const TemplateString& variable, const TemplateString& value,
                              const TemplateString& section_name);
  void ShowTemplateGlobalSection(const TemplateString& section_name);

  // Includes. Appends a new include dictionary (no parent: it does not see
  // this dictionary's variables) and returns it (owned by the arena).
  TemplateDictionary* AddIncludeDictionary(const TemplateString& include_name);
  // The template file an include dictionary stands for (copied).
  void SetFilename(const TemplateString& filename);

  // A deep copy of this top-level dictionary, named `name`, in `arena` (null:
  // its own). The caller deletes it; it outlives this dictionary. Null when
  // this dictionary is not top-level.
  TemplateDictionary* MakeCopy(const TemplateString& name, UnsafeArena* arena = nullptr);

  // Lookups (see TemplateDictionaryInterface).
  TemplateString GetValue(const TemplateString& variable) const override;
  bool IsHiddenSection(const TemplateString& name) const override;
  void DumpToString(std::string* out, int indent) const override;
  bool IsHiddenTemplate(const TemplateString& name) const override;
  const char* GetIncludeTemplateName(const TemplateString& name, int dictnum) const override;
  TemplateDictionaryInterface::Iterator* CreateTemplateIterator(const TemplateString& name) const override;
  TemplateDictionaryInterface::Iterator* CreateSectionIterator(const TemplateString& name) const override;
  bool IsUnhiddenSection(const TemplateString& name) const override;
  int FindValueOrSection(const TemplateString& name, const TemplateString** value,
                         TemplateDictionaryInterface::Iterator** sections) const override;

  const TemplateString& name() const { return name_; }
  UnsafeArena* arena() const { return arena_; }
  // Null until `SetFilename`.
  const char* filename() const { return filename_; }

  using VariableDict = SmallMap<TemplateString>;
  using SectionDict = SmallMap<DictVector*>;

 private:
  friend class TemplateDictionaryDumper;

  // A sub-dictionary placed in the arena.
  TemplateDictionary(const TemplateString& name, UnsafeArena* arena, TemplateDictionary* parent,
                     TemplateDictionary* owner);
  static TemplateDictionary* NewSubdict(const TemplateString& name, UnsafeArena* arena, TemplateDictionary* parent,
                                        TemplateDictionary* owner);
  // The recursive part of `MakeCopy`.
  TemplateDictionary* InternalMakeCopy(const TemplateString& name, UnsafeArena* arena, TemplateDictionary* parent,
                                       TemplateDictionary* owner);
  // Copies variables, template globals, sections, includes and the file name
  // of this dictionary into `target` (in `arena`, under `owner`).
  void CopyInto(TemplateDictionary* target, UnsafeArena* arena, TemplateDictionary* owner) const;

  TemplateString CopyText(const TemplateString& s);
  template <typename Map>
  Map* MakeMap();
  void StoreValue(const TemplateString& variable, const TemplateString& value);
  void SetupTemplateGlobals();
  void FormatAndStore(const TemplateString& variable, const TemplateModifier* modifier, const char* format,
                      va_list args);
  static DictVector* NewDictVector(UnsafeArena* arena, size_t reserve);

  UnsafeArena* arena_;
  bool owns_arena_;
  TemplateString name_;
  VariableDict* variable_dict_;
  SectionDict* section_dict_;
  SectionDict* include_dict_;
  TemplateDictionary* template_global_dict_;
  TemplateDictionary* template_global_dict_owner_;
  TemplateDictionary* parent_dict_;
  const char* filename_;
};

// "<dict>/<sub>#<n><suffix>".
std::string MakeSubdictName(const TemplateString& dict_name, const TemplateString& sub_name, size_t n,
                            const std::string& suffix);

// Runs `routine` once per process for `flag` (0 not run, 1 running, 2 done);
// concurrent callers wait in 1 ms steps until it is done.
void RunOnce(std::atomic<int>* flag, void (*routine)());

// The global dictionary's variables, copied under its lock as (id, value)
// pairs in the map's order (for the dump).
void CopyGlobalVariables(std::vector<std::pair<TemplateId, std::string>>* out);

}  // namespace tpl
}  // namespace oryx

#endif  // ORYX_TEMPLATE_ENGINE_DICTIONARY_H_
