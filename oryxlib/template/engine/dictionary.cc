/*
 * Stores the values, sections and includes that a template is filled with, as a tree of
 * dictionaries whose nodes, maps and copied text live in one arena. Setters turn a name into its
 * id, put the entry in a map made on first use and register the name for dumps. Lookups walk from
 * a dictionary up its parents, then try the template globals held by the tree's owner and, for
 * values, the process-wide global dictionary. That global dictionary is set up once by the first
 * constructor or global call and is guarded by its own mutex, while the trees themselves take no
 * lock. Global values change only while no template expansion runs, so pointers handed out by
 * lookups hold until the expansion ends.
 */
#include "oryxlib/template/engine/dictionary.h"

#include <time.h>

#include <cstdio>
#include <cstring>

#include "oryxlib/template/engine/check.h"
#include "oryxlib/template/engine/engine_mutex.h"
#include "oryxlib/template/engine/port_format.h"

namespace oryx {
namespace tpl {

namespace {

// Block size of the arena a root dictionary makes for itself when the caller passes none.
constexpr uint32_t kOwnArenaBlockSize = 32768;
// Size of the first formatting attempt, made directly in the arena; longer results move to the
// heap.
constexpr uint32_t kScratchSize = 1024;
// A formatted value that still does not fit in this many bytes is refused
// (stored empty): only a broken format keeps asking for more.
constexpr size_t kMaxFormattedSize = size_t{1} << 30;

// The process-wide global dictionary, its arena and the shared empty value:
// made once by SetupGlobalDictionary, never freed.
UnsafeArena* g_global_arena = nullptr;
TemplateDictionary::VariableDict* g_global_dict = nullptr;
TemplateString* g_empty_value = nullptr;
// State for RunOnce: 0 before setup, 1 while one thread runs it, 2 when it is done.
std::atomic<int> g_global_setup_flag{0};
// Guards the entries of g_global_dict. SetGlobalValue takes it after the template expansion lock;
// code that needs both must keep that order.
EngineMutex g_global_dict_mutex(EngineMutex::kProcessLifetime);

// Registers a stored name so that the dump can print it. A name that already
// carries an id is taken as registered.
void RegisterName(const TemplateString& name, TemplateId id) {
  if (name.stored_id() != 0) return;
  // The name as passed carries no id, so a temporary with the same text and the computed id is
  // registered in its place.
  TemplateString(name.data(), name.size(), name.is_immutable(), id).Register();
}

// Touches the global dictionary without its mutex. That works because RunOnce lets no other thread
// past SetupGlobals until this has returned.
void SetupGlobalDictionary() {
  g_global_arena = new UnsafeArena(1024);
  void* where = g_global_arena->AllocAligned(sizeof(TemplateDictionary::VariableDict), 8);
  g_global_dict = new (where) TemplateDictionary::VariableDict(g_global_arena);
  const TemplateString space("BI_SPACE");
  const TemplateString newline("BI_NEWLINE");
  g_global_dict->Insert(space.GlobalId(), TemplateString(" ", 1));
  RegisterName(space, space.GlobalId());
  g_global_dict->Insert(newline.GlobalId(), TemplateString("\n", 1));
  RegisterName(newline, newline.GlobalId());
  g_empty_value = new TemplateString("", 0);
}

void SetupGlobals() { RunOnce(&g_global_setup_flag, &SetupGlobalDictionary); }

}  // namespace

// Returns only after the routine has completed, whichever thread ran it. The routine must not call
// RunOnce on the same flag: it would find 1 and wait for itself forever.
void RunOnce(std::atomic<int>* flag, void (*routine)()) {
  for (;;) {
    int prev = 0;
    if (flag->compare_exchange_strong(prev, 1)) {
      routine();
      flag->store(2);
      return;
    }
    // A failed exchange has written the flag's current value into prev, so prev is now 1 or 2;
    // anything else means the flag was corrupted.
    if (prev == 2) return;
    if (prev != 1) CheckFailed("1 == prev");
    // Another thread is still running the routine: sleep for 1,000,000 ns, which is 1 ms, and look
    // again.
    struct timespec ms = {0, 1000000};
    nanosleep(&ms, nullptr);
  }
}

// Appends to the vector without clearing it. The values are copied into strings under the lock, so
// the result does not depend on later changes to the globals.
void CopyGlobalVariables(std::vector<std::pair<TemplateId, std::string>>* out) {
  SetupGlobals();
  EngineReaderMutexLock lock(&g_global_dict_mutex);
  g_global_dict->ForEach([out](TemplateId id, const TemplateString& value) {
    out->emplace_back(id, std::string(value.data(), value.size()));
  });
}

// Builds the path-like name of a child: dictionary "page", section "ROW", n = 2 and an empty
// suffix give "page/ROW#2".
std::string MakeSubdictName(const TemplateString& dict_name, const TemplateString& sub_name, size_t n,
                            const std::string& suffix) {
  char number[64];
  port_snprintf(number, sizeof(number), "%zu", n);
  std::string name(dict_name.data(), dict_name.size());
  name.append("/").append(sub_name.data(), sub_name.size()).append("#").append(number).append(suffix);
  return name;
}

void TemplateDictionaryInterface::Dump(int indent) const {
  // The whole dump is built first and written with one call, so the output is not produced piece
  // by piece.
  std::string out;
  DumpToString(&out, indent);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

// ---- construction ----

TemplateDictionary::TemplateDictionary(const TemplateString& name, UnsafeArena* arena)
    : arena_(arena != nullptr ? arena : new UnsafeArena(kOwnArenaBlockSize)),
      owns_arena_(arena == nullptr),
      name_(""),
      variable_dict_(nullptr),
      section_dict_(nullptr),
      include_dict_(nullptr),
      template_global_dict_(nullptr),
      template_global_dict_owner_(this),
      parent_dict_(nullptr),
      filename_(nullptr) {
  // CopyText allocates from arena_, so the name can be set only after the initializer list has
  // chosen the arena.
  name_ = CopyText(name);
  SetupGlobals();
}

// Constructor for the nodes below a root. They share the root's arena and do not own it. The
// parent may be null, as it is for include dictionaries, but the owner may not: lookups
// dereference it without a check.
TemplateDictionary::TemplateDictionary(const TemplateString& name, UnsafeArena* arena, TemplateDictionary* parent,
                                       TemplateDictionary* owner)
    : arena_(arena),
      owns_arena_(false),
      name_(""),
      variable_dict_(nullptr),
      section_dict_(nullptr),
      include_dict_(nullptr),
      template_global_dict_(nullptr),
      template_global_dict_owner_(owner),
      parent_dict_(parent),
      filename_(nullptr) {
  if (template_global_dict_owner_ == nullptr) CheckFailed("template_global_dict_owner_ != NULL");
  name_ = CopyText(name);
  SetupGlobals();
}

TemplateDictionary::~TemplateDictionary() {
  // Deleting the arena releases the children, maps, lists and copied text together; no destructor
  // is run for them. With a caller's arena nothing is freed here, and the memory lasts as long as
  // that arena.
  if (owns_arena_) delete arena_;
}

// The node is built in arena memory, so it must not be passed to delete.
TemplateDictionary* TemplateDictionary::NewSubdict(const TemplateString& name, UnsafeArena* arena,
                                                   TemplateDictionary* parent, TemplateDictionary* owner) {
  void* where = arena->AllocAligned(sizeof(TemplateDictionary), 8);
  return new (where) TemplateDictionary(name, arena, parent, owner);
}

DictVector* TemplateDictionary::NewDictVector(UnsafeArena* arena, size_t reserve) {
  void* where = arena->AllocAligned(sizeof(DictVector), 8);
  // The list's elements come from the arena as well, through the allocator, so growing the list
  // does not touch the heap.
  DictVector* dicts = new (where) DictVector(ArenaAllocator<TemplateDictionary*>(arena));
  if (reserve > 0) dicts->reserve(reserve);
  return dicts;
}

// The map object is placed in the arena and is given the same arena for its own storage.
template <typename Map>
Map* TemplateDictionary::MakeMap() {
  void* where = arena_->AllocAligned(sizeof(Map), 8);
  return new (where) Map(arena_);
}

TemplateString TemplateDictionary::CopyText(const TemplateString& s) {
  // An immutable string that is already NUL-terminated is shared instead of copied. The immutable
  // test must come first, because the second test reads the byte just past the string's size.
  if (s.is_immutable() && s.data()[s.size()] == '\0') return s;
  char* copy = static_cast<char*>(arena_->Alloc(static_cast<uint32_t>(s.size() + 1)));
  if (s.size() > 0) std::memcpy(copy, s.data(), s.size());
  // The terminator is not counted in the size. SetFilename relies on it when it keeps only the
  // data pointer.
  copy[s.size()] = '\0';
  return TemplateString(copy, s.size());
}

// ---- values ----

void TemplateDictionary::StoreValue(const TemplateString& variable, const TemplateString& value) {
  if (variable_dict_ == nullptr) variable_dict_ = MakeMap<VariableDict>();
  const TemplateId id = variable.GlobalId();
  bool inserted = false;
  // Insert hands back the existing entry when the id is already present, so the line below
  // replaces the value and the last setter wins. The replaced text stays in the arena until the
  // arena goes.
  TemplateString* entry = variable_dict_->Insert(id, value, &inserted);
  if (!inserted) *entry = value;
  RegisterName(variable, id);
}

void TemplateDictionary::SetValue(const TemplateString& variable, const TemplateString& value) {
  StoreValue(variable, CopyText(value));
}

// The dictionary keeps pointing at the caller's text, which must stay alive and unchanged for as
// long as the dictionary is used.
void TemplateDictionary::SetValueWithoutCopy(const TemplateString& variable, const TemplateString& value) {
  StoreValue(variable, value);
}

void TemplateDictionary::SetIntValue(const TemplateString& variable, long value) {
  char buffer[64];
  const int length = port_snprintf(buffer, sizeof(buffer), "%ld", value);
  if (variable_dict_ == nullptr) variable_dict_ = MakeMap<VariableDict>();
  // The digits sit in a stack buffer, so they are copied into the arena before being stored. A
  // formatting failure gives an empty value.
  StoreValue(variable, CopyText(TemplateString(buffer, length < 0 ? 0 : length)));
}

// Formats into arena scratch first and falls back to growing heap buffers, then stores the text
// either as it is or run through the modifier. The caller keeps args and ends it.
void TemplateDictionary::FormatAndStore(const TemplateString& variable, const TemplateModifier* modifier,
                                        const char* format, va_list args) {
  char* scratch = static_cast<char*>(arena_->Alloc(kScratchSize));
  va_list attempt;
  // Formatting consumes a va_list, so each attempt works on a fresh copy and args stays usable for
  // the next one.
  va_copy(attempt, args);
  int length = port_vsnprintf(scratch, kScratchSize, format, attempt);
  va_end(attempt);
  char* heap = nullptr;
  // A negative length means the scratch attempt gave no usable result. For a text of 3000
  // characters the first heap buffer of 1024 bytes fails but reports 3000, so the next has 3001
  // bytes and fits.
  if (length < 0) {
    size_t size = kScratchSize;
    while (size <= kMaxFormattedSize) {
      heap = new char[size];
      va_copy(attempt, args);
      const int result = std::vsnprintf(heap, size, format, attempt);
      va_end(attempt);
      if (result >= 0 && static_cast<size_t>(result) < size) {
        length = result;
        break;
      }
      delete[] heap;
      heap = nullptr;
      // A negative result gives no needed size, so the buffer doubles; otherwise one byte is added
      // for the terminator. Both cases grow the size, so the loop ends at a fit or beyond
      // kMaxFormattedSize.
      size = result < 0 ? size * 2 : static_cast<size_t>(result) + 1;
    }
    if (heap == nullptr) length = 0;  // a format that never fits: an empty value
  }
  const char* text = heap != nullptr ? heap : scratch;
  if (modifier != nullptr) {
    std::string escaped;
    escaped.reserve(length + length / 8 + 16);
    StringEmitter emitter(&escaped);
    modifier->Modify(text, length, nullptr, &emitter, "");
    // The escaped text is complete at this point, so both buffers can go. The scratch has to be
    // given back before SetValue allocates, since only the latest allocation can be resized.
    arena_->ResizeLast(scratch, 0);
    delete[] heap;
    SetValue(variable, escaped);
    return;
  }
  if (variable_dict_ == nullptr) variable_dict_ = MakeMap<VariableDict>();
  // Short results stay where they were formatted, without a second copy. One byte more than the
  // length is kept for the terminator, so "abc" needs 4 bytes. A format that never fitted also
  // comes this way, with length 0.
  if (heap == nullptr && length >= 0 && scratch != nullptr) {
    arena_->ResizeLast(scratch, length + 1);  // only trims when the scratch is still the latest
    StoreValue(variable, TemplateString(scratch, length));
    return;
  }
  // The text is on the heap here. Giving up the scratch first lets its room be reused for the
  // copy, and the heap buffer must live until CopyText has read it.
  arena_->ResizeLast(scratch, 0);
  StoreValue(variable, CopyText(TemplateString(heap != nullptr ? heap : "", length)));
  delete[] heap;
}

void TemplateDictionary::SetFormattedValue(const TemplateString& variable, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatAndStore(variable, nullptr, format, args);
  va_end(args);
}

void TemplateDictionary::SetEscapedValue(const TemplateString& variable, const TemplateString& value,
                                         const TemplateModifier& modifier) {
  std::string escaped;
  // Leaves room for an eighth of growth plus 16 bytes, so 800 bytes reserve 916. This is a hint to
  // save reallocations, not a limit.
  escaped.reserve(value.size() + value.size() / 8 + 16);
  StringEmitter emitter(&escaped);
  modifier.Modify(value.data(), value.size(), nullptr, &emitter, "");
  SetValue(variable, escaped);
}

// The result of the formatting as a whole is escaped, including the literal text of the format,
// not the single arguments.
void TemplateDictionary::SetEscapedFormattedValue(const TemplateString& variable, const TemplateModifier& modifier,
                                                  const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatAndStore(variable, &modifier, format, args);
  va_end(args);
}

// Makes the template globals on first use. They hang on the owner shared by the whole tree, so a
// value set through any node is seen from all of them, also from include dictionaries, which have
// no parent.
void TemplateDictionary::SetupTemplateGlobals() {
  if (template_global_dict_owner_ == nullptr) CheckFailed("template_global_dict_owner_ != NULL");
  TemplateDictionary* owner = template_global_dict_owner_;
  if (owner->template_global_dict_ == nullptr) {
    owner->template_global_dict_ = NewSubdict("Template Globals", owner->arena_, owner, owner);
  }
}

void TemplateDictionary::SetTemplateGlobalValue(const TemplateString& variable, const TemplateString& value) {
  SetupTemplateGlobals();
  template_global_dict_owner_->template_global_dict_->SetValue(variable, value);
}

void TemplateDictionary::SetTemplateGlobalValueWithoutCopy(const TemplateString& variable,
                                                           const TemplateString& value) {
  SetupTemplateGlobals();
  template_global_dict_owner_->template_global_dict_->SetValueWithoutCopy(variable, value);
}

// Returns false and changes nothing when this thread is itself inside an expansion. From other
// threads it waits until the running expansions have ended.
bool TemplateDictionary::SetGlobalValue(const TemplateString& variable, const TemplateString& value) {
  SetupGlobals();
  EngineMutex& expansion = TemplateExpansionLock();
  if (expansion.HeldSharedByThisThread()) {
    // Waiting for the expansions to end would wait for this thread's own.
    const std::string line = "ERROR: Cannot set global value " + variable.ToString() +
                             " during a template expansion on the same thread\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return false;
  }
  // No expansion runs while a global value changes: the values they read
  // (also through `FindValueOrSection`, after the global lock is released)
  // stay put until they end.
  EngineWriterMutexLock expansion_lock(&expansion);
  EngineWriterMutexLock lock(&g_global_dict_mutex);
  // Never freed, also when replaced: a reader may still hold the old text.
  // The copies live in the global dictionary's arena, which the process keeps.
  char* copy = static_cast<char*>(g_global_arena->Alloc(static_cast<uint32_t>(value.size() + 1)));
  if (value.size() > 0) std::memcpy(copy, value.data(), value.size());
  copy[value.size()] = '\0';
  const TemplateId id = variable.GlobalId();
  bool inserted = false;
  TemplateString* entry = g_global_dict->Insert(id, TemplateString(copy, value.size()), &inserted);
  if (!inserted) *entry = TemplateString(copy, value.size());
  RegisterName(variable, id);
  return true;
}

// ---- sections and includes ----

TemplateDictionary* TemplateDictionary::AddSectionDictionary(const TemplateString& section_name) {
  // Each call adds one more dictionary to the section's list, in contrast to ShowSection, which
  // adds at most one.
  if (section_dict_ == nullptr) section_dict_ = MakeMap<SectionDict>();
  const TemplateId id = section_name.GlobalId();
  DictVector** slot = section_dict_->Find(id);
  DictVector* dicts;
  if (slot == nullptr) {
    dicts = NewDictVector(arena_, 8);
    section_dict_->Insert(id, dicts);
    RegisterName(section_name, id);
  } else {
    dicts = *slot;
  }
  if (dicts == nullptr) CheckFailed("dicts != NULL");
  // Numbers start at 1 and count what is already in the list. After a ShowSection the list holds
  // one entry, so the first dictionary added here is named with #2.
  const std::string name = MakeSubdictName(name_, section_name, dicts->size() + 1, "");
  TemplateDictionary* dict = NewSubdict(name, arena_, this, template_global_dict_owner_);
  dicts->push_back(dict);
  return dict;
}

void TemplateDictionary::ShowSection(const TemplateString& section_name) {
  if (section_dict_ == nullptr) section_dict_ = MakeMap<SectionDict>();
  const TemplateId id = section_name.GlobalId();
  // A section that already has a dictionary is left as it is, so repeated calls do not make it
  // appear more often.
  if (section_dict_->Find(id) != nullptr) return;
  TemplateDictionary* dict = NewSubdict("empty dictionary", arena_, this, template_global_dict_owner_);
  DictVector* dicts = NewDictVector(arena_, 0);
  dicts->push_back(dict);
  section_dict_->Insert(id, dicts);
  RegisterName(section_name, id);
}

void TemplateDictionary::SetValueAndShowSection(const TemplateString& variable, const TemplateString& value,
                                                const TemplateString& section_name) {
  // An empty value adds no section dictionary at all. Otherwise the value is set in the new child,
  // not in this dictionary.
  if (value.size() == 0) return;
  AddSectionDictionary(section_name)->SetValue(variable, value);
}

void TemplateDictionary::ShowTemplateGlobalSection(const TemplateString& section_name) {
  SetupTemplateGlobals();
  template_global_dict_owner_->template_global_dict_->ShowSection(section_name);
}

TemplateDictionary* TemplateDictionary::AddIncludeDictionary(const TemplateString& include_name) {
  if (include_dict_ == nullptr) include_dict_ = MakeMap<SectionDict>();
  const TemplateId id = include_name.GlobalId();
  DictVector** slot = include_dict_->Find(id);
  DictVector* dicts;
  if (slot == nullptr) {
    dicts = NewDictVector(arena_, 0);
    include_dict_->Insert(id, dicts);
    RegisterName(include_name, id);
  } else {
    dicts = *slot;
  }
  if (dicts == nullptr) CheckFailed("dicts != NULL");
  const std::string name = MakeSubdictName(name_, include_name, dicts->size() + 1, "");
  // The null parent cuts the lookup chain: an included template does not see the values of the
  // dictionary that includes it, but it still reaches the template globals through the shared
  // owner.
  TemplateDictionary* dict = NewSubdict(name, arena_, nullptr, template_global_dict_owner_);
  dicts->push_back(dict);
  return dict;
}

void TemplateDictionary::SetFilename(const TemplateString& filename) { filename_ = CopyText(filename).data(); }

// ---- copy ----

TemplateDictionary* TemplateDictionary::MakeCopy(const TemplateString& name, UnsafeArena* arena) {
  // Only a dictionary that is its own owner, the root of a tree, can be copied; for others the
  // result is null. The copy is made with new and belongs to the caller.
  if (template_global_dict_owner_ != this) return nullptr;
  TemplateDictionary* copy = new TemplateDictionary(name, arena);
  CopyInto(copy, copy->arena_, copy);
  return copy;
}

// Copies one node and, through CopyInto, everything below it. The arena must be the parent's, so
// that no part of the new tree can outlive or lose another.
TemplateDictionary* TemplateDictionary::InternalMakeCopy(const TemplateString& name, UnsafeArena* arena,
                                                         TemplateDictionary* parent, TemplateDictionary* owner) {
  if (arena == nullptr) CheckFailed("arena");
  if (!(parent ? arena == parent->arena_ : true)) CheckFailed("parent_dict ? arena == parent_dict->arena_ : true");
  TemplateDictionary* target = NewSubdict(name, arena, parent, owner);
  CopyInto(target, arena, owner);
  return target;
}

// Fills an empty target with this node's content. CopyInto and InternalMakeCopy call each other
// until the tree is done, and all new nodes get the owner passed in, so none refers back to the
// source tree's owner.
void TemplateDictionary::CopyInto(TemplateDictionary* target, UnsafeArena* arena, TemplateDictionary* owner) const {
  if (variable_dict_ != nullptr) {
    target->variable_dict_ = target->MakeMap<VariableDict>();
    variable_dict_->ForEach([target](TemplateId id, const TemplateString& value) {
      // Names are not registered again, since their ids were registered when the source was
      // filled.
      target->variable_dict_->Insert(id, target->CopyText(value));
    });
  }
  if (template_global_dict_ != nullptr) {
    target->template_global_dict_ =
        template_global_dict_->InternalMakeCopy(template_global_dict_->name_, arena, target, owner);
  }
  auto copy_lists = [&](SectionDict* source, SectionDict** dest, bool with_parent) {
    if (source == nullptr) return;
    *dest = target->MakeMap<SectionDict>();
    source->ForEach([&](TemplateId id, DictVector* dicts) {
      DictVector* copies = NewDictVector(arena, 0);
      for (TemplateDictionary* d : *dicts) {
        copies->push_back(d->InternalMakeCopy(d->name_, arena, with_parent ? target : nullptr, owner));
      }
      (*dest)->Insert(id, copies);
    });
  };
  // Section copies get the target as parent and include copies get none, which repeats the links
  // made by the two Add methods.
  copy_lists(section_dict_, &target->section_dict_, true);
  copy_lists(include_dict_, &target->include_dict_, false);
  target->filename_ = target->CopyText(TemplateString(filename_)).data();
}

// ---- lookups ----

TemplateString TemplateDictionary::GetValue(const TemplateString& variable) const {
  const TemplateId id = variable.GlobalId();
  // The nearest dictionary wins, so a section's own value hides one of the same name further up.
  for (const TemplateDictionary* d = this; d != nullptr; d = d->parent_dict_) {
    if (d->variable_dict_ != nullptr) {
      const TemplateString* value = d->variable_dict_->Find(id);
      if (value != nullptr) return *value;
    }
  }
  const TemplateDictionary* globals = template_global_dict_owner_->template_global_dict_;
  if (globals != nullptr && globals->variable_dict_ != nullptr) {
    const TemplateString* value = globals->variable_dict_->Find(id);
    if (value != nullptr) return *value;
  }
  // Only this last step needs the lock. The returned copy stays usable after its release, because
  // global text is not freed even when replaced.
  EngineReaderMutexLock lock(&g_global_dict_mutex);
  const TemplateString* value = g_global_dict->Find(id);
  if (value != nullptr) return *value;
  return *g_empty_value;
}

namespace {

// Treats a map that was not yet made like a missing name: both give null.
const DictVector* FindList(const TemplateDictionary::SectionDict* map, TemplateId id) {
  if (map == nullptr) return nullptr;
  DictVector* const* found = map->Find(id);
  return found != nullptr ? *found : nullptr;
}

}  // namespace

// A section is visible when this dictionary, one of its parents or the template globals has a list
// for it. The process-wide globals hold values only and are not asked.
bool TemplateDictionary::IsHiddenSection(const TemplateString& name) const {
  const TemplateId id = name.GlobalId();
  for (const TemplateDictionary* d = this; d != nullptr; d = d->parent_dict_) {
    if (FindList(d->section_dict_, id) != nullptr) return false;
  }
  const TemplateDictionary* globals = template_global_dict_owner_->template_global_dict_;
  return globals == nullptr || FindList(globals->section_dict_, id) == nullptr;
}

bool TemplateDictionary::IsUnhiddenSection(const TemplateString& name) const { return !IsHiddenSection(name); }

// Unlike for sections, the template globals are not consulted for includes.
bool TemplateDictionary::IsHiddenTemplate(const TemplateString& name) const {
  const TemplateId id = name.GlobalId();
  for (const TemplateDictionary* d = this; d != nullptr; d = d->parent_dict_) {
    if (FindList(d->include_dict_, id) != nullptr) return false;
  }
  return true;
}

// The name must be known to be visible, and dictnum is a zero-based index into the nearest list;
// breaking either rule ends the process. An include without a file name gives an empty string.
const char* TemplateDictionary::GetIncludeTemplateName(const TemplateString& name, int dictnum) const {
  const TemplateId id = name.GlobalId();
  for (const TemplateDictionary* d = this; d != nullptr; d = d->parent_dict_) {
    const DictVector* dicts = FindList(d->include_dict_, id);
    if (dicts != nullptr) {
      ORYX_TPL_CHECK(dictnum >= 0 && static_cast<size_t>(dictnum) < dicts->size());
      const char* file = (*dicts)[dictnum]->filename_;
      return file != nullptr ? file : "";
    }
  }
  CheckFailed("Call IsHiddenTemplate before GetIncludeTemplateName");
}

// The iterator is made with new and handed to the caller. It covers the nearest list only; lists
// of the same name further up are not joined to it.
TemplateDictionaryInterface::Iterator* TemplateDictionary::CreateTemplateIterator(const TemplateString& name) const {
  const TemplateId id = name.GlobalId();
  for (const TemplateDictionary* d = this; d != nullptr; d = d->parent_dict_) {
    const DictVector* dicts = FindList(d->include_dict_, id);
    if (dicts != nullptr) return new Iterator(dicts);
  }
  CheckFailed("Call IsHiddenTemplate before CreateTemplateIterator");
}

TemplateDictionaryInterface::Iterator* TemplateDictionary::CreateSectionIterator(const TemplateString& name) const {
  const TemplateId id = name.GlobalId();
  for (const TemplateDictionary* d = this; d != nullptr; d = d->parent_dict_) {
    const DictVector* dicts = FindList(d->section_dict_, id);
    if (dicts != nullptr) return new Iterator(dicts);
  }
  const TemplateDictionary* globals = template_global_dict_owner_->template_global_dict_;
  if (globals != nullptr) {
    const DictVector* dicts = FindList(globals->section_dict_, id);
    if (dicts != nullptr) return new Iterator(dicts);
  }
  CheckFailed("Call IsHiddenSection before GetDictionaries");
}

// Returns 1 with value set, 2 with a new iterator in sections, or -1 with neither touched. All
// value sources are tried before any section, so even a process-wide value named X hides a section
// X in this very dictionary.
int TemplateDictionary::FindValueOrSection(const TemplateString& name, const TemplateString** value,
                                           TemplateDictionaryInterface::Iterator** sections) const {
  const TemplateId id = name.GlobalId();
  for (const TemplateDictionary* d = this; d != nullptr; d = d->parent_dict_) {
    if (d->variable_dict_ != nullptr) {
      const TemplateString* found = d->variable_dict_->Find(id);
      if (found != nullptr) {
        *value = found;
        return 1;
      }
    }
  }
  const TemplateDictionary* globals = template_global_dict_owner_->template_global_dict_;
  if (globals != nullptr && globals->variable_dict_ != nullptr) {
    const TemplateString* found = globals->variable_dict_->Find(id);
    if (found != nullptr) {
      *value = found;
      return 1;
    }
  }
  {
    // The pointer found here is used after the lock is released, which holds only while the
    // caller's expansion keeps SetGlobalValue out.
    EngineReaderMutexLock lock(&g_global_dict_mutex);
    const TemplateString* found = g_global_dict->Find(id);
    if (found != nullptr) {
      *value = found;
      return 1;
    }
  }
  for (const TemplateDictionary* d = this; d != nullptr; d = d->parent_dict_) {
    const DictVector* dicts = FindList(d->section_dict_, id);
    if (dicts != nullptr) {
      *sections = new Iterator(dicts);
      return 2;
    }
  }
  if (globals != nullptr) {
    const DictVector* dicts = FindList(globals->section_dict_, id);
    if (dicts != nullptr) {
      *sections = new Iterator(dicts);
      return 2;
    }
  }
  return -1;
}

}  // namespace tpl
}  // namespace oryx
