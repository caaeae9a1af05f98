// The template editor's routes, view functions of the editor server
// (editor_server.h) under "/@@__EDITOR__/":
//
//   /sync          file, encoding, tpl, row, column -> {"result": true } or
//                  {"result": false }: keeps the unsaved text and cursor
//   /save          file, encoding, tpl -> the same answers: writes the file
//   /stat          {"stat": true } while the site is in edit mode, else
//                  {"stat": false }
//   /create_modal  sql, server, encoding -> an indented JSON object with
//                  "result" and "datas" (the column names of the query's
//                  first row) or "message"
//
// "tpl" is converted from GBK to "encoding" (the page charset) when that is
// given. Every route answers 403 ("Forbidden") to a request the editor gate
// does not admit (editor_gate.h); sync, save and create_modal also answer
// 405 to a method other than POST and 403 to a request from another
// origin. Refused requests change nothing.
//
// sync and save accept only a template the editor may write
// (ResolveEditorTarget); sync keeps at most EditorData's limits.
//
// Thread safety: the routes run on the site's workers, several at once;
// they share only the editor's EditorData (locked) and the file system.
#ifndef ORYX_HTTP_SITE_EDITOR_EDITOR_ROUTES_H_
#define ORYX_HTTP_SITE_EDITOR_EDITOR_ROUTES_H_

#include <cstdint>
#include <string>

namespace oryx {

namespace http_server {
class ZNHttpServer;
}

// View functions (request handle, response handle) -> whether the answer
// was written.
bool EditorSync(intptr_t request, intptr_t response);
bool EditorSave(intptr_t request, intptr_t response);
bool EditorStat(intptr_t request, intptr_t response);
bool EditorCreateModal(intptr_t request, intptr_t response);

// A template file the editor may keep unsaved work for and write.
struct EditorTarget {
  std::string key;   // the file's path as the editor names it (normal form)
  std::string real;  // its real path: the file written
};

// Resolves `file` (a path, or a name relative to the template directory of
// `top`) to a template the editor may write: its real path (links
// resolved; for a file yet to be made, its directory's) lies strictly
// inside, byte-exact at a "/" boundary, the real template directory of
// `top` or of a site mounted below it (editor servers excepted), and ends
// in that site's `tpl-ext` or `tpl-ext` + ".qsql". False for anything else:
// an empty name, a directory, a dangling link, a missing directory.
bool ResolveEditorTarget(http_server::ZNHttpServer* top, const std::string& file, EditorTarget* out);

}  // namespace oryx

#endif  // ORYX_HTTP_SITE_EDITOR_EDITOR_ROUTES_H_
