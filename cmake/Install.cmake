# The installed layout: cmake --install build --prefix DIR gives
#
#   DIR/bin/                 oryxserve, sitepack, logmonitor, oryx-tail,
#                            logsift, oryxdesk
#   DIR/lib/                 liboryx.so (the core), liboryx_runtime.so, the
#                            sample module 模块.so and libexample_app.so,
#                            liboryx-module.a (the binding a module links)
#   DIR/lib/pkgconfig/       oryx-module.pc
#   DIR/include/oryx/        the headers a module includes, by their paths
#                            in the tree ("binding/binding.h", ...)
#   DIR/share/oryx/          the template editor (模板编辑器/), the desktop's
#                            files (oryx.bin, template/, config/) and, in
#                            module/, the module skeleton and export map
#
# The programs find their libraries through RUNPATH $ORIGIN/../lib
# (CMAKE_INSTALL_RPATH) and their files from /proc/self/exe, so DIR can be
# anywhere; oryx-module.pc names its paths from its own place.

# The binding as one archive for modules built out of the tree.
add_library(oryx_module_binding STATIC $<TARGET_OBJECTS:oryx_binding>)
set_target_properties(oryx_module_binding PROPERTIES OUTPUT_NAME oryx-module)

install(TARGETS oryxserve sitepack logmonitor oryx-tail logsift oryxdesk_program RUNTIME DESTINATION bin)
install(TARGETS oryx oryx_runtime oryx_sample_module example_app LIBRARY DESTINATION lib)
install(TARGETS oryx_module_binding ARCHIVE DESTINATION lib)

set(ORYX_MODULE_HEADERS
  binding/binding.h binding/cache_exports.h binding/sample_module/sample_module.h
  oryxlib/core/export.h oryxlib/core/host_record.h oryxlib/core/library_record.h
  runtime/host_heap.h runtime/module_loader.h)
foreach(header ${ORYX_MODULE_HEADERS})
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION include/oryx/${dir})
endforeach()

install(DIRECTORY ${CMAKE_BINARY_DIR}/share/oryx/ DESTINATION share/oryx)
install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/oryx.bin DESTINATION share/oryx)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/oryxdesk/template ${PROJECT_SOURCE_DIR}/oryxdesk/config
        DESTINATION share/oryx)
install(FILES ${PROJECT_SOURCE_DIR}/binding/sample_module/sample_module.cc
              ${PROJECT_SOURCE_DIR}/binding/module_exports.map
        DESTINATION share/oryx/module)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/oryx-module.pc DESTINATION lib/pkgconfig)
