// Template dictionaries: lookups along the chain, template globals, the
// global dictionary, sections and includes, formatted values, copies.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "oryxlib/template/engine/dictionary.h"
#include "oryxlib/template/engine/small_map.h"
#include "oryxlib/template/engine/template_modifiers.h"

namespace oryx {
namespace tpl {
namespace {

std::string Value(const TemplateDictionaryInterface& d, const char* name) { return d.GetValue(name).ToString(); }

// Lists the dictionary names of a section in iteration order. The section must be visible, since
// asking for an iterator on a hidden one ends the process. The downcast relies on the iterator
// yielding TemplateDictionary objects, which holds for iterators made by one.
std::vector<std::string> SectionNames(const TemplateDictionary& d, const char* section) {
  std::vector<std::string> names;
  std::unique_ptr<TemplateDictionaryInterface::Iterator> it(d.CreateSectionIterator(section));
  while (it->HasNext()) names.push_back(static_cast<const TemplateDictionary&>(it->Next()).name().ToString());
  return names;
}

TEST(TemplateDictionary, ChainLookups) {
  TemplateDictionary top("page");
  top.SetValue("v", "first");
  top.SetValue("v", "second");
  EXPECT_EQ(Value(top, "v"), "second");

  TemplateDictionary* own = top.AddSectionDictionary("row");
  TemplateDictionary* sibling = top.AddSectionDictionary("row");
  // Setting the value on one row shadows the parent's value for that row alone. The sibling still
  // finds "second" through the parent.
  own->SetValue("v", "own");
  EXPECT_EQ(Value(*own, "v"), "own");
  EXPECT_EQ(Value(*sibling, "v"), "second");
  // Deeper chains continue through every parent.
  TemplateDictionary* inner = sibling->AddSectionDictionary("cell");
  EXPECT_EQ(Value(*inner, "v"), "second");
  EXPECT_FALSE(inner->IsHiddenSection("row"));  // the parent's list is seen

  // An include dictionary has no parent: the including variables are gone,
  // template globals are not.
  TemplateDictionary* inc = own->AddIncludeDictionary("part");
  // The dictionary that adds the include has its own "v", yet the include reads an empty text.
  EXPECT_EQ(Value(*inc, "v"), "");
  top.SetTemplateGlobalValue("tg", "global to the tree");
  EXPECT_EQ(Value(*inc, "tg"), "global to the tree");
  // Template globals belong to the whole tree, so one set from an include is visible upwards and
  // in unrelated branches too.
  inc->SetTemplateGlobalValue("tg2", "set from below");
  EXPECT_EQ(Value(top, "tg2"), "set from below");
  EXPECT_EQ(Value(*inner, "tg2"), "set from below");
}

TEST(TemplateDictionary, BuiltInGlobalsUntilShadowed) {
  TemplateDictionary top("page");
  TemplateDictionary* section = top.AddSectionDictionary("s");
  TemplateDictionary* inc = top.AddIncludeDictionary("i");
  for (const TemplateDictionary* d : {&top, section, inc}) {
    EXPECT_EQ(Value(*d, "BI_SPACE"), " ");
    EXPECT_EQ(Value(*d, "BI_NEWLINE"), "\n");
  }
  // An ordinary value hides the built-in one only for dictionaries whose parent chain reaches it,
  // so the section sees the change and the include does not.
  top.SetValue("BI_SPACE", "&nbsp;");
  EXPECT_EQ(Value(*section, "BI_SPACE"), "&nbsp;");
  EXPECT_EQ(Value(*inc, "BI_SPACE"), " ");  // not in the include's chain
  // The include finds this value before the built-in one, so template globals are consulted ahead
  // of the global dictionary.
  top.SetTemplateGlobalValue("BI_NEWLINE", "<br>");
  EXPECT_EQ(Value(*inc, "BI_NEWLINE"), "<br>");
}

// The lookup must return 1 and leave the iterator null, because a value was found and not a
// section. The child exits with 3 when a comparison fails, so the expected code 0 shows that all
// of them held.
TEST(TemplateDictionary, GlobalValuesReachEveryDictionary) {
  // In a child process: a global value would show in other tests' dumps.
  EXPECT_EXIT(
      {
        TemplateDictionary::SetGlobalValue("site", "oryx");
        TemplateDictionary top("page");
        TemplateDictionary* inc = top.AddIncludeDictionary("i");
        const TemplateString* value = nullptr;
        TemplateDictionaryInterface::Iterator* it = nullptr;
        bool ok = Value(*inc, "site") == "oryx" && inc->FindValueOrSection("site", &value, &it) == 1 &&
                  value->ToString() == "oryx" && it == nullptr;
        TemplateDictionary::SetGlobalValue("site", "again");
        ok = ok && Value(top, "site") == "again";
        std::exit(ok ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(TemplateDictionary, NameSetNowhere) {
  TemplateDictionary top("page");
  EXPECT_EQ(top.GetValue("missing").size(), 0u);
  const TemplateString* value = nullptr;
  TemplateDictionaryInterface::Iterator* it = nullptr;
  // The result -1 means neither a value nor a section was found, and both output pointers keep the
  // null they started with.
  EXPECT_EQ(top.FindValueOrSection("missing", &value, &it), -1);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(it, nullptr);
  EXPECT_TRUE(top.IsHiddenSection("missing"));
  EXPECT_FALSE(top.IsUnhiddenSection("missing"));
  EXPECT_TRUE(top.IsHiddenTemplate("missing"));
}

TEST(TemplateDictionary, SectionDictionariesInOrder) {
  TemplateDictionary top("page");
  // The stored numbers start at 0 while the generated names start at #1, so "page/row#1" holds i =
  // 0.
  for (int i = 0; i < 3; ++i) top.AddSectionDictionary("row")->SetIntValue("i", i);
  EXPECT_EQ(SectionNames(top, "row"), (std::vector<std::string>{"page/row#1", "page/row#2", "page/row#3"}));
  std::unique_ptr<TemplateDictionaryInterface::Iterator> it(top.CreateSectionIterator("row"));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(it->HasNext());
    EXPECT_EQ(Value(it->Next(), "i"), std::to_string(i));
  }
  EXPECT_FALSE(it->HasNext());
}

TEST(TemplateDictionary, ShowSectionAndSetValueAndShowSection) {
  TemplateDictionary top("page");
  top.AddSectionDictionary("added");
  // Showing a section that already has a dictionary adds nothing. A section without one gets a
  // single empty dictionary, and showing it again does not add a second.
  top.ShowSection("added");
  EXPECT_EQ(SectionNames(top, "added"), (std::vector<std::string>{"page/added#1"}));
  top.ShowSection("shown");
  top.ShowSection("shown");
  EXPECT_EQ(SectionNames(top, "shown"), (std::vector<std::string>{"empty dictionary"}));

  // An empty value leaves the section hidden. A non-empty one makes it visible with exactly one
  // dictionary, in which the value can be read.
  top.SetValueAndShowSection("v", "", "empty");
  EXPECT_TRUE(top.IsHiddenSection("empty"));
  top.SetValueAndShowSection("v", "x", "full");
  ASSERT_FALSE(top.IsHiddenSection("full"));
  std::unique_ptr<TemplateDictionaryInterface::Iterator> it(top.CreateSectionIterator("full"));
  EXPECT_EQ(Value(it->Next(), "v"), "x");
  EXPECT_FALSE(it->HasNext());

  top.ShowTemplateGlobalSection("tgs");
  TemplateDictionary* inc = top.AddIncludeDictionary("i");
  EXPECT_FALSE(inc->IsHiddenSection("tgs"));  // found through the tree's owner
}

TEST(TemplateDictionary, FindValueOrSectionOrder) {
  TemplateDictionary top("page");
  top.AddSectionDictionary("both");
  TemplateDictionary* child = top.AddSectionDictionary("x");
  child->SetValue("both", "");  // a variable, even empty, wins over a section
  const TemplateString* value = nullptr;
  TemplateDictionaryInterface::Iterator* it = nullptr;
  EXPECT_EQ(child->FindValueOrSection("both", &value, &it), 1);
  EXPECT_EQ(value->size(), 0u);
  EXPECT_EQ(it, nullptr);

  top.ShowTemplateGlobalSection("tg_only");
  // The first lookup left this pointing at the variable. It is cleared so that the null check
  // below shows that a section result does not touch it.
  value = nullptr;
  // The result 2 means a section was found, and the iterator handed back belongs to the caller,
  // hence the delete at the end.
  EXPECT_EQ(child->FindValueOrSection("tg_only", &value, &it), 2);
  ASSERT_NE(it, nullptr);
  EXPECT_TRUE(it->HasNext());
  EXPECT_EQ(value, nullptr);
  delete it;
}

TEST(TemplateDictionary, IncludesAndFileNames) {
  TemplateDictionary top("page");
  TemplateDictionary* a = top.AddIncludeDictionary("inc");
  top.AddIncludeDictionary("inc");
  a->SetFilename("a.tpl");
  EXPECT_FALSE(top.IsHiddenTemplate("inc"));
  // The index counts from zero in the order of adding, so index 0 is the dictionary named
  // "page/inc#1". A dictionary without a file name gives an empty string and not a null pointer.
  EXPECT_STREQ(top.GetIncludeTemplateName("inc", 0), "a.tpl");
  EXPECT_STREQ(top.GetIncludeTemplateName("inc", 1), "");
  EXPECT_EQ(a->name().ToString(), "page/inc#1");
  // A section dictionary sees its parent's includes.
  EXPECT_FALSE(top.AddSectionDictionary("s")->IsHiddenTemplate("inc"));
  // Template-global includes do not exist; its sections do not make includes.
  top.ShowTemplateGlobalSection("inc2");
  EXPECT_TRUE(top.IsHiddenTemplate("inc2"));
}

TEST(TemplateDictionary, ManyKeysMoveToTreeMap) {
  TemplateDictionary top("page");
  // Forty names are enough to push the storage from its small inline form to a tree. Reading them
  // all back, and then replacing k4, shows that entries survive the move and can still be
  // overwritten.
  for (int i = 0; i < 40; ++i) top.SetValue("k" + std::to_string(i), "v" + std::to_string(i));
  for (int i = 0; i < 40; ++i) EXPECT_EQ(Value(top, ("k" + std::to_string(i)).c_str()), "v" + std::to_string(i));
  top.SetValue("k4", "replaced after the move");
  EXPECT_EQ(Value(top, "k4"), "replaced after the move");
  // The same is done with section names, each of which has to lead to its own dictionary
  // afterwards.
  for (int i = 0; i < 12; ++i) top.AddSectionDictionary("s" + std::to_string(i))->SetIntValue("n", i);
  for (int i = 0; i < 12; ++i) {
    std::unique_ptr<TemplateDictionaryInterface::Iterator> it(top.CreateSectionIterator("s" + std::to_string(i)));
    EXPECT_EQ(Value(it->Next(), "n"), std::to_string(i));
  }
}

TEST(SmallMap, InlineThenTree) {
  // The map works on the arena through a pointer, so the arena is declared first and is destroyed
  // after the map.
  UnsafeArena arena(1024);
  SmallMap<int> map(&arena);
  bool inserted = false;
  // The keys are 3, 5, 7 and 9 with the values 1 to 4. Four entries still fit in the inline form.
  for (int i = 1; i <= 4; ++i) {
    map.Insert(static_cast<TemplateId>(i * 2 + 1), i, &inserted);
    EXPECT_TRUE(inserted);
  }
  EXPECT_FALSE(map.using_full_map());
  // Insert returns a pointer to the stored value. Key 3 already holds 1, so the 99 is dropped and
  // the flag is set to false.
  EXPECT_EQ(*map.Insert(3, 99, &inserted), 1);  // a present key is left alone
  EXPECT_FALSE(inserted);
  // The fifth distinct key forces the move to the tree. The flag argument may be left out.
  map.Insert(101, 5);
  EXPECT_TRUE(map.using_full_map());
  EXPECT_EQ(map.size(), 5u);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(*map.Find(static_cast<TemplateId>(i * 2 + 1)), i);
  EXPECT_EQ(*map.Find(101), 5);
  EXPECT_EQ(map.Find(7777), nullptr);
  std::vector<TemplateId> order;
  // Keys are visited in ascending order. They were also inserted in that order, so this does not
  // tell the two apart.
  map.ForEach([&order](TemplateId id, int) { order.push_back(id); });
  EXPECT_EQ(order, (std::vector<TemplateId>{3, 5, 7, 9, 101}));
}

TEST(TemplateDictionary, FormattedAndEscapedValues) {
  TemplateDictionary top("page");
  top.SetIntValue("neg", -42);
  EXPECT_EQ(Value(top, "neg"), "-42");
  top.SetFormattedValue("f", "%s-%05d", "id", 7);
  EXPECT_EQ(Value(top, "f"), "id-00007");
  // The lengths lie on both sides of 1024. With its terminating NUL, a text of 1023 characters
  // takes exactly 1024 bytes and one of 1024 takes 1025. The larger sizes go well beyond that, and
  // zero covers an empty result.
  struct Case {
    size_t length;
  } cases[] = {{0}, {1023}, {1024}, {1025}, {5000}, {70000}};
  for (const Case& c : cases) {
    const std::string text(c.length, 'x');
    top.SetFormattedValue("long", "%s", text.c_str());
    EXPECT_EQ(Value(top, "long"), text) << c.length;
    // Escaping is applied to the finished text, not just to the argument, so the angle brackets in
    // the format string are escaped as well.
    top.SetEscapedFormattedValue("esc", html_escape, "<%s>", text.c_str());
    EXPECT_EQ(Value(top, "esc"), "&lt;" + text + "&gt;") << c.length;
  }
  top.SetEscapedValue("e", "a<b&\"c'", html_escape);
  EXPECT_EQ(Value(top, "e"), "a&lt;b&amp;&quot;c&#39;");
  // Values set before stay intact after all the scratch blocks.
  EXPECT_EQ(Value(top, "f"), "id-00007");
  EXPECT_EQ(Value(top, "neg"), "-42");
}

TEST(TemplateDictionary, StoredTextsAreCopiesUnlessAskedOtherwise) {
  TemplateDictionary top("page");
  std::string text = "before";
  top.SetValue("copied", text);
  // The dictionary keeps a reference to the string's bytes, so they must stay valid and in place
  // while it is used. Changing one character in place, without reallocation, shows up in the
  // borrowed value but not in the copied one.
  top.SetValueWithoutCopy("borrowed", text);
  text[0] = 'B';
  EXPECT_EQ(Value(top, "copied"), "before");
  EXPECT_EQ(Value(top, "borrowed"), "Before");
  // An immutable NUL-terminated text is kept by reference.
  static StaticTemplateString sts = {"static text", 11, 0};
  // The comparison below is between pointers, not contents, which proves that no copy was made.
  // The text has static storage, so it outlives the dictionary.
  top.SetValue("static", TemplateString(sts));
  EXPECT_EQ(top.GetValue("static").data(), sts.ptr);
}

TEST(TemplateDictionary, CopyOfTopLevelDictionary) {
  auto source = std::make_unique<TemplateDictionary>("page");
  source->SetValue("title", "Hi");
  source->SetTemplateGlobalValue("tg", "g");
  TemplateDictionary* row = source->AddSectionDictionary("row");
  row->SetValue("n", "1");
  TemplateDictionary* inc = source->AddIncludeDictionary("inc");
  inc->SetFilename("part.tpl");
  inc->SetValue("x", "y");
  // Only a top-level dictionary can be copied. For a section dictionary the result is null, so
  // callers have to check it.
  EXPECT_EQ(row->MakeCopy("nope"), nullptr);

  std::unique_ptr<TemplateDictionary> copy(source->MakeCopy("copy"));
  std::string before;
  // The dump is taken now because the source is destroyed on the next line. Later checks would
  // read freed memory if the copy shared anything with it.
  source->DumpToString(&before, 0);
  source.reset();  // the copy outlives its source

  EXPECT_EQ(copy->name().ToString(), "copy");
  EXPECT_EQ(Value(*copy, "title"), "Hi");
  EXPECT_EQ(Value(*copy, "tg"), "g");
  // Nested dictionaries keep the names they had in the source, so they still begin with "page/"
  // although the copy has a new name.
  EXPECT_EQ(SectionNames(*copy, "row"), (std::vector<std::string>{"page/row#1"}));
  std::unique_ptr<TemplateDictionaryInterface::Iterator> rows(copy->CreateSectionIterator("row"));
  const TemplateDictionaryInterface& copied_row = rows->Next();
  EXPECT_EQ(Value(copied_row, "n"), "1");
  EXPECT_EQ(Value(copied_row, "title"), "Hi");  // parent is the copy
  EXPECT_STREQ(copy->GetIncludeTemplateName("inc", 0), "part.tpl");
  std::unique_ptr<TemplateDictionaryInterface::Iterator> incs(copy->CreateTemplateIterator("inc"));
  const TemplateDictionaryInterface& copied_inc = incs->Next();
  EXPECT_EQ(Value(copied_inc, "x"), "y");
  // The copied include still has no parent, so it does not see the title, just as in the source.
  EXPECT_EQ(Value(copied_inc, "title"), "");
  std::string after;
  copy->DumpToString(&after, 0);
  // The texts are compared from the template dictionary block on, which leaves out the global
  // block. Only the top name differs: "'page' {" does not match "'page/row#1' {", and its
  // replacement is also 8 characters long, so offsets found before or after the replacement agree.
  EXPECT_EQ(after.substr(after.find("template dictionary")),
            before.replace(before.find("'page' {"), 8, "'copy' {").substr(before.find("template dictionary")));
}

TEST(TemplateDictionary, CallerArenaIsNotOwned) {
  UnsafeArena arena(4096);
  {
    // With an arena passed in, the dictionary allocates from it but does not free it. The arena
    // must therefore outlive the dictionary, which the inner block ensures.
    TemplateDictionary top("page", &arena);
    top.SetValue("v", "x");
    EXPECT_EQ(top.arena(), &arena);
  }
  EXPECT_FALSE(arena.is_empty());  // still alive, still holding the tree
}

TEST(TemplateDictionary, TenThousandSectionDictionariesFreedWithTheTree) {
  // Run under the sanitizer build: the leak checker reports anything left.
  for (int round = 0; round < 2; ++round) {
    TemplateDictionary top("page");
    for (int i = 0; i < 10000; ++i) {
      TemplateDictionary* d = top.AddSectionDictionary(i % 2 ? "odd" : "even");
      d->SetIntValue("i", i);
      // Each value is padded to 500 characters, so a round stores about 5 MB in these texts alone
      // and has to grow far beyond a single block.
      d->SetFormattedValue("f", "%0500d", i);
      d->AddSectionDictionary("inner")->SetValue("x", "y");
    }
    std::unique_ptr<TemplateDictionaryInterface::Iterator> it(top.CreateSectionIterator("odd"));
    int count = 0;
    while (it->HasNext()) {
      it->Next();
      ++count;
    }
    // Of the numbers 0 to 9999, half are odd, so this section must hold 5000 dictionaries.
    EXPECT_EQ(count, 5000);
  }
}

// Iterators and include names may be requested only after the matching hidden check has returned
// false. For an absent name these calls do not return an empty result but end the process with
// exit code 1.
TEST(TemplateDictionary, ListOperationsWithoutTheirCheckStopTheProcess) {
  TemplateDictionary top("page");
  EXPECT_EXIT(top.CreateSectionIterator("none"), ::testing::ExitedWithCode(1),
              "Check failed: Call IsHiddenSection before GetDictionaries");
  EXPECT_EXIT(top.CreateTemplateIterator("none"), ::testing::ExitedWithCode(1),
              "Check failed: Call IsHiddenTemplate before CreateTemplateIterator");
  EXPECT_EXIT(top.GetIncludeTemplateName("none", 0), ::testing::ExitedWithCode(1),
              "Check failed: Call IsHiddenTemplate before GetIncludeTemplateName");
}

// The routine is passed without arguments, so its count is kept in a global. It is atomic because
// the routine runs on whichever thread gets there first.
std::atomic<int> g_routine_runs{0};
void CountRun() { g_routine_runs.fetch_add(1); }

TEST(RunOnce, ConcurrentCallersRunTheRoutineOnce) {
  std::atomic<int> flag{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&flag] { RunOnce(&flag, &CountRun); });
  // All threads must be joined before the count and the flag are read, and before the flag they
  // refer to goes out of scope.
  for (auto& t : threads) t.join();
  EXPECT_EQ(g_routine_runs.load(), 1);
  // The flag starts at 0 and is 2 once the routine has finished.
  EXPECT_EQ(flag.load(), 2);
  // The value 7 is neither the starting 0 nor the final 2, so RunOnce stops the process. This
  // happens in a child process, so the flag and the counter here are not affected.
  std::atomic<int> broken{7};
  EXPECT_EXIT(RunOnce(&broken, &CountRun), ::testing::ExitedWithCode(1), "Check failed: 1 == prev");
}

}  // namespace
}  // namespace tpl
}  // namespace oryx
