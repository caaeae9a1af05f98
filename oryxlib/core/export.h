// Export macro for the core library's extern "C" commands. Everything else
// in the engine is built with hidden visibility.
#ifndef ORYX_CORE_EXPORT_H_
#define ORYX_CORE_EXPORT_H_

#define ORYX_EXPORT extern "C" __attribute__((visibility("default")))

#endif  // ORYX_CORE_EXPORT_H_
