// What sets the binding's two revisions apart, chosen when it is compiled:
// the current one (the default: modules) and the earlier one (built with
// ORYX_BINDING_EARLIER defined: logsift).
//
//                     current                       earlier
//   version text      "1.7.42.2"                    "1.7.37"
//   commands          686                           638 (573-584 global)
//   notify export     "oryx_ProcessNotifyLib"       "ProcessNotifyLib"
//   shared core       reads and publishes the two   always loads its own
//                     environment variables
//   empty resource    unpacks to an empty image     is refused
#ifndef ORYX_BINDING_REVISION_H_
#define ORYX_BINDING_REVISION_H_

#include <cstdint>

#include "oryxlib/core/exports/library_tables.h"

namespace oryx::binding {

#ifdef ORYX_BINDING_EARLIER
inline constexpr char kVersion[] = "1.7.37";
inline constexpr char kNotifyExport[] = "ProcessNotifyLib";
inline constexpr bool kSharesCore = false;
inline constexpr bool kAcceptsEmptyResource = false;
inline constexpr TableRevision kTableRevision = TableRevision::kEarlier;
inline constexpr int32_t kCommandCount = 638;
#else
inline constexpr char kVersion[] = "1.7.42.2";
inline constexpr char kNotifyExport[] = "oryx_ProcessNotifyLib";
inline constexpr bool kSharesCore = true;
inline constexpr bool kAcceptsEmptyResource = true;
inline constexpr TableRevision kTableRevision = TableRevision::kCurrent;
inline constexpr int32_t kCommandCount = 686;
#endif

}  // namespace oryx::binding

#endif  // ORYX_BINDING_REVISION_H_
