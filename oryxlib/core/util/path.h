// Paths and the few file-system operations the engine needs.
//
// Every engine path is a GBK byte string with "/" as separator; a path is
// absolute when it starts with "/" (drive letters mean nothing here). The
// text operations touch no file system. The file-system operations hand
// every path through the file-name boundary (file_names.h) and return
// listed names in GBK. Comparisons are byte-exact (case-sensitive).
// Queries answer false, 0, "" or an empty list when the file system
// refuses; nothing is reported in words.
//
// Thread safety: no shared state; any thread.
#ifndef ORYX_CORE_UTIL_PATH_H_
#define ORYX_CORE_UTIL_PATH_H_

#include <cstdint>
#include <string>
#include <vector>

namespace oryx {

// ---- Text operations -------------------------------------------------

// Turns every "\" into "/", except a 0x5C that is the second byte of a GBK
// character.
std::string PathSlashes(const std::string& path);

// The normal form:
//  1. leading and trailing spaces and tabs removed (TrimBlanks: a text of
//     blanks only stays as it is);
//  2. "\" made "/" (PathSlashes);
//  3. runs of "/" made one "/"; in a URL form ("scheme://...", not starting
//     with "/") the "://" stays;
//  4. "." segments removed and ".." segments resolved against the segment
//     before them, a final one too. An absolute path keeps its leading "/"
//     and never climbs above it ("/w/.." -> "/", "/.." -> "/"); a URL never
//     climbs into its authority; a relative path keeps the ".." it cannot
//     resolve ("../a" stays, "a/../../b" -> "../b"), and one that resolves
//     to nothing becomes ".". A trailing "/" stays when the input had one.
// Examples: "/a/./b" -> "/a/b", " \\a\\\\b\\.\\c\\..\\d " -> "/a/b/d",
// "abc://host//x///y" -> "abc://host/x/y", "./x" -> "x", "a/b/.." -> "a".
std::string PathFormat(const std::string& path);

// Joins two paths: both trimmed and given "/" for "\", trailing "/" of `a`
// and leading "/" of `b` dropped, then PathFormat(a + "/" + b). An empty
// `a` gives "/" + b (absolute); an empty `b` gives a + "/".
std::string PathJoin(const std::string& a, const std::string& b);

// The last segment of the formatted path (a trailing "/" ignored); without
// the part from its last "." when `with_extension` is false. "" for "",
// "/" or "//".
std::string PathGetFileName(const std::string& path, bool with_extension);

// The bytes after the last "." of the path's last non-empty segment
// (segments split at "/" and "\"), A-Z lower-cased when `lower_case`; ""
// when that segment has no ".". "/a.d/file" gives "".
std::string PathGetFileExt(const std::string& path, bool lower_case);

// The directory holding the formatted path, with a trailing "/":
// "/a/b/" -> "/a/", "/a" -> "/", "a/b" -> "a/"; "" for "/", "a" and "".
std::string PathGetParentPath(const std::string& path);

// PathGetFileName(PathGetParentPath(path), true); "" without a parent.
std::string PathGetParentName(const std::string& path);

// True when the path, as passed, starts with "/" or contains "://".
bool PathIsAbsPath(const std::string& path);

// True when the formatted `path` lies at or below the formatted `base`:
// base (with "/" appended unless empty or ending in "/") is a byte-exact
// prefix of path (with "/" appended unless ending in "/"). "/site"
// contains "/site" and "/site/x", not "/site2/x" nor "/Site/x".
bool PathContains(const std::string& base, const std::string& path);

// When the formatted `path` starts with the formatted `base` followed by
// "/", the rest behind the base: "/site", "/site/a/b.htm" -> "a/b.htm", or
// "/a/b.htm" with `keep_slash`. "" otherwise and for an empty base.
std::string PathMakeRelative(const std::string& base, const std::string& path,
                             bool keep_slash);

// ---- File-system queries ---------------------------------------------

// The path exists (file, directory or anything else; links followed).
bool PathFileExists(const std::string& path);
// The path exists and is a directory (links followed).
bool PathIsDir(const std::string& path);
bool PathIsDirectory(const std::string& path);  // the same as PathIsDir
// The path exists and is not a directory (links followed).
bool PathIsFile(const std::string& path);
// The 64-bit size of the file; 0 when its status cannot be read.
int64_t PathGetFileSize(const std::string& path);
// The running program's path (/proc/self/exe), formatted, in GBK.
std::string GetModulePath();
// PathGetParentPath(GetModulePath()): ends with "/".
std::string GetAppDir();
// The absolute path of an existing file or directory with every link,
// "." and ".." resolved (realpath(3)), in GBK; "" when it does not exist
// or cannot be resolved.
std::string PathRealPath(const std::string& path);
// The path exists as an entry of its own, a dangling link included (links
// not followed).
bool PathEntryExists(const std::string& path);

// ---- Directory operations --------------------------------------------
// Listings are sorted by byte order of the GBK names, so they are the same
// from run to run.

// Names of the directories directly inside `dir` ("." and ".." left out);
// a symbolic link to a directory is listed. Empty when `dir` cannot be
// listed.
std::vector<std::string> PathGetDirList(const std::string& dir);

// Names of the entries directly inside `dir` that are not directories
// (links followed) whose name ends with "." + `extension` (byte-exact; "*"
// and "?" in the extension are wildcards), or every such entry when
// `extension` is empty.
std::vector<std::string> PathGetFileList(const std::string& dir,
                                         const std::string& extension);

// Every file below `dir` at any depth that PathGetFileList would list, as a
// path relative to `dir` ("x.txt", "sub/y.txt"): the directory's own files
// first, then, directory by directory, everything below each. Symbolic
// links to directories are not followed.
std::vector<std::string> PathGetAllFiles(const std::string& dir,
                                         const std::string& extension);

// Creates the directory and every missing parent (mode 0777 less the
// umask). True when it exists as a directory afterwards.
bool PathMakeAnyDir(const std::string& path);

// Removes one empty directory; true when removed.
bool PathRemoveDir(const std::string& path);

// Copies the tree `source` into `target` (created with its parents):
// directories are created, regular files copied with their permissions
// (an existing file of the same name is replaced whole), symbolic links
// recreated as links (never followed, so a link loop is copied as a link),
// other kinds of entries (sockets, pipes, devices) skipped. A target inside
// the source is refused. On a failure at one level, the files that level
// created (never a file that was there before) and the directories it
// created are removed, and the result is false.
bool PathCopyDir(const std::string& source, const std::string& target);

}  // namespace oryx

#endif  // ORYX_CORE_UTIL_PATH_H_
