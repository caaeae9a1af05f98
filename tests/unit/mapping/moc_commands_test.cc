// The oryx_moc* family and the record conversions, with packed C++ structs
// laid out as module records (fields one after another, pointers whole),
// called the way a module calls them; the runtime ledger ends where it
// started.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "oryxlib/core/command.h"
#include "oryxlib/core/list_map.h"
#include "oryxlib/core/exports/list_commands.h"
#include "oryxlib/core/exports/map_commands.h"
#include "oryxlib/data/exports/ado_commands.h"
#include "oryxlib/data/mapping/object_mapping.h"
#include "runtime/host_args.h"
#include "runtime/host_heap.h"
#include "runtime/host_records.h"
#include "tests/unit/mapping/gbk.h"
#include "tests/unit/mapping/mapping_fixture.h"

namespace oryx::test {
namespace {

#pragma pack(push, 1)
// Packed to 12 bytes with 8-byte pointers; natural alignment would pad it to 16.
struct Address {
  char* city;
  int32_t zip;
};
// The fields follow the order of the person model, without gaps: 68 bytes with 8-byte pointers,
// where natural alignment would give 72. Packing puts big at offset 4, so the checks read fields
// as +p->field, which makes a copy, because a reference must not bind to a misaligned packed
// field.
struct Person {
  int32_t id;
  int64_t big;
  double score;
  float ratio;
  int32_t active;
  char* name;
  double born;
  void* photo;
  char* wide;
  Address* home;
};
struct Node {  // a model that contains itself
  int32_t id;
  Node* next;
};
#pragma pack(pop)

// The word that marks an argument as a person record. The layout is registered under it, and with
// the array flag added it stands for an array of such records.
constexpr uint32_t kPersonWord = rt::RecordTypeWord(1);
constexpr uint32_t kNodeWord = rt::RecordTypeWord(2);

// Each line is a field and its type, then optionally its column, then an alias or the [ID] mark.
// The line order sets the offsets in the record, so it must match Person. The last field refers to
// another model by name.
const char kPersonModel[] =
    "id: 整数型 << person_id << [ID]\nbig: 长整数型\nscore: 双精度小数型\nratio: 小数型\nactive: 逻辑型\n"
    "name: 文本型 << person_name << nick\nborn: 日期时间型\nphoto: 字节集\nwide: 宽文本型\nhome: address\n";
const char kAddressModel[] = "city: 文本型 << city_name\nzip: 整数型\n";

// Loads three models and describes the same records to the runtime, so that both sides agree on
// where each field lies. Tests free what they allocate, and TearDown compares the number of live
// blocks with the count taken at the start.
class MocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Connects the library to the runtime before a command is called or a record is built.
    oryx_ProcessNotifyLib(1, reinterpret_cast<intptr_t>(&rt::RuntimeNotify), 0);
    // Counted before the test builds its records, so that whatever is left at the end shows as a
    // difference.
    live_before_ = rt::LiveBlocks();
    dir_.WriteAll({{"person.conf", kPersonModel}, {"address.conf", kAddressModel}, {"node.conf", "id: int << [ID]\nnext: node\n"}});
    ASSERT_TRUE(center_.Load(dir_.path(), ""));
    // If a size differed, fields would be read at wrong offsets, so the test stops here and does
    // not go on with bad pointers.
    ASSERT_EQ(center_.FindModel("person")->record_size, sizeof(Person));
    ASSERT_EQ(center_.FindModel("address")->record_size, sizeof(Address));
    // One slot for each field, in order. The kinds tell the runtime which slots own a text, bytes
    // or a nested record that must be freed with the record; plain values need just their size.
    address_.slots = {{rt::RecordSlot::kText, sizeof(void*)}, {rt::RecordSlot::kValue, 4}};
    person_.slots = {{rt::RecordSlot::kValue, 4},  {rt::RecordSlot::kValue, 8},          {rt::RecordSlot::kValue, 8},
                     {rt::RecordSlot::kValue, 4},  {rt::RecordSlot::kValue, 4},          {rt::RecordSlot::kText, 8},
                     {rt::RecordSlot::kValue, 8},  {rt::RecordSlot::kBytes, 8},          {rt::RecordSlot::kText, 8},
                     {rt::RecordSlot::kRecord, 8, &address_}};
    // The runtime is given the address of this member, so the entry has to be taken out before the
    // fixture goes.
    rt::RegisterRecordLayout(kPersonWord, &person_);
    center_cell_.set(&center_);
  }
  void TearDown() override {
    // Runs even when SetUp or the test stopped at a failed assertion.
    rt::UnregisterRecordLayout(kPersonWord);
    EXPECT_EQ(rt::LiveBlocks(), live_before_) << "runtime blocks leaked";
  }

