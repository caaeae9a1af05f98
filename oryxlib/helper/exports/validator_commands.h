// The exported validator family (library type 15): how modules make,
// share and use validators. Argument 0 is the validator's object cell (for
// Creator the cell to fill; for Clone the cell to fill, then the source).
// Texts are GBK; a null or omitted text is "". A map argument is a VMap
// cell; a data map whose record is omitted (word 0) is no map.
//
// A validator made by Creator has one reference; Clone shares it and adds
// one; Release drops the cell's and deletes the validator with the last
// one (a site's own validator, from oryx_httpserverGetValidate, is never
// deleted by a release). An empty, stale or forged cell acts as the null
// validator: false, the empty text, no effect.
//
// None of the commands logs. Thread safety: none added; checks may run on
// many threads while nobody changes the validator.
#ifndef ORYX_HELPER_EXPORTS_VALIDATOR_COMMANDS_H_
#define ORYX_HELPER_EXPORTS_VALIDATOR_COMMANDS_H_

#include <cstdint>

#include "oryxlib/core/export.h"
#include "oryxlib/core/host_record.h"

#define ORYX_VVA_COMMAND(name) ORYX_EXPORT void name(oryx::HostArg* result, int32_t argc, oryx::HostArg* args)

// Creator: a new validator, count 1, into the cell. Release: drops the
// cell's reference and empties the cell. Clone (target, source): the
// source's validator with one more reference (a dead source: target null).
ORYX_VVA_COMMAND(oryx_vvaCreator);
ORYX_VVA_COMMAND(oryx_vvaRelease);
ORYX_VVA_COMMAND(oryx_vvaClone);

// AddField (item, rule, [parameter text], message, [reason variable]) ->
// bool; the variable gets the reason, "" after success. ClearFields (item)
// -> bool. Clear: everything.
ORYX_VVA_COMMAND(oryx_vvaAddField);
ORYX_VVA_COMMAND(oryx_vvaClearFields);
ORYX_VVA_COMMAND(oryx_vvaClear);

// Scenes. BeginCreateScene (name). AddSceneField (condition, item, [data
// item]) -> bool. AddSceneFieldByMap (map) -> bool: one entry per member
// (item name -> the member's text as data-item name, condition 0), in
// byte order of the names, each as AddSceneField; true when the map has
// members and every one was added. FinishCreateScene. DeleteScene (name)
// -> bool.
ORYX_VVA_COMMAND(oryx_vvaBeginCreateScene);
ORYX_VVA_COMMAND(oryx_vvaAddSceneField);
ORYX_VVA_COMMAND(oryx_vvaAddSceneFieldByMap);
ORYX_VVA_COMMAND(oryx_vvaFinishCreateScene);
ORYX_VVA_COMMAND(oryx_vvaDeleteScene);

// Check (data map, [scene], [message variable]) -> bool; the variable is
// written only on failure. CheckAll (data map, [scene], result map) ->
// bool, the failures listed in the result map.
ORYX_VVA_COMMAND(oryx_vvaCheck);
ORYX_VVA_COMMAND(oryx_vvaCheckAll);

// ToJSON -> text (a block standing in the result is freed first).
// FromJSON (text) -> bool.
ORYX_VVA_COMMAND(oryx_vvaToJSON);
ORYX_VVA_COMMAND(oryx_vvaFromJSON);

#undef ORYX_VVA_COMMAND

#endif  // ORYX_HELPER_EXPORTS_VALIDATOR_COMMANDS_H_
