// The e2e host's full-text views, served with --solr CORE_URL: one index
// (oryx_fulltext* commands) on the core, shared by every request.
//
//   /ft/add      id, type, title, price (integer), rating (number), hot
//                (true/false), published ("YYYY-MM-DD HH:MM:SS", UTC):
//                one document with those fields; "added" or "error=" + text
//   /ft/search   q, size (page size), page, sort, fl, fq:
//                "page=P pages=N" on the first line, then the result list
//                as JSON; "error=" + text
//   /ft/delete   id, type or query: delete by ID, by type or by query;
//                "deleted" or "error=" + text
#ifndef ORYX_TESTS_E2E_FULLTEXT_VIEWS_H_
#define ORYX_TESTS_E2E_FULLTEXT_VIEWS_H_

#include <cstdint>
#include <functional>
#include <string>

#include "oryxlib/core/host_record.h"

namespace e2e {

using ViewFn = bool (*)(intptr_t request, intptr_t response);

// What the views need of the host.
struct HostCalls {
  oryx::CommandFn (*command)(const char* name);
  std::string (*param)(intptr_t request, const std::string& name);
  void (*write)(intptr_t response, const std::string& text);
};

// Makes the index, initialises it on `core_url` and subscribes the views
// through `subscribe`. False with *error set when the index does not
// initialise or a view is refused.
bool StartFulltextViews(const HostCalls& host, const std::string& core_url,
                        const std::function<bool(ViewFn, const std::string&)>& subscribe, std::string* error);

// Releases the index (before the host counts its runtime blocks).
void StopFulltextViews();

}  // namespace e2e

#endif  // ORYX_TESTS_E2E_FULLTEXT_VIEWS_H_
