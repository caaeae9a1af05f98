// The exported paged-result family oryx_adopages*: a module's pages
// variable is an object cell holding an ADODBPages (library type 10), made
// by oryx_adoconnQueryToPages. An empty, stale or forged cell gives false,
// 0 or a new empty container.
//
//   Close (pages) -> bool
//   GetCount / GetPageCount / GetPageSize (pages) -> int32
//   GetPageDatas (pages, [page]) -> VList          page omitted or below 1: 1
//   GetPageDatasToMoban (pages, [page]) -> VMap    the pager map of templates
//   GetPageDatasToUserData (pages, page, model, record array variable)
//     -> int32 records of the page (model of the pool's mapping centre)
//   Clone: copying pages has no effect
#include "oryxlib/core/command.h"
#include "oryxlib/core/export.h"
#include "oryxlib/core/exports/container_args.h"
#include "oryxlib/data/ado/ado_pages.h"
#include "oryxlib/data/ado/ado_pool.h"
#include "oryxlib/data/exports/ado_commands.h"
#include "oryxlib/data/exports/data_args.h"
#include "oryxlib/data/mapping/object_mapping.h"

using oryx::HostArg;
namespace data = oryx::data;
namespace detail = oryx::detail;

namespace {

oryx::ADODBPages* Self(int32_t argc, HostArg* args) { return data::PagesArg(argc, args, 0); }

int32_t PageArg(int32_t argc, HostArg* args) {
  const int32_t page = data::IntArgOr(argc, args, 1, 1);
  return page < 1 ? 1 : page;
}

}  // namespace

ORYX_EXPORT void oryx_adopagesCreator(HostArg*, int32_t argc, HostArg* args) {
  if (oryx::HostCell* cell = detail::CellArg(argc, args, 0)) *cell = nullptr;
}

ORYX_EXPORT void oryx_adopagesClone(HostArg*, int32_t, HostArg*) {}

ORYX_EXPORT void oryx_adopagesRelease(HostArg*, int32_t argc, HostArg* args) { data::ReleasePagesCell(argc, args); }

ORYX_EXPORT void oryx_adopagesClose(HostArg* result, int32_t argc, HostArg* args) {
  oryx::ADODBPages* pages = Self(argc, args);
  oryx::SetBoolResult(result, pages && pages->Close());
}

ORYX_EXPORT void oryx_adopagesGetCount(HostArg* result, int32_t argc, HostArg* args) {
  oryx::ADODBPages* pages = Self(argc, args);
  oryx::SetIntResult(result, pages ? pages->GetCount() : 0);
}

ORYX_EXPORT void oryx_adopagesGetPageCount(HostArg* result, int32_t argc, HostArg* args) {
  oryx::ADODBPages* pages = Self(argc, args);
  oryx::SetIntResult(result, pages ? pages->GetPageCount() : 0);
}

ORYX_EXPORT void oryx_adopagesGetPageSize(HostArg* result, int32_t argc, HostArg* args) {
  oryx::ADODBPages* pages = Self(argc, args);
  oryx::SetIntResult(result, pages ? pages->GetPageSize() : 0);
}

ORYX_EXPORT void oryx_adopagesGetPageDatas(HostArg* result, int32_t argc, HostArg* args) {
  oryx::ADODBPages* pages = Self(argc, args);
  detail::PutListResult(result, pages ? pages->GetPageDatas(PageArg(argc, args)) : new oryx::VList(false));
}

ORYX_EXPORT void oryx_adopagesGetPageDatasToMoban(HostArg* result, int32_t argc, HostArg* args) {
  oryx::ADODBPages* pages = Self(argc, args);
  detail::PutMapResult(result, pages ? pages->GetPagerMap(PageArg(argc, args)) : new oryx::VMap(false));
}

ORYX_EXPORT void oryx_adopagesGetPageDatasToUserData(HostArg* result, int32_t argc, HostArg* args) {
  oryx::ADODBPages* pages = Self(argc, args);
  const oryx::ObjectMappingCenter* center = nullptr;
  const oryx::VXObjectInfo* model =
      pages ? data::PoolModel(pages->GetPool(), data::TextArg(argc, args, 2), &center) : nullptr;
  if (!model || !data::RecordArrayVariableArg(argc, args, 3)) return oryx::SetIntResult(result, 0);
  oryx::VList* rows = pages->GetPageDatas(data::IntArgOr(argc, args, 1, 1));
  const int32_t n = data::StoreRecordArray(args[3], *center, model, *rows);
  rows->Clear();
  delete rows;
  oryx::SetIntResult(result, n);
}
