// The exported database families, in the module command form: oryx_adopool*
// (pools, library type 8), oryx_adoconn* (query handles, type 9),
// oryx_adopages* (paged results, type 10) and oryx_moc* (the object-mapping
// centre, type 7). Argument 0 is the object's cell.
// Each .cc opens with its commands' arguments and results.
//
// Database failures never reach the module as errors: they give false, 0,
// an empty list or map or a null object; the description stays in the
// handle (oryx_adoconnGetError) and the owner site's error log has an
// "[ADO数据库] " line. Empty, stale or forged cells act as the null object.
#ifndef ORYX_DATA_EXPORTS_ADO_COMMANDS_H_
#define ORYX_DATA_EXPORTS_ADO_COMMANDS_H_

#include <cstdint>

#include "oryxlib/core/export.h"
#include "oryxlib/core/host_record.h"

#define ORYX_DATA_COMMAND(name) ORYX_EXPORT void name(oryx::HostArg* result, int32_t argc, oryx::HostArg* args)

ORYX_DATA_COMMAND(oryx_adopoolCreator);
ORYX_DATA_COMMAND(oryx_adopoolCreatePool);
ORYX_DATA_COMMAND(oryx_adopoolGetConn);
ORYX_DATA_COMMAND(oryx_adopoolClone);
ORYX_DATA_COMMAND(oryx_adopoolRelease);

ORYX_DATA_COMMAND(oryx_adoconnCreator);
ORYX_DATA_COMMAND(oryx_adoconnClone);
ORYX_DATA_COMMAND(oryx_adoconnRelease);
ORYX_DATA_COMMAND(oryx_adoconnGetError);
ORYX_DATA_COMMAND(oryx_adoconnExecute);
ORYX_DATA_COMMAND(oryx_adoconnQuery);
ORYX_DATA_COMMAND(oryx_adoconnQueryFirst);
ORYX_DATA_COMMAND(oryx_adoconnQueryToPages);
ORYX_DATA_COMMAND(oryx_adoconnBeginTransation);
ORYX_DATA_COMMAND(oryx_adoconnCommitTransation);
ORYX_DATA_COMMAND(oryx_adoconnRollbackTransation);
ORYX_DATA_COMMAND(oryx_adoconnForceRefresh);
ORYX_DATA_COMMAND(oryx_adoconnSaveObject);
ORYX_DATA_COMMAND(oryx_adoconnQueryFirstToUserData);
ORYX_DATA_COMMAND(oryx_adoconnQueryToUserData);

ORYX_DATA_COMMAND(oryx_adopagesCreator);
ORYX_DATA_COMMAND(oryx_adopagesClone);
ORYX_DATA_COMMAND(oryx_adopagesRelease);
ORYX_DATA_COMMAND(oryx_adopagesClose);
ORYX_DATA_COMMAND(oryx_adopagesGetCount);
ORYX_DATA_COMMAND(oryx_adopagesGetPageCount);
ORYX_DATA_COMMAND(oryx_adopagesGetPageSize);
ORYX_DATA_COMMAND(oryx_adopagesGetPageDatas);
ORYX_DATA_COMMAND(oryx_adopagesGetPageDatasToMoban);
ORYX_DATA_COMMAND(oryx_adopagesGetPageDatasToUserData);

// The object-mapping family (library type 7): the cell holds a site's
// mapping centre (from oryx_httpserverGetObjectMapping or
// oryx_requestGetObjectMapping), which stays the site's.
ORYX_DATA_COMMAND(oryx_mocCreator);
ORYX_DATA_COMMAND(oryx_mocRelease);
ORYX_DATA_COMMAND(oryx_mocClone);
ORYX_DATA_COMMAND(oryx_mocMapToCustom);
ORYX_DATA_COMMAND(oryx_mocCustomToMap);
ORYX_DATA_COMMAND(oryx_mocListToCustomArray);
ORYX_DATA_COMMAND(oryx_mocCustomArrayToList);

#endif  // ORYX_DATA_EXPORTS_ADO_COMMANDS_H_
