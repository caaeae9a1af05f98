#include "oryxlib/helper/validator.h"

namespace oryx {

VVAValidator::VVAValidator(const VVAValidator& other) : items_(other.items_), scenes_(other.scenes_) {}

void VVAValidator::Clear() {
  items_.clear();
  scenes_.clear();
  has_selected_ = false;
  selected_scene_.clear();
}

}  // namespace oryx
