// The sample's own routines: empty places for the author's code.
#include "binding/sample_module/sample_module.h"

void ModuleInit(intptr_t /*server*/) {}

void ModuleOnStartup() {}
