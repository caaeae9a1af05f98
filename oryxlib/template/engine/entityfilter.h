// The entity filter: decodes HTML character references (named "lt", "gt",
// "quot", "amp", "apos" in any ASCII case; "#NNN" and "#xHH") byte by byte,
// so that the JavaScript parser sees a JavaScript attribute value as the
// browser will run it.
//
// Thread safety: a filter belongs to one thread.
#ifndef ORYX_TEMPLATE_ENGINE_ENTITYFILTER_H_
#define ORYX_TEMPLATE_ENGINE_ENTITYFILTER_H_

namespace oryx {
namespace tpl {

constexpr int HTMLPARSER_MAX_ENTITY_SIZE = 10;

struct EntityFilter {
  int buffer_pos;
  int in_entity;
  char buffer[HTMLPARSER_MAX_ENTITY_SIZE];
  char output[HTMLPARSER_MAX_ENTITY_SIZE];
};

// Null when memory runs out.
EntityFilter* entityfilter_new();
void entityfilter_delete(EntityFilter* f);
void entityfilter_copy(EntityFilter* dst, const EntityFilter* src);
// Outside an entity, empty buffer.
void entityfilter_reset(EntityFilter* f);
// Feeds one byte; returns the decoded text it completes (NUL-terminated,
// possibly empty), valid until the next call. A reference ends at ';' or a
// white-space byte; one longer than 8 bytes is given up and passed on as
// written; an unknown one is passed on with its terminating byte.
const char* entityfilter_process(EntityFilter* f, char c);

}  // namespace tpl
}  // namespace oryx

#endif  // ORYX_TEMPLATE_ENGINE_ENTITYFILTER_H_
