/*
 * Exposes the core path functions to modules. A command takes its texts through KeyArg, calls one
 * path function and writes a text, a bool or an array of names into the result record. Where the
 * signature is plain, the function is a template argument of TextOfPath, TestOfPath or
 * TestOfPaths; commands with a flag or a list result are written out. Path rules live in the core
 * functions, not here.
 */
#include "oryxlib/helper/exports/path_commands.h"

#include <string>
#include <vector>

#include "oryxlib/core/command.h"
#include "oryxlib/core/exports/container_args.h"
#include "oryxlib/core/util/path.h"

namespace oryx {
namespace {

using detail::KeyArg;

// An omitted flag takes the fallback, while a passed false stays false even where the fallback is
// true.
bool BoolArg(int32_t argc, const HostArg* args, int32_t i, bool fallback) {
  return HasArg(argc, args, i) ? ArgBool(args[i]) : fallback;
}

// A host array of host texts, one per name, in order.
void PutNames(HostArg* r, const std::vector<std::string>& names) {
  // The array is sized to the list up front, so slot i belongs to names[i] and the order of the
  // list is kept.
  void** array = MakeHostArray(static_cast<int32_t>(names.size()));
  // Without an array there is nothing to fill, and the null pointer itself becomes the result.
  if (array) {
    auto** slots = static_cast<char**>(GetHostArrayElements(array));
    for (std::size_t i = 0; i < names.size(); ++i) slots[i] = MakeHostText(names[i]);
  }
  SetPtrResult(r, array);
}

// The command of a path function of one text.
template <std::string (*f)(const std::string&)>
void TextOfPath(HostArg* r, int32_t argc, HostArg* args) {
  // The path function is fixed at compile time, so a new command of this shape needs one line and
  // no table. An omitted path is not refused here; it reaches f as the empty text.
  detail::PutTextResult(r, f(KeyArg(argc, args, 0)));
}
template <bool (*f)(const std::string&)>
void TestOfPath(HostArg* r, int32_t argc, HostArg* args) {
  SetBoolResult(r, f(KeyArg(argc, args, 0)));
}
// The two texts go to f in argument order, which matters for functions that are not symmetric,
// such as PathContains with the directory first and PathCopyDir with the source first.
template <bool (*f)(const std::string&, const std::string&)>
void TestOfPaths(HostArg* r, int32_t argc, HostArg* args) {
  SetBoolResult(r, f(KeyArg(argc, args, 0), KeyArg(argc, args, 1)));
}

}  // namespace
}  // namespace oryx

using oryx::HostArg;
using oryx::detail::KeyArg;

// ---- texts ------------------------------------------------------------------------

ORYX_EXPORT void oryx_globalpathJoin(HostArg* result, int32_t argc, HostArg* args) {
  oryx::detail::PutTextResult(result, oryx::PathJoin(KeyArg(argc, args, 0), KeyArg(argc, args, 1)));
}

ORYX_EXPORT void oryx_globalpathGetFileName(HostArg* result, int32_t argc, HostArg* args) {
  // Omitting the flag keeps the extension, so "/a/b.txt" gives "b.txt"; passing false asks for the
  // name without it.
  oryx::detail::PutTextResult(result,
                              oryx::PathGetFileName(KeyArg(argc, args, 0), oryx::BoolArg(argc, args, 1, true)));
}

ORYX_EXPORT void oryx_globalpathGetFileExt(HostArg* result, int32_t argc, HostArg* args) {
  // The default here is the opposite of the file name command's: an omitted flag leaves the letter
  // case as it stands in the path.
  oryx::detail::PutTextResult(result,
                              oryx::PathGetFileExt(KeyArg(argc, args, 0), oryx::BoolArg(argc, args, 1, false)));
}

ORYX_EXPORT void oryx_globalpathGetParentPath(HostArg* result, int32_t argc, HostArg* args) {
  oryx::TextOfPath<oryx::PathGetParentPath>(result, argc, args);
}

ORYX_EXPORT void oryx_globalpathGetParentName(HostArg* result, int32_t argc, HostArg* args) {
  oryx::TextOfPath<oryx::PathGetParentName>(result, argc, args);
}

ORYX_EXPORT void oryx_globalpathFormat(HostArg* result, int32_t argc, HostArg* args) {
  oryx::TextOfPath<oryx::PathFormat>(result, argc, args);
}

// ---- tests ------------------------------------------------------------------------------

ORYX_EXPORT void oryx_globalpathIsFile(HostArg* result, int32_t argc, HostArg* args) {
  oryx::TestOfPath<oryx::PathIsFile>(result, argc, args);
}

ORYX_EXPORT void oryx_globalpathIsDir(HostArg* result, int32_t argc, HostArg* args) {
  oryx::TestOfPath<oryx::PathIsDir>(result, argc, args);
}

ORYX_EXPORT void oryx_globalpathIsAbsPath(HostArg* result, int32_t argc, HostArg* args) {
  oryx::TestOfPath<oryx::PathIsAbsPath>(result, argc, args);
}

ORYX_EXPORT void oryx_globalpathContains(HostArg* result, int32_t argc, HostArg* args) {
  oryx::TestOfPaths<oryx::PathContains>(result, argc, args);
}

// ---- lists --------------------------------------------------------------------------------

ORYX_EXPORT void oryx_globalpathGetDirList(HostArg* result, int32_t argc, HostArg* args) {
  oryx::PutNames(result, oryx::PathGetDirList(KeyArg(argc, args, 0)));
}

ORYX_EXPORT void oryx_globalpathGetFileList(HostArg* result, int32_t argc, HostArg* args) {
  // An omitted extension arrives as the empty text, which the listing takes as no filter, so
  // leaving it out and passing "" mean the same.
  oryx::PutNames(result, oryx::PathGetFileList(KeyArg(argc, args, 0), KeyArg(argc, args, 1)));
}

ORYX_EXPORT void oryx_globalpathGetAllFiles(HostArg* result, int32_t argc, HostArg* args) {
  oryx::PutNames(result, oryx::PathGetAllFiles(KeyArg(argc, args, 0), KeyArg(argc, args, 1)));
}

// ---- changes ------------------------------------------------------------------------------

ORYX_EXPORT void oryx_globalpathCopyDir(HostArg* result, int32_t argc, HostArg* args) {
  // The change commands share the test templates because they too map paths to a bool; here the
  // bool reports success, and the call alters the file system.
  oryx::TestOfPaths<oryx::PathCopyDir>(result, argc, args);
}

ORYX_EXPORT void oryx_globalpathMakeAnyDir(HostArg* result, int32_t argc, HostArg* args) {
  oryx::TestOfPath<oryx::PathMakeAnyDir>(result, argc, args);
}
