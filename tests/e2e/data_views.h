// The data group of the e2e host: a pool owned by the host's site and the
// /db/ views, driven only through the exported commands.
//
//   --db CONNECTION    ODBC connection string (credentials inside it)
//   --db-type TYPE     the pool's database kind ("sqlite", "postgresql")
//
// Views (answers are JSON made with oryx_mapToJSON; request parameters
// reach SQL only through the request's parameter map):
//   /db/insert?name=&note=   inserts a person -> {"ok", "affected" | "error"}
//   /db/find?name=           the people of that name -> {"rows": [...]}
//   /db/page?page=&size=     the pager map of all people by id
//   /db/tx?name=&note=[&fail=1]  inserts inside a transaction; with fail=1
//                            a second statement fails and all is rolled
//                            back -> {"ok", "error"}
// With the site's object mappings (models "member", which refers to
// "card" by the same ID column, in the site's conf/object_mapping), the
// /map/ views work on module records (packed structs):
//   /map/save?name=&age=&bio=   a member record filled from the request
//                            and saved -> {"ok", "record": {...}}
//   /map/get?id=             one member read into a record -> {"ok", "record"}
//   /map/list                every member into a record array -> {"rows"}
//   /map/page?page=&size=    a page of members into records -> {"rows"}
#ifndef ORYX_TESTS_E2E_DATA_VIEWS_H_
#define ORYX_TESTS_E2E_DATA_VIEWS_H_

#include <cstdint>
#include <string>

#include "runtime/core_library.h"
#include "runtime/host_args.h"

namespace e2e {

struct DataOptions {
  std::string connection;
  std::string type;
};

// Takes "--db" and "--db-type"; false for another option.
bool TakeDataOption(const std::string& option, const std::string& value, DataOptions* options);

// Creates the pool (owned by the site in `site`), the tables and the views.
// Nothing without a connection. False with *error when it cannot.
bool InstallDataViews(oryx::rt::CoreLibrary* lib, oryx::rt::Cell& site, uint32_t site_type,
                      const DataOptions& options, std::string* error);

// Releases the pool and what the views keep.
void ReleaseDataViews();

}  // namespace e2e

#endif  // ORYX_TESTS_E2E_DATA_VIEWS_H_
