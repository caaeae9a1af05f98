/*
 * Lets modules build validators, group their items into scenes and check data maps with them.
 * Argument 0 is turned into a validator by Self, which yields null for a cell that holds no live
 * one; the commands then report false or an empty text, or do nothing. Creator, Clone and Release
 * manage the reference count behind the cells, and the remaining commands leave it alone. A scene
 * is made by a begin call, add calls and a finish call on the same validator.
 */
#include "oryxlib/helper/exports/validator_commands.h"

#include <algorithm>
#include <string>
#include <vector>

#include "oryxlib/core/exports/container_args.h"
#include "oryxlib/core/live_objects.h"
#include "oryxlib/helper/validator.h"

namespace oryx {
namespace {

using detail::KeyArg;
using detail::MapArg;

// Looks the cell's object up among the live objects of the validator kind before casting, so the
// static_cast is reached with a validator or null. It tests the position of the argument but not
// its data-type word.
VVAValidator* ValidatorArg(int32_t argc, const HostArg* args, int32_t i) {
  if (i < 0 || i >= argc || !args) return nullptr;
  return static_cast<VVAValidator*>(LiveObjectInCell(args[i], kHostObjValidator));
}

VVAValidator* Self(int32_t argc, HostArg* args) { return ValidatorArg(argc, args, 0); }

// The data map of a check: no map when its record is omitted or dead.
const VMap* DataArg(int32_t argc, const HostArg* args, int32_t i) { return MapArg(argc, args, i); }

}  // namespace
}  // namespace oryx

using oryx::HostArg;
using oryx::VVAValidator;
using oryx::detail::KeyArg;

// ---- lifetime -------------------------------------------------------------------

ORYX_EXPORT void oryx_vvaCreator(HostArg*, int32_t argc, HostArg* args) {
  oryx::HostCell* cell = oryx::detail::CellArg(argc, args, 0);
  if (!cell) return;
  // The reference added here belongs to the cell and is given back by oryx_vvaRelease.
  auto* validator = new VVAValidator;
  validator->AddRef();
  *cell = validator;
}

ORYX_EXPORT void oryx_vvaRelease(HostArg*, int32_t argc, HostArg* args) {
  oryx::HostCell* cell = oryx::detail::CellArg(argc, args, 0);
  if (!cell) return;
  VVAValidator* validator = oryx::Self(argc, args);
  // The count drops even for an embedded validator, since Release runs before the embedded test;
  // that test just keeps delete away from an object owned elsewhere. After Creator and one Clone
  // the count is 2: the first release leaves the object standing, the second deletes it. A stale
  // cell skips all this and is still emptied below.
  if (validator && validator->Release() && !validator->embedded()) delete validator;
  *cell = nullptr;
}

ORYX_EXPORT void oryx_vvaClone(HostArg*, int32_t argc, HostArg* args) {
  oryx::HostCell* cell = oryx::detail::CellArg(argc, args, 0);
  if (!cell) return;
  VVAValidator* source = oryx::ValidatorArg(argc, args, 1);
  // The target cell gets its own reference, so source and target can be released in either order.
  if (source) source->AddRef();
  *cell = source;
}

// ---- items --------------------------------------------------------------------------

ORYX_EXPORT void oryx_vvaAddField(HostArg* result, int32_t argc, HostArg* args) {
  VVAValidator* validator = oryx::Self(argc, args);
  if (!validator) return oryx::SetBoolResult(result, false);
  std::string reason;
  const bool added = validator->AddField(KeyArg(argc, args, 1), KeyArg(argc, args, 2), KeyArg(argc, args, 3),
                                         KeyArg(argc, args, 4), &reason);
  // The variable is written on success too, so a reason left from an earlier call does not
  // survive. Without a validator the command has already returned and the variable is untouched.
  if (oryx::HasArg(argc, args, 5)) oryx::SetTextVariable(args[5], added ? std::string() : reason);
  oryx::SetBoolResult(result, added);
}

ORYX_EXPORT void oryx_vvaClearFields(HostArg* result, int32_t argc, HostArg* args) {
  VVAValidator* validator = oryx::Self(argc, args);
  oryx::SetBoolResult(result, validator && validator->ClearFields(KeyArg(argc, args, 1)));
}

ORYX_EXPORT void oryx_vvaClear(HostArg*, int32_t argc, HostArg* args) {
  if (VVAValidator* validator = oryx::Self(argc, args)) validator->Clear();
}

// ---- scenes ---------------------------------------------------------------------------

