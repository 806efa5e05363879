# The logic sources of a subsystem folder: its *.cpp and those of its family subfolders (core/market/),
# never those of forms/ or controls/, nor of a subfolder that is a library of its own (has a
# CMakeLists.txt).
function(qor_logic_sources out)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(logic "")
  foreach(f ${all})
    if(f MATCHES "(^|/)(forms|controls)/")
      continue()
    endif()
    get_filename_component(dir ${f} DIRECTORY)
    set(own FALSE)
    while(dir)
      if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
        set(own TRUE)
      endif()
      get_filename_component(dir ${dir} DIRECTORY)
    endwhile()
    if(NOT own)
      list(APPEND logic ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    endif()
  endforeach()
  set(${out} ${logic} PARENT_SCOPE)
endfunction()

# Links `target` to those of `deps` that exist once the whole tree is configured (called deferred, so the
# order in which the subsystem folders are added does not matter).
function(qor_link_existing target)
  foreach(dep ${ARGN})
    if(TARGET ${dep})
      target_link_libraries(${target} PUBLIC ${dep})
    endif()
  endforeach()
endfunction()

# Schedules qor_link_existing for the end of the configuration, with the names fixed now (a deferred
# call would otherwise read its arguments' variables only when it runs).
function(qor_defer_link target)
  # Imported targets (Qt6::Multimedia) are seen only in the folder that found them: link those now.
  set(ours "")
  foreach(dep ${ARGN})
    if(dep MATCHES "::")
      target_link_libraries(${target} PUBLIC ${dep})
    else()
      list(APPEND ours ${dep})
    endif()
  endforeach()
  string(JOIN " " deps ${ours})
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL qor_link_existing ${target} ${deps})")
endfunction()

# One subsystem folder: its logic (*.cpp and family subfolders, no Qt) becomes qor_<name>, its windows
# (forms/*.cpp, controls/*.cpp) qor_<name>_forms; libraries that do not exist (yet) are skipped.
function(qor_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;FORMS_DEPENDS" ${ARGN})
  qor_logic_sources(logic)
  if(logic)
    qor_library(qor_${name} ${logic})
    qor_defer_link(qor_${name} ${ARG_DEPENDS})
    set_property(GLOBAL APPEND PROPERTY QOR_SUBSYSTEM_LIBRARIES qor_${name})
  endif()
  if(QOR_BUILD_GUI)
    file(GLOB forms CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/forms/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/controls/*.cpp)
    if(forms)
      qor_library(qor_${name}_forms ${forms})
      set_target_properties(qor_${name}_forms PROPERTIES AUTOMOC ON)
      if(QOR_SANITIZE)
        # The sanitizer build has the windows for the typing road alone: unoptimised they compile in about
        # half the time, and are no less instrumented.
        target_compile_options(qor_${name}_forms PRIVATE -O0)
      endif()
      target_link_libraries(qor_${name}_forms PUBLIC qor_platform_ui_qt Qt6::Widgets)
      qor_defer_link(qor_${name}_forms qor_${name} ${ARG_FORMS_DEPENDS})
      set_property(GLOBAL APPEND PROPERTY QOR_SUBSYSTEM_FORMS_LIBRARIES qor_${name}_forms)
    endif()
  endif()
endfunction()

# The tests of one subsystem: tests/<dir>/*.cpp (and family subfolders) against qor_<name>,
# tests/<dir>/forms/*.cpp against qor_<name>_forms (offscreen).
function(qor_subsystem_tests name)
  qor_logic_sources(logic)
  if(logic AND TARGET qor_${name})
    qor_test(qor_${name}_tests ${logic})
    target_link_libraries(qor_${name}_tests PRIVATE qor_${name} qor_platform_ui)
  endif()
  if(QOR_BUILD_GUI AND TARGET qor_${name}_forms)
    file(GLOB forms CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/forms/*.cpp)
    if(forms)
      qor_test(qor_${name}_forms_tests ${forms})
      target_link_libraries(qor_${name}_forms_tests PRIVATE qor_${name}_forms Qt6::Widgets Qt6::Test)
    endif()
  endif()
endfunction()
