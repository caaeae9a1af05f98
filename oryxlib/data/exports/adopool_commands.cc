// The exported pool family oryx_adopool*: a module's pool variable is an
// object cell holding a shared ADODBPool (library type 8).
//
//   Creator (cell)                    a new pool without settings
//   CreatePool (pool, owner site, connection string, database type,
//     [mapping centre], user, password, [wide text], init SQL,
//     identity SQL) -> bool           configures the pool; true when a test
//                                     connection opened
//   GetConn (pool) -> object          a new query handle for the pool
//   Clone (cell, source pool)         a new pool with the source's
//                                     connection string, database type and
//                                     mapping centre
//   Release (cell)                    the module's pool goes: its listed
//                                     connections are closed
#include <string>

#include "oryxlib/core/command.h"
#include "oryxlib/core/export.h"
#include "oryxlib/core/exports/container_args.h"
#include "oryxlib/core/live_objects.h"
#include "oryxlib/data/ado/ado_connection.h"
#include "oryxlib/data/ado/ado_pool.h"
#include "oryxlib/data/ado/query_handle.h"
#include "oryxlib/data/exports/ado_commands.h"
#include "oryxlib/data/exports/data_args.h"
#include "oryxlib/config/site_handle.h"
#include "oryxlib/config/site_settings.h"

using oryx::HostArg;
namespace data = oryx::data;

ORYX_EXPORT void oryx_adopoolCreator(HostArg*, int32_t argc, HostArg* args) {
  if (oryx::HostCell* cell = oryx::detail::CellArg(argc, args, 0)) data::NewModulePool(cell);
}

ORYX_EXPORT void oryx_adopoolCreatePool(HostArg* result, int32_t argc, HostArg* args) {
  std::shared_ptr<oryx::ADODBPool> pool = data::PoolArg(argc, args, 0);
  if (!pool) return oryx::SetBoolResult(result, false);
  oryx::http_server::VHTTPServerConfig* owner =
      oryx::HasArg(argc, args, 1)
          ? oryx::http_server::SiteOfHandle(oryx::LiveObjectInCell(args[1], oryx::http_server::kHostObjHttpServer))
          : nullptr;
  if (owner) pool->AttachOwner(owner);
  pool->SetConnectionString(data::TextArg(argc, args, 2));
  pool->SetUser(data::TextArg(argc, args, 5));
  pool->SetPassword(data::TextArg(argc, args, 6));
  pool->SetInitSQL(data::TextArg(argc, args, 8));
  pool->SetWideText(oryx::HasArg(argc, args, 7) && oryx::ArgBool(args[7]));
  if (data::HasTextArg(argc, args, 3)) pool->SetDatabaseType(data::TextArg(argc, args, 3));
  if (oryx::ObjectMappingCenter* center = data::CenterArg(argc, args, 4)) {
    pool->SetMappingCenter(center);
  } else if (owner) {
    pool->SetMappingCenter(&owner->object_mapping());
  }
  const std::string identity = data::TextArg(argc, args, 9);
  if (!identity.empty()) pool->SetIdentitySQL(identity);
  std::string scratch;
  oryx::VADOConnection* test = pool->GetConnection(&scratch);
  if (test) pool->ReleaseConnection(test);
  oryx::SetBoolResult(result, test != nullptr);
}

ORYX_EXPORT void oryx_adopoolGetConn(HostArg* result, int32_t argc, HostArg* args) {
  std::shared_ptr<oryx::ADODBPool> pool = data::PoolArg(argc, args, 0);
  data::PutHandleResult(result, pool ? new oryx::ADODBConnection(pool) : nullptr);
}

ORYX_EXPORT void oryx_adopoolClone(HostArg*, int32_t argc, HostArg* args) {
  oryx::HostCell* cell = oryx::detail::CellArg(argc, args, 0);
  if (!cell) return;
  // Read the source first: it may be the pool the destination held.
  std::shared_ptr<oryx::ADODBPool> source = data::PoolArg(argc, args, 1);
  if (!source) {
    data::ReleaseModulePool(cell);
    return;
  }
  std::shared_ptr<oryx::ADODBPool> pool = data::NewModulePool(cell);
  pool->SetConnectionString(source->GetConnectionString());
  pool->SetDatabaseType(source->GetDatabaseType());
  pool->SetMappingCenter(source->GetMappingCenter());
}

ORYX_EXPORT void oryx_adopoolRelease(HostArg*, int32_t argc, HostArg* args) {
  data::ReleaseModulePool(oryx::detail::CellArg(argc, args, 0));
}
