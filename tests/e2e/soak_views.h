// The e2e host's views for long runs under mixed load (bench/soak), and
// the WebSocket echo server it opens beside the site with --ws PORT.
//
//   /session/count       adds one to the session's counter "n" and answers
//                        "count=N" (the new value)
//   /upload/keep?id=ID   moves the upload of field "file" to
//                        SITE_DIR/kept/ID (ID: letters, digits and "-",
//                        else 400) before answering "size=N\ncrc=C\n"
//                        (C: the CRC-32 of the kept file, decimal)
//   --ws PORT            a WebSocket server owned by the site on PORT that
//                        sends every text and binary message back to its
//                        sender as it came
#ifndef ORYX_TESTS_E2E_SOAK_VIEWS_H_
#define ORYX_TESTS_E2E_SOAK_VIEWS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core_library.h"
#include "runtime/host_args.h"

namespace e2e {

struct SoakView {
  bool (*fn)(intptr_t request, intptr_t response);
  const char* path;
};

// The views; kept uploads go to `site_root`/kept (made here).
std::vector<SoakView> SoakViews(oryx::rt::CoreLibrary* lib, const std::string& site_root);

// Starts the echo server owned by the site in `site` (a started site of
// type `site_type`) on `port`; false with *error when it does not start.
bool StartWsEcho(oryx::rt::Cell& site, uint32_t site_type, int32_t port, std::string* error);
// Releases the echo server (nothing when none was started).
void StopWsEcho();

}  // namespace e2e

#endif  // ORYX_TESTS_E2E_SOAK_VIEWS_H_
