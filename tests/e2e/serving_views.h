// Views of the serving tests (serving_e2e.py), subscribed by the e2e host:
//
//   /sleep    sleeps for parameter ms milliseconds (default 2000), then
//             answers "slept": a view that blocks its worker
//   /worker   the number of the worker that answers ("worker=N"; 0 for a
//             thread lent to a busy worker's connections)
//   /peer     the client address and port the request reports
//             ("ADDRESS:PORT")
#ifndef ORYX_TESTS_E2E_SERVING_VIEWS_H_
#define ORYX_TESTS_E2E_SERVING_VIEWS_H_

#include <cstdint>

#include "oryxlib/core/host_record.h"

namespace e2e {

using CommandLookup = oryx::CommandFn (*)(const char* name);
using ViewFn = bool (*)(intptr_t request, intptr_t response);

// The host's command lookup; set before the views run.
void SetCommandLookup(CommandLookup lookup);

struct ServingView {
  ViewFn fn;
  const char* path;
};
extern const ServingView kServingViews[3];

}  // namespace e2e

#endif  // ORYX_TESTS_E2E_SERVING_VIEWS_H_
