// The exported path family: the engine's path handling for module code,
// one command per path function of the core (oryxlib/core/util/path.h),
// with its Linux rules: paths are GBK with "/" separators ("\" accepted
// where a path is normalised), a leading "/" is absolute, drive letters
// mean nothing, ".." never climbs above the root, comparisons and the
// extension filter of the listings are byte-exact, listings come in byte
// order of the names and do not follow symbolic links into directories.
//
// A null text is ""; an empty text result is a null pointer; a list result
// is a host array of host texts (an empty list has no elements). No
// command reports an error text.
//
// Thread safety: no state; any thread. The file system is not guarded
// against concurrent changes.
#ifndef ORYX_HELPER_EXPORTS_PATH_COMMANDS_H_
#define ORYX_HELPER_EXPORTS_PATH_COMMANDS_H_

#include <cstdint>

#include "oryxlib/core/export.h"
#include "oryxlib/core/host_record.h"

#define ORYX_PATH_COMMAND(name) ORYX_EXPORT void name(oryx::HostArg* result, int32_t argc, oryx::HostArg* args)

// Texts. Join (a, b) -> PathJoin. GetFileName (path, [keep extension,
// true]). GetFileExt (path, [lower case, false]). GetParentPath (path).
// GetParentName (path). Format (path) -> the normal form.
ORYX_PATH_COMMAND(oryx_globalpathJoin);
ORYX_PATH_COMMAND(oryx_globalpathGetFileName);
ORYX_PATH_COMMAND(oryx_globalpathGetFileExt);
ORYX_PATH_COMMAND(oryx_globalpathGetParentPath);
ORYX_PATH_COMMAND(oryx_globalpathGetParentName);
ORYX_PATH_COMMAND(oryx_globalpathFormat);

// Tests -> bool. IsFile / IsDir (path): an existing entry that is not a
// directory / a directory. IsAbsPath (path as passed): starts with "/" or
// holds "://". Contains (directory, path): the path lies at or below the
// directory ("/"-bounded, byte-exact).
ORYX_PATH_COMMAND(oryx_globalpathIsFile);
ORYX_PATH_COMMAND(oryx_globalpathIsDir);
ORYX_PATH_COMMAND(oryx_globalpathIsAbsPath);
ORYX_PATH_COMMAND(oryx_globalpathContains);

// Lists. GetDirList (directory) -> names of the sub-directories.
// GetFileList (directory, [extension, ""]) -> names of the files whose
// name ends in "." + extension (every file for ""). GetAllFiles
// (directory, [extension, ""]) -> paths relative to the directory, a
// directory's files before those below it, depth first.
ORYX_PATH_COMMAND(oryx_globalpathGetDirList);
ORYX_PATH_COMMAND(oryx_globalpathGetFileList);
ORYX_PATH_COMMAND(oryx_globalpathGetAllFiles);

// Changes -> bool. CopyDir (source, target): the tree copied, files of
// the same name replaced; on a failure what that level made is removed.
// MakeAnyDir (directory): creates it with every missing parent; true when
// it exists as a directory afterwards.
ORYX_PATH_COMMAND(oryx_globalpathCopyDir);
ORYX_PATH_COMMAND(oryx_globalpathMakeAnyDir);

#undef ORYX_PATH_COMMAND

#endif  // ORYX_HELPER_EXPORTS_PATH_COMMANDS_H_