ORYX_EXPORT void oryx_vvaBeginCreateScene(HostArg*, int32_t argc, HostArg* args) {
  if (VVAValidator* validator = oryx::Self(argc, args)) validator->BeginCreateScene(KeyArg(argc, args, 1));
}

ORYX_EXPORT void oryx_vvaAddSceneField(HostArg* result, int32_t argc, HostArg* args) {
  VVAValidator* validator = oryx::Self(argc, args);
  // The module passes condition, item, data item, whereas the method takes item, data item,
  // condition; hence the indices 2, 3, 1.
  oryx::SetBoolResult(result, validator && validator->AddSceneField(KeyArg(argc, args, 2), KeyArg(argc, args, 3),
                                                                    oryx::detail::IntArg(argc, args, 1)));
}

ORYX_EXPORT void oryx_vvaAddSceneFieldByMap(HostArg* result, int32_t argc, HostArg* args) {
  VVAValidator* validator = oryx::Self(argc, args);
  const oryx::VMap* map = oryx::detail::MapArg(argc, args, 1);
  // An empty map counts as failure, because the loop below would otherwise report true with
  // nothing added.
  if (!validator || !map || map->Empty()) return oryx::SetBoolResult(result, false);
  std::vector<std::string> items;
  // The names are copied out so they can be sorted; entries are then added in an order that does
  // not depend on how the map iterates.
  for (const auto& member : *map) items.push_back(member.first);
  std::sort(items.begin(), items.end());
  bool all = true;
  for (const std::string& item : items) {
    // The call stands left of the && so that it runs even after a failure. If the second of three
    // items is refused, the third is still added and the result is false; nothing added is taken
    // back.
    all = validator->AddSceneField(item, map->Find(item)->ToString(0), oryx::kCheckIfPresent) && all;
  }
  oryx::SetBoolResult(result, all);
}

ORYX_EXPORT void oryx_vvaFinishCreateScene(HostArg*, int32_t argc, HostArg* args) {
  if (VVAValidator* validator = oryx::Self(argc, args)) validator->FinishCreateScene();
}

ORYX_EXPORT void oryx_vvaDeleteScene(HostArg* result, int32_t argc, HostArg* args) {
  VVAValidator* validator = oryx::Self(argc, args);
  oryx::SetBoolResult(result, validator && validator->DeleteScene(KeyArg(argc, args, 1)));
}

// ---- checks -----------------------------------------------------------------------------

ORYX_EXPORT void oryx_vvaCheck(HostArg* result, int32_t argc, HostArg* args) {
  VVAValidator* validator = oryx::Self(argc, args);
  if (!validator) return oryx::SetBoolResult(result, false);
  std::string message;
  const bool passed = validator->Check(oryx::DataArg(argc, args, 1), KeyArg(argc, args, 2), &message);
  // Unlike the reason of oryx_vvaAddField, the message is left as it was on success, so a module
  // must look at the result before reading it.
  if (!passed && oryx::HasArg(argc, args, 3)) oryx::SetTextVariable(args[3], message);
  oryx::SetBoolResult(result, passed);
}

ORYX_EXPORT void oryx_vvaCheckAll(HostArg* result, int32_t argc, HostArg* args) {
  VVAValidator* validator = oryx::Self(argc, args);
  if (!validator) return oryx::SetBoolResult(result, false);
  oryx::VMap* out = oryx::detail::MapArg(argc, args, 3);
  oryx::VMap scratch(false);  // the failures go nowhere without a result map
  // CheckAll is given a map in either case, so the verdict is the same whether or not the module
  // wants the list of failures.
  const bool passed = validator->CheckAll(oryx::DataArg(argc, args, 1), KeyArg(argc, args, 2), out ? out : &scratch);
  // Empties just the local map; failures written to the module's own map stay there.
  scratch.Clear();
  oryx::SetBoolResult(result, passed);
}

// ---- JSON ---------------------------------------------------------------------------------

ORYX_EXPORT void oryx_vvaToJSON(HostArg* result, int32_t argc, HostArg* args) {
  VVAValidator* validator = oryx::Self(argc, args);
  // No validator gives the empty text, which the module receives as a null pointer.
  oryx::detail::PutTextResult(result, validator ? validator->ToJSON() : std::string());
}

ORYX_EXPORT void oryx_vvaFromJSON(HostArg* result, int32_t argc, HostArg* args) {
  VVAValidator* validator = oryx::Self(argc, args);
  oryx::SetBoolResult(result, validator && validator->FromJSON(KeyArg(argc, args, 1)));
}
