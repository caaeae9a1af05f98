// The library's command table: types and their members, flags, levels,
// defaults, the two revisions, and the built core serving every number.
#include <dlfcn.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oryxlib/core/exports/library_tables.h"
#include "oryxlib/core/library_record.h"

namespace oryx {
namespace {

// Checks the command and type tables against expected values written out by hand, then checks the
// built core library against those tables. The first tests gather command numbers into sets with
// Range, Union and WithState and compare whole sets, so an extra number fails as surely as a lost
// one. The CoreTest fixture opens the library named by ORYX_LIB and gets its record through
// GetNewInf. Its tests look commands up by name and compare them with the slots of that record.
std::set<int32_t> Range(int32_t from, int32_t to) {
  std::set<int32_t> s;
  for (int32_t k = from; k <= to; ++k) s.insert(k);
  return s;
}
// A number that appears in two parts is kept once, so an accidental repeat in an expected list
// does not show up in a set comparison.
std::set<int32_t> Union(std::initializer_list<std::set<int32_t>> parts) {
  std::set<int32_t> s;
  for (const auto& p : parts) s.insert(p.begin(), p.end());
  return s;
}

// Numbers whose record carries all of `flags`.
std::set<int32_t> WithState(uint16_t flags) {
  std::set<int32_t> s;
  const CommandRecord* r = CommandRecords(TableRevision::kCurrent);
  for (int32_t k = 0; k < kLibraryCommandCount; ++k) {
    // Every bit of the mask has to be present; a record with just some of them is left out, and a
    // mask of 0 would select all numbers.
    if ((r[k].state & flags) == flags) s.insert(k);
  }
  return s;
}

TEST(CommandTableTest, TypesAndTheirMemberCounts) {
  // Both arrays are indexed by type number minus one: entry 0 is type 1, and entry 18 is type 19,
  // EmailReceiver, with its single member.
  const int32_t members[kLibraryTypeCount] = {48, 40, 23, 53, 70, 7, 7, 8, 17, 10, 34, 21, 12, 10, 15,
                                              13, 13, 42, 1,  17, 29, 15, 46, 14, 8,  0, 17, 10, 18, 17};
  const char* english[kLibraryTypeCount] = {
      "VHTTPServer",  "VHTTPRequest",      "VHTTPResponse", "VMap",         "VList",         "VSharedLock",
      "ObjectMappingCenter", "ADODBPool",  "ADODBConnection", "ADODBPages", "WebSocketServer", "GlobalCache",
      "Fulltext",     "FulltextDoc",       "OXValidate",    "StringFilter", "WebSocketClient", "EmailSender",
      "EmailReceiver", "GlobalLogObject",  "XMLDocument",   "ThreadPoolClass", "HTTPWebClient", "HTMLParser",
      "VCrypto",      "JavaVMObject",      "JavaObject",    "MemDLL",       "VRSA",          "VAtomic"};
  const TypeRecord* types = TypeRecords(TableRevision::kCurrent);
  for (int32_t t = 0; t < kLibraryTypeCount; ++t) {
    SCOPED_TRACE(english[t]);
    EXPECT_STREQ(types[t].english_name, english[t]);
    EXPECT_EQ(types[t].command_count, members[t]);
    // Types 19 and 26, EmailReceiver and JavaVMObject, are the two whose state also has the lowest
    // bit set. They are also the two with the fewest members, one and none.
    EXPECT_EQ(types[t].state, t + 1 == 19 || t + 1 == 26 ? 0x80000001u : 0x80000000u);
    for (int32_t i = 0; i < types[t].command_count; ++i) {
      const CommandRow& row = CommandRows()[types[t].commands[i]];
      // One command may be listed under two types, so its row can name this type in either field.
      // Command 392 is such a case: it is listed under type 19 although it is the sender's
      // constructor.
      EXPECT_TRUE(row.type == t + 1 || row.also_type == t + 1) << row.number;
      EXPECT_EQ(row.category, kCategoryMember) << row.number;
    }
  }
  EXPECT_STREQ(types[0].name, "\xCD\xF8\xD5\xBE\xB7\xFE\xCE\xF1\xC6\xF7");  // 网站服务器
  EXPECT_EQ(types[18].commands[0], 392);  // the receiver's only command is the sender's BaseCreate
}

TEST(CommandTableTest, GlobalCategories) {
  std::map<int16_t, int> counts;
  for (int32_t k = 0; k < kLibraryCommandCount; ++k) {
    // Type 0 marks a command that belongs to no object type. The unused number is skipped first
    // because it would otherwise be counted as a global command.
    if (k != kUnusedCommand && CommandRows()[k].type == 0) ++counts[CommandRows()[k].category];
  }
  EXPECT_EQ(counts[kCategoryServerUtility], 24);
  EXPECT_EQ(counts[kCategoryObjectFactory], 12);
  EXPECT_EQ(counts[kCategoryPath], 15);
  // Guards against a fourth category. It has to come after the three lookups, since indexing the
  // map with a missing category would insert it with a count of 0; such a lookup has then already
  // failed its own check.
  EXPECT_EQ(counts.size(), 3u);
}

TEST(CommandTableTest, StateFlags) {
  // A type has at most one command for each of the three roles, and the name checks below tie the
  // constructor and copy flags to BaseCreate and BaseClone.
  EXPECT_EQ(WithState(kStateConstructor).size(), 28u);
  EXPECT_EQ(WithState(kStateDestructor).size(), 28u);
  EXPECT_EQ(WithState(kStateCopy).size(), 28u);
  for (int32_t k : WithState(kStateConstructor)) EXPECT_STREQ(CommandRows()[k].english_name, "BaseCreate");
  for (int32_t k : WithState(kStateCopy)) EXPECT_STREQ(CommandRows()[k].english_name, "BaseClone");
  // Every other used number carries 0x8000.
  EXPECT_EQ(WithState(kStateCommand).size() + 3 * 28 + 1, static_cast<size_t>(kLibraryCommandCount));

  EXPECT_EQ(WithState(kStateRepeatLast),
            Union({Range(75, 90), Range(100, 103),
                   {119, 120, 128, 129, 180, 181, 184, 185, 188, 189, 206, 277, 278, 298, 353, 354, 543, 544, 587,
                    595, 597, 598, 632, 645}}));
  EXPECT_EQ(WithState(kStateArrayResult), (std::set<int32_t>{51, 244, 248, 263, 293, 309, 310, 311, 364, 378, 508}));
  EXPECT_EQ(WithState(kStateHidden), (std::set<int32_t>{18, 94, 116, 117, 143, 329, 344}));
  EXPECT_EQ(WithState(kStateSpecial), (std::set<int32_t>{576}));
}

TEST(CommandTableTest, LevelTwoCommands) {
  std::set<int32_t> level2;
  for (int32_t k = 0; k < kLibraryCommandCount; ++k) {
    if (CommandRecords(TableRevision::kCurrent)[k].level == 2) level2.insert(k);
  }
  EXPECT_EQ(level2, Union({Range(100, 103), Range(461, 463), Range(578, 583), Range(655, 657),
                           {113, 206, 207, 209, 264, 272, 456, 576, 649, 685}}));
  // The ranges give 4 + 3 + 6 + 3 = 16 numbers and the list gives 10. The size check catches a
  // repeated number in the expectation above, which the set comparison would hide.
  EXPECT_EQ(level2.size(), 26u);
}

// Only commands with a default value have argument records. The test walks all numbers, so a
// command missing from the expected map must have no argument records at all.
TEST(CommandTableTest, NonZeroDefaults) {
  struct Default {
    uint32_t type;
    intptr_t value;  // for a text: compared as text below
    const char* text;
  };
  const Default kTrue{kHostBool, 1, nullptr};
  // The key is the command number and the vector follows argument order, so 264 expects 256 for
  // its first argument and 60 for its second. Entries of 0 are listed where a false default has to
  // be present as such, as in the first two arguments of 422.
  const std::map<int32_t, std::vector<Default>> expected = {
      {226, {{kHostInt, 9002, nullptr}}},
      {229, {{kHostInt, 9002, nullptr}}},
      {264, {{kHostInt, 256, nullptr}, {kHostInt, 60, nullptr}}},
      {265, {{kHostInt, 6, nullptr}}},
      {271, {{kHostInt, 64, nullptr}}},
      {272, {{kHostText, 0, "127.0.0.1:11211"}}},
      {292, {{kHostText, 0, ", "}}},
      {369, {{kHostText, 0, "*"}}},
      {518, {kTrue, {kHostInt, 10, nullptr}}},
      {577, {{kHostInt, 1024, nullptr}, {kHostInt, 65537, nullptr}}},
      {679, {{kHostInt, 1, nullptr}}},
      {680, {{kHostInt, 1, nullptr}}},
      {155, {kTrue}}, {157, {kTrue}}, {253, {kTrue}}, {289, {kTrue}},
      {293, {kTrue, kTrue, kTrue, kTrue, kTrue}},
      {299, {kTrue}}, {496, {kTrue}}, {506, {kTrue}}, {507, {kTrue}}, {508, {kTrue}},
      {536, {kTrue}}, {537, {kTrue}}, {538, {kTrue}}, {539, {kTrue}}, {568, {kTrue}},
      {422, {{kHostBool, 0, nullptr}, {kHostBool, 0, nullptr}, kTrue, kTrue, kTrue, kTrue, kTrue}},
  };
  const CommandRecord* r = CommandRecords(TableRevision::kCurrent);
  for (int32_t k = 0; k < kLibraryCommandCount; ++k) {
    SCOPED_TRACE(k);
    auto it = expected.find(k);
    if (it == expected.end()) {
      EXPECT_EQ(r[k].argument_count, 0);
      continue;
    }
    // This has to stop the test on a mismatch, because the loop below indexes the argument records
    // by the expected count and would otherwise run past a shorter array.
    ASSERT_EQ(r[k].argument_count, static_cast<int32_t>(it->second.size()));
    for (size_t i = 0; i < it->second.size(); ++i) {
      const ArgumentRecord& a = r[k].arguments[i];
      EXPECT_EQ(a.type, it->second[i].type);
      // Masked so that an argument may carry other flags beside the default one.
      EXPECT_EQ(a.flags & kArgHasDefault, kArgHasDefault);
      if (a.type == kHostText) {
        // For a text argument the integer field holds the address of the string, so it is turned
        // back into a pointer and compared by content. For other types the field is the value
        // itself.
        EXPECT_STREQ(reinterpret_cast<const char*>(a.default_value), it->second[i].text);
      } else {
        EXPECT_EQ(a.default_value, it->second[i].value);
      }
    }
  }
}

TEST(CommandTableTest, NamesAndServingCommands) {
  const std::map<int32_t, std::string> served = {
      {0, "oryx_httpserverStart"},           {6, "oryx_httprequestGetUploadFilePath"},
      {94, "oryx_tplRenderTemplate"},        {115, "oryx_httpserverhs12"},
      {130, "oryx_maptoString"},             {144, "oryx_sharedlockConstract"},
      {196, "oryx_adoconnQueryToPages"},     {236, "oryx_WSSendTo"},
      {237, "oryx_WSSendToChannel"},         {240, "oryx_WSSendDataTo"},
      {264, "oryx_globalhelperCreateCaptha"}, {277, "oryx_CacheGetMulti"},
      {299, "oryx_globalpathGetFileName"},   {333, "oryx_fulltextDocAddBooleanField"},
      {352, "oryx_httprequestGetUploadFileData"}, {657, "oryx_httpserverGetPointAddr"},
      {543, "oryx_mapCreateByDatas"},        {619, "oryx_globalhelperPackSite"},
      {620, "oryx_globalhelperUnPackSite"},  {621, "oryx_httpserverInitFromWebPack"},
      {622, "oryx_httpserverReadFile"},      {623, "oryx_httpserverReadStringFile"},
  };
  // The expected names are std::string, so this compares characters and not the addresses of two
  // literals.
  for (const auto& [k, name] : served) EXPECT_EQ(CommandRows()[k].command, name) << k;
  // Numbers no engine command serves share the failure command.
  for (int32_t k : Union({{kUnusedCommand, 393, 464, 685}, Range(624, 624)})) {
    EXPECT_STREQ(CommandRows()[k].command, kUnavailableCommand) << k;
  }
  for (int32_t k = 0; k < kLibraryCommandCount; ++k) {
    // Covers the shared failure command as well, which therefore needs the same prefix as the real
    // ones.
    EXPECT_EQ(std::strncmp(CommandRows()[k].command, "oryx_", 5), 0) << k;
  }
  const CommandRecord* r = CommandRecords(TableRevision::kCurrent);
  EXPECT_STREQ(r[109].name, "\xB6\xA9\xD4\xC4\xB3\xF5\xCA\xBC\xBB\xAF\xBA\xAF\xCA\xFD");  // 订阅初始化函数
  EXPECT_STREQ(r[109].english_name, "SubscribeInitFunc");
  EXPECT_STREQ(r[0].name, "Start");  // no Chinese name: the English one serves
  EXPECT_EQ(r[657].category, kCategoryMember);
  EXPECT_EQ(r[110].category, kCategoryServerUtility);
}

// The earlier table ends at 637, so 638 is the first number without a row. In it the twelve RSA
// commands are global ones at 573 to 584, while the current table gives VRSA members of its own.
TEST(CommandTableTest, TheEarlierRevision) {
  EXPECT_EQ(CommandCountOf(TableRevision::kEarlier), 638);
  EXPECT_EQ(CommandRowOf(TableRevision::kEarlier, 638), nullptr);
  const char* rsa[] = {"RSACreateContext", "RSAReleaseContext", "RSAGenerateKey",   "RSASetParam",
                       "RSAGetParam",      "RSAPublicEncrypt",  "RSAPublicDecrypt", "RSAPrivateEncrypt",
                       "RSAPrivateDecrypt", "RSASign",          "RSAVerify",        "RSALoadByKey"};
  for (int32_t i = 0; i < 12; ++i) {
    // The row is used without a null check; this relies on the highest number asked for, 573 + 11
    // = 584, being below the count of 638.
    const CommandRow* row = CommandRowOf(TableRevision::kEarlier, 573 + i);
    EXPECT_STREQ(row->english_name, rsa[i]);
    EXPECT_EQ(row->type, 0);
    EXPECT_EQ(row->category, kCategoryServerUtility);
  }
  // Compares addresses: where a number means the same in both revisions, the earlier one must
  // point at the current row and not at a copy that could drift from it.
  EXPECT_EQ(CommandRowOf(TableRevision::kEarlier, 100), &CommandRows()[100]);
  EXPECT_EQ(TypeRecords(TableRevision::kEarlier)[28].command_count, 0);  // VRSA's members came later
  // The current table gives this type 48 members; without 649 and 657 that leaves 46.
  EXPECT_EQ(TypeRecords(TableRevision::kEarlier)[0].command_count, 46);  // 649 and 657 came later
}

// The built core library.
class CoreTest : public ::testing::Test {
 protected:
  static void* Core() {
    // The static keeps one handle for the whole process, and also keeps a failed open, which stays
    // null for later tests. RTLD_NOW makes an unresolved symbol fail here and not at the first
    // call, and RTLD_LOCAL means symbols are found only by asking this handle.
    static void* handle = dlopen(std::getenv("ORYX_LIB"), RTLD_NOW | RTLD_LOCAL);
    return handle;
  }
  static const LibraryRecord* Record() {
    auto info = reinterpret_cast<CoreInfoFn>(dlsym(Core(), "GetNewInf"));
    // Null when the library does not export GetNewInf, which is why the tests assert on the result
    // before they read from it.
    return info ? info() : nullptr;
  }
};

// Families the core does not carry yet (README, "Not built yet"): their
// numbers answer through the core's stub until they land (none now: the
// WebSocket server was the last). Remove a family when it is built.
const std::vector<const char*> kFamiliesNotBuiltYet = {};

bool NotBuiltYet(const std::string& command) {
  for (const char* family : kFamiliesNotBuiltYet) {
    // A prefix match: a family such as "oryx_WS" would cover every command that starts with it. A
    // command shorter than the family does not match, and with an empty list the function returns
    // false for all.
    if (command.compare(0, std::strlen(family), family) == 0) return true;
  }
  return false;
}

TEST_F(CoreTest, EveryCommandTheTableNamesResolvesInTheBuiltCore) {
  ASSERT_NE(Core(), nullptr) << dlerror();
  // Missing names are collected and reported together, so one run shows the full list. The set
  // names a command once even if several numbers share it.
  std::set<std::string> missing;
  for (int32_t k = 0; k < kLibraryCommandCount; ++k) {
    const std::string command = CommandRows()[k].command;
    if (dlsym(Core(), command.c_str()) == nullptr && !NotBuiltYet(command)) missing.insert(command);
  }
  std::string names;
  for (const std::string& n : missing) names += " " + n;
  EXPECT_TRUE(missing.empty()) << missing.size() << " commands do not resolve:" << names;
}

TEST_F(CoreTest, SlotKOfTheCoresRecordIsCommandK) {
  const LibraryRecord* r = Record();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->format, kLibraryRecordFormat);
  EXPECT_STREQ(r->identifier, "AA50CDD5A14C4C5DB81BAE05DE4DDE6D");
  // The first four bytes of the display name are left unchecked. The literal is split before the
  // version because a hex escape takes in all hex digits that follow, so the 1 would otherwise
  // become part of \xFE.
  EXPECT_EQ(std::string(r->display_name).substr(4), "\xBB\xA5\xC1\xAA\xCD\xF8\xB7\xFE\xCE\xF1\xC6\xF7\xCC\xD7\xBC\xFE" "1.7.42.2");
  EXPECT_EQ(r->command_count, kLibraryCommandCount);
  EXPECT_EQ(r->type_count, kLibraryTypeCount);
  EXPECT_EQ(reinterpret_cast<void*>(r->notify), dlsym(Core(), "oryx_ProcessNotifyLib"));
  std::set<CommandFn> commands;
  for (int32_t k = 0; k < kLibraryCommandCount; ++k) {
    auto named = reinterpret_cast<CommandFn>(dlsym(Core(), CommandRows()[k].command));
    // A name that does not resolve is passed over here, since the test above already reports it.
    if (std::strcmp(CommandRows()[k].command, kUnavailableCommand) != 0 && named != nullptr) {
      EXPECT_EQ(r->functions[k], named) << k;
      commands.insert(named);
    }
  }
  // Needs a second pass because the set of real commands is complete only after the first. A slot
  // for an unavailable number must hold a function that serves none of the named commands,
  // wherever in the table those stand.
  for (int32_t k = 0; k < kLibraryCommandCount; ++k) {
    if (std::strcmp(CommandRows()[k].command, kUnavailableCommand) == 0) {
      EXPECT_EQ(commands.count(r->functions[k]), 0u) << k;
    }
  }
}

TEST_F(CoreTest, AnUnavailableNumberLeavesTheResultAndNamesItselfOnce) {
  const LibraryRecord* r = Record();
  ASSERT_NE(r, nullptr);
  HostArg result;
  // A recognisable pattern in every byte, padding included, so that the comparison at the end
  // notices a write anywhere in the record.
  std::memset(&result, 0x5A, sizeof result);
  HostArg args[2] = {};
  testing::internal::CaptureStderr();
  r->functions[393](&result, 2, args);
  // The repeated call must add nothing to stderr. The unused number, 642, still gets a line of its
  // own, so the reporting is once per number and not once per process.
  r->functions[393](&result, 2, args);
  r->functions[kUnusedCommand](&result, 0, nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "oryx: library command 393 (oryx_commandUnavailable) is not available in this core\n"
            "oryx: library command 642 (oryx_commandUnavailable) is not available in this core\n");
  HostArg untouched;
  std::memset(&untouched, 0x5A, sizeof untouched);
  EXPECT_EQ(std::memcmp(&result, &untouched, sizeof result), 0);
}

TEST_F(CoreTest, BothNotifyNamesAnswerAlike) {
  auto current = reinterpret_cast<ProcessNotifyFn>(dlsym(Core(), "oryx_ProcessNotifyLib"));
  auto earlier = reinterpret_cast<ProcessNotifyFn>(dlsym(Core(), "ProcessNotifyLib"));
  ASSERT_NE(current, nullptr);
  ASSERT_NE(earlier, nullptr);
  // The two names must be separate functions and not one address exported twice; the loop then
  // checks that they return the same answer for three messages.
  EXPECT_NE(reinterpret_cast<void*>(current), reinterpret_cast<void*>(earlier));
  for (int32_t message : {6, 2, 99}) EXPECT_EQ(earlier(message, 0, 0), current(message, 0, 0)) << message;
}

}  // namespace
}  // namespace oryx
