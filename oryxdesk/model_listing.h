// Internal: the page's form of one object-mapping model.
#ifndef ORYX_ORYXDESK_MODEL_LISTING_H_
#define ORYX_ORYXDESK_MODEL_LISTING_H_

#include "oryxdesk/script_value.h"

namespace oryx {

struct VXObjectInfo;

namespace desk {

// {"source_name", "name" (the model's name without what follows its last
// "."), "nickname" (its table, the same way), "datas": [{"name",
// "nickname" (the column; "" when none), "otype" (the type name), "id"}]};
// "datas" is undefined for a model without fields.
ScriptValue ModelToScript(const VXObjectInfo& model);

}  // namespace desk
}  // namespace oryx

#endif  // ORYX_ORYXDESK_MODEL_LISTING_H_
