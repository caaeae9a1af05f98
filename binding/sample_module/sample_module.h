// The sample module 模块: the smallest complete site module and the shape a
// module author starts from. It owns one site server object (created when
// the library starts, released by its exit callback), hands the server's
// address to the program that loads it through its export 模块, and lets
// the engine call ModuleInit on that server after the configuration is
// read and before the site listens.
//
// sample_module.cc is the skeleton; an author writes the two routines
// below in a file of their own (module_init.cc holds the sample's, which
// are empty). Every command is reached by number through the binding
// (binding/binding.h), texts are GBK, and a server object argument carries
// the type word kServerObject.
#ifndef ORYX_BINDING_SAMPLE_MODULE_SAMPLE_MODULE_H_
#define ORYX_BINDING_SAMPLE_MODULE_SAMPLE_MODULE_H_

#include <cstdint>

#include "oryxlib/core/host_record.h"

// The type word of a site server object in this module: library 2 (after
// the runtime's own), type 1.
constexpr uint32_t kServerObject = 0x20001;

// Called by the engine with the module server's address once the loading
// program mounted it and the configuration is loaded: subscribe views,
// read settings, take the object-mapping centre here.
void ModuleInit(intptr_t server);

// Called once when the library starts, after the server object exists.
void ModuleOnStartup();

// The module's server object cell (runtime memory holding the server).
oryx::HostCell* ModuleServerCell();

#endif  // ORYX_BINDING_SAMPLE_MODULE_SAMPLE_MODULE_H_