  // The copy lives in runtime memory, as a record's text must if freeing the record is to free it
  // too.
  static char* Text(const std::string& s) { return HostDupText(s.c_str()); }

  // A person with every field set (runtime memory the test frees).
  Person* NewPerson() {
    auto* p = static_cast<Person*>(rt::Alloc(sizeof(Person)));
    // Runtime memory is treated as raw: every field starts as zero or null.
    std::memset(p, 0, sizeof *p);
    p->id = 7;
    // 2 to the 40th does not fit in 32 bits, so a conversion that narrowed the field would show.
    p->big = 1LL << 40;
    p->score = 2.5;
    p->ratio = 0.25f;
    p->active = 1;
    p->name = Text(G("张三"));
    p->born = 45356.25;
    // The length is passed because the first byte is zero; taken as a C string the data would be
    // empty.
    p->photo = MakeHostBytes("\x00\x01\xFF", 3);
    p->wide = Text("wide");
    p->home = static_cast<Address*>(rt::Alloc(sizeof(Address)));
    p->home->city = Text(G("北京"));
    p->home->zip = 100000;
    return p;
  }
  // Follows the layout, so the texts, the bytes and the nested address go with the person.
  void FreePerson(Person* p) { rt::FreeRecord(person_, p); }

  // Puts the mapping centre in front of the arguments and copies the others as they are. The list
  // passed in is not changed, so a test can use it again for a second call.
  HostArg Moc(CommandFn fn, rt::Args& rest) {
    rt::Args a;
    a.Object(center_cell_, kHostObjMappingCenter);
    for (int32_t i = 0; i < rest.count(); ++i) a.Raw(rest.data()[i]);
    return rt::Call(fn, a);
  }
  static std::string Json(rt::Cell& cell, uint32_t type) {
    rt::Args a;
    a.Object(cell, type);
    HostArg r = rt::Call(type == kHostObjMap ? oryx_mapToJSON : oryx_listToJSON, a);
    std::string s = rt::TakeText(r);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  // Fills an empty cell with a new map or list through the module commands. Drop is its
  // counterpart.
  static void Make(rt::Cell& cell, uint32_t type) {
    rt::Args a;
    a.Object(cell, type);
    rt::Call(type == kHostObjMap ? oryx_mapCreate : oryx_listCreate, a);
  }
  static void Drop(rt::Cell& cell, uint32_t type) {
    rt::Args a;
    a.Object(cell, type);
    rt::Call(type == kHostObjMap ? oryx_mapRelease : oryx_listRelease, a);
  }

  MappingDir dir_;
  ObjectMappingCenter center_;
  rt::Cell center_cell_;
  // person_ holds a pointer to address_, so both live as long as the fixture.
  rt::RecordLayout address_, person_;
  size_t live_before_ = 0;
};

// Takes one record to a map and back, then repeats it with plain field names, and last fills a
// record that already has values from a map with few keys.
TEST_F(MocTest, EveryFieldTypeRoundTripsAndNestedRecordsFlatten) {
  Person* p = NewPerson();
  rt::Cell map;
  Make(map, kHostObjMap);
  rt::Args to_map;
  to_map.Text("person").RecordAt(p, kPersonWord).Object(map, kHostObjMap);
  ASSERT_TRUE(Moc(oryx_mocCustomToMap, to_map).value.i32);
  auto* m = static_cast<VMap*>(map.object());
  // Nine of the ten fields give an entry of their own, and home gives the two of its address.
  EXPECT_EQ(m->Count(), 11) << "ten fields, the nested record's two, the reference itself none";
  EXPECT_EQ(m->Find("person_id")->GetInt(), 7) << "nicknames: the columns";
  EXPECT_EQ(m->Find("person_name")->ToString(), G("张三"));
  EXPECT_EQ(m->Find("city_name")->ToString(), G("北京")) << "flattened";
  // zip has no column in its model, so the field name serves as the key.
  EXPECT_EQ(m->Find("zip")->GetInt(), 100000);
  // The tags show that values keep their own types in the map and are not turned into plain
  // integers or texts.
  EXPECT_EQ(m->Find("big")->tag(), VSTORETYPE_LONG);
  EXPECT_EQ(m->Find("born")->tag(), VSTORETYPE_DATE);
  EXPECT_EQ(m->Find("photo")->GetBinarySize(), 3);
  EXPECT_EQ(m->Find("active")->tag(), VSTORETYPE_BOOL);

  auto* back = static_cast<Person*>(rt::Alloc(sizeof(Person)));
  // The command looks at the reference slot to decide whether a record is needed, so the slot must
  // be null and not leftover memory.
  std::memset(back, 0, sizeof *back);
  rt::Args to_record;
  // Source first, then target: the map and the record change places from the call above.
  to_record.Text("person").Object(map, kHostObjMap).RecordAt(back, kPersonWord);
  ASSERT_TRUE(Moc(oryx_mocMapToCustom, to_record).value.i32);
  EXPECT_EQ(+back->id, 7);
  EXPECT_EQ(+back->big, 1LL << 40);
  EXPECT_DOUBLE_EQ(+back->score, 2.5);
  EXPECT_FLOAT_EQ(+back->ratio, 0.25f);
  EXPECT_EQ(+back->active, 1);
  EXPECT_STREQ(+back->name, G("张三").c_str());
  EXPECT_DOUBLE_EQ(+back->born, 45356.25);
  // Built with a length, since the constructor from a C string would stop at the leading zero.
  EXPECT_EQ(rt::BytesOfBlock(+back->photo), std::string("\x00\x01\xFF", 3));
  EXPECT_STREQ(+back->wide, "wide");
  ASSERT_NE(+back->home, nullptr) << "a null reference slot gets a new record";
  EXPECT_STREQ(+back->home->city, G("北京").c_str());
  EXPECT_EQ(+back->home->zip, 100000);

  // Without nicknames the field names are the keys; MapToCustom finds a
  // field under its column, its name or an alias.
  rt::Args plain;
  // The last argument turns the nicknames off; without it they are used.
  plain.Text("person").RecordAt(p, kPersonWord).Object(map, kHostObjMap).Bool(false);
  ASSERT_TRUE(Moc(oryx_mocCustomToMap, plain).value.i32);
  // The same map held this key after the first call, so the command must have emptied it.
  EXPECT_EQ(m->Find("person_id"), nullptr);
  EXPECT_EQ(m->Find("id")->GetInt(), 7);
  EXPECT_EQ(m->Find("city")->ToString(), G("北京"));
  m->Clear();
  m->Upsert("nick").SetStdString("alias");
  m->Upsert("zip").SetInt(5);
  rt::Args by_alias;
  // back still has the values of the first fill, so the zero and the nulls below are written over
  // 7, the photo and the city.
  by_alias.Text("person").Object(map, kHostObjMap).RecordAt(back, kPersonWord);
  ASSERT_TRUE(Moc(oryx_mocMapToCustom, by_alias).value.i32);
  EXPECT_STREQ(+back->name, "alias");
  EXPECT_EQ(+back->id, 0) << "a missing value writes 0";
  EXPECT_EQ(+back->photo, nullptr) << "and a null byte array";
  EXPECT_EQ(+back->home->city, nullptr);
  EXPECT_EQ(+back->home->zip, 5);

  Drop(map, kHostObjMap);
  // Also frees the address that the command made for the null slot.
  FreePerson(back);
  FreePerson(p);
}

TEST_F(MocTest, CustomToMapKeepsOnlyTheRecordsEntries) {
  Person* p = NewPerson();
  rt::Cell map;
  Make(map, kHostObjMap);
  static_cast<VMap*>(map.object())->Upsert("stale").SetInt(1);
  rt::Args a;
  a.Text("person").RecordAt(p, kPersonWord).Object(map, kHostObjMap);
  ASSERT_TRUE(Moc(oryx_mocCustomToMap, a).value.i32);
  EXPECT_EQ(static_cast<VMap*>(map.object())->Find("stale"), nullptr);
  Drop(map, kHostObjMap);
  FreePerson(p);
}

// One array variable and one output list are used all through, so later steps also show what a
// command does with contents that are already there.
TEST_F(MocTest, ListsAndRecordArrays) {
  rt::Cell list;
  Make(list, kHostObjList);
  auto* l = static_cast<VList*>(list.object());
  for (int i = 1; i <= 3; ++i) {
    auto* row = new VMap(false);
    // Rows have just the id and the name under their columns; the other fields have no value to
    // take.
    row->Upsert("person_id").SetInt(i);
    row->Upsert("person_name").SetStdString("p" + std::to_string(i));
    VXValue v;
    v.Reset(VSTORETYPE_MAP, row);
    l->Append(v);
  }
  void* array = nullptr;
  rt::Args to_array;
  // Passes the address of the variable, so that the command can put a new array in it.
  to_array.Text("person").Object(list, kHostObjList).RecordArrayRef(&array, kPersonWord);
  ASSERT_TRUE(Moc(oryx_mocListToCustomArray, to_array).value.i32);
  int32_t count = 0;
  // The elements are pointers to separate records, not records laid side by side.
  auto** records = static_cast<Person**>(GetHostArrayElements(array, &count));
  ASSERT_EQ(count, 3);
  // Array order is list order: index 2 is the third row, with id 3.
  EXPECT_EQ(+records[2]->id, 3);
  EXPECT_STREQ(+records[1]->name, "p2");
  // The nested record is made although the row has no value for it.
  ASSERT_NE(+records[0]->home, nullptr);

  rt::Cell out;
  Make(out, kHostObjList);
  rt::Args to_list;
  to_list.Text("person").RecordArray(array, kPersonWord).Object(out, kHostObjList).Bool(false);
  ASSERT_TRUE(Moc(oryx_mocCustomArrayToList, to_list).value.i32);
  auto* o = static_cast<VList*>(out.object());
  ASSERT_EQ(o->Count(), 3);
  EXPECT_EQ((*o)[1].GetMapPtr()->Find("name")->ToString(), "p2");

  // Not an array word: refused. A text in the list: refused, the array as it was.
  rt::Args not_array;
  // The same pointer as before, but the word lacks the array flag. The command goes by the word.
  not_array.Text("person").RecordAt(array, kPersonWord).Object(out, kHostObjList);
  EXPECT_FALSE(Moc(oryx_mocCustomArrayToList, not_array).value.i32);
  VXValue text("x");
  // Three good rows come before the text. One item that is not a map refuses the whole list, not
  // just that item.
  l->Append(text);
  void* kept = array;
  rt::Args refused;
  refused.Text("person").Object(list, kHostObjList).RecordArrayRef(&array, kPersonWord);
  EXPECT_FALSE(Moc(oryx_mocListToCustomArray, refused).value.i32);
  EXPECT_EQ(array, kept);

  // An empty list gives an empty array; an empty array an empty list.
  l->Clear();
  rt::Args empty;
  // The variable still holds the array of three. The test frees one array at the end, so the live
  // count balances only if the command frees the one it replaces.
  empty.Text("person").Object(list, kHostObjList).RecordArrayRef(&array, kPersonWord);
  ASSERT_TRUE(Moc(oryx_mocListToCustomArray, empty).value.i32);
  GetHostArrayElements(array, &count);
  EXPECT_EQ(count, 0);
  rt::Args back;
  back.Text("person").RecordArray(array, kPersonWord).Object(out, kHostObjList);
  ASSERT_TRUE(Moc(oryx_mocCustomArrayToList, back).value.i32);
  // The list had three rows from the earlier call, so the command empties its target first.
  EXPECT_EQ(o->Count(), 0);

  // The flag makes the runtime free the array together with its records; the plain word stands for
  // a single record.
  rt::FreeArray(kPersonWord | rt::kRecordArrayFlag, array);
  Drop(out, kHostObjList);
  Drop(list, kHostObjList);
}

TEST_F(MocTest, RefusedArgumentsAndTheSitesCentre) {
  Person* p = NewPerson();
  rt::Cell map;
  Make(map, kHostObjMap);
  rt::Args not_record;
  // The address is right but is passed as a number. The refusal comes from the argument's type.
  not_record.Text("person").Long(reinterpret_cast<intptr_t>(p)).Object(map, kHostObjMap);
  EXPECT_FALSE(Moc(oryx_mocCustomToMap, not_record).value.i32) << "a record needs the record class";
  rt::Args no_model;
  no_model.Text("nobody").RecordAt(p, kPersonWord).Object(map, kHostObjMap);
  EXPECT_FALSE(Moc(oryx_mocCustomToMap, no_model).value.i32);
  rt::Args by_table;
  by_table.Text("person").RecordAt(p, kPersonWord).Object(map, kHostObjMap);
  // The same call with good arguments works, so the refusals above come from the one argument
  // changed in each.
  EXPECT_TRUE(Moc(oryx_mocCustomToMap, by_table).value.i32);

  rt::Cell copy;
  rt::Args clone;
  // The target cell comes first, the source second.
  clone.Object(copy, kHostObjMappingCenter).Object(center_cell_, kHostObjMappingCenter);
  rt::Call(oryx_mocClone, clone);
  // A clone shares the centre and does not copy it: both cells hold the same pointer.
  EXPECT_EQ(copy.object(), &center_);
  rt::Args release;
  release.Object(copy, kHostObjMappingCenter);
  rt::Call(oryx_mocRelease, release);
  // Release empties the cell and leaves the centre to its owner, here the fixture.
  EXPECT_EQ(copy.object(), nullptr);
  EXPECT_TRUE(Moc(oryx_mocCustomToMap, by_table).value.i32) << "the centre is not freed by a release";

  rt::Cell none;
  rt::Args empty;
  // The arguments are built by hand because Moc would put the fixture's centre in front.
  empty.Object(none, kHostObjMappingCenter).Text("person").RecordAt(p, kPersonWord).Object(map, kHostObjMap);
  EXPECT_FALSE(rt::Call(oryx_mocCustomToMap, empty).value.i32);
  {
    ObjectMappingCenter gone;
    // The centre is destroyed at the closing brace, while the cell goes on holding its address.
    none.set(&gone);
  }
  rt::Args stale;
  stale.Object(none, kHostObjMappingCenter).Text("person").RecordAt(p, kPersonWord).Object(map, kHostObjMap);
  EXPECT_FALSE(rt::Call(oryx_mocCustomToMap, stale).value.i32) << "a centre that is gone acts as none";
  Drop(map, kHostObjMap);
  FreePerson(p);
}

TEST_F(MocTest, ChainsThatComeBackAreCut) {
  // Works on the centre's own methods and not through the commands, with records that can point
  // back to themselves.
  const VXObjectInfo* node = center_.FindModel("node");
  ASSERT_EQ(node->record_size, sizeof(Node));
  auto* a = static_cast<Node*>(rt::Alloc(sizeof(Node)));
  auto* b = static_cast<Node*>(rt::Alloc(sizeof(Node)));
  a->id = 1;
  a->next = b;
  b->id = 2;
  b->next = a;  // back to the first
  VMap map;
  // a leads to b and b back to a, so following the chain would not end. The call fails, and so do
  // the variants below, one that returns a new map and one that fills the record.
  EXPECT_FALSE(center_.RecordToMapInto(node, a, &map, true));
  EXPECT_EQ(center_.RecordToMap(node, a, true), nullptr);
  EXPECT_FALSE(center_.MapToRecord(node, &map, a));
  // A failed call may have left entries behind, and the first value of a key stays, so an old one
  // would spoil the next check.
  map.Clear();
  b->next = nullptr;
  EXPECT_TRUE(center_.RecordToMapInto(node, a, &map, true));
  // Both nodes write the key id. The value 1 from a is there first, and the 2 from b does not
  // replace it.
  EXPECT_EQ(map.Find("id")->GetInt(), 1) << "the first value of a key stays";
  map.Clear();
  // Nodes own no texts, so freeing the two blocks is enough.
  rt::Free(a);
  rt::Free(b);

  // A model that contains itself: initialising stops one level down.
  auto* fresh = static_cast<Node*>(rt::Alloc(sizeof(Node)));
  // The block comes straight from the allocator and is not cleared by the test: setting the fields
  // is this call's work.
  center_.InitRecord(node, fresh);
  EXPECT_EQ(+fresh->next, nullptr) << "its model is being initialised already";
  map.Upsert("id").SetInt(9);
  auto* made = static_cast<Node*>(center_.NewRecordFromMap(node, &map));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(+made->id, 9);
  EXPECT_EQ(+made->next, nullptr);
  // fresh has a null next from its initialising, which is the slot that gets filled here.
  ASSERT_TRUE(center_.MapToRecord(node, &map, fresh));
  ASSERT_NE(+fresh->next, nullptr) << "a plain fill gives the null slot one new record";
  EXPECT_EQ(+fresh->next->next, nullptr);
  // The inner node goes first: Free is given one block, and the pointer to it could not be read
  // once fresh is gone.
  rt::Free(fresh->next);
  rt::Free(fresh);
  rt::Free(made);
  map.Clear();
}

}  // namespace
}  // namespace oryx::test
