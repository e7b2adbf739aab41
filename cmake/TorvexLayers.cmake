# SPDX-License-Identifier: MIT
# Layers as build targets. A layer's sources see the include roots of the layer itself and of
# the layers it links, nothing else: torvex_layer() stages each of its folders as a symbolic link
# under ${CMAKE_BINARY_DIR}/include/<target>/ and gives the target that root, never the source
# tree. An include of a layer the target does not link finds no such file, and the build stops.

get_filename_component(TORVEX_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

# torvex_stage_folders(<root> <folder>...): <root>/<folder> becomes a link to the source folder
# (folders relative to the top of the source tree).
function(torvex_stage_folders root)
  foreach(folder IN LISTS ARGN)
    set(link "${root}/${folder}")
    get_filename_component(parent "${link}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    if(IS_SYMLINK "${link}")
      file(REMOVE "${link}")
    elseif(IS_DIRECTORY "${link}")
      # A build tree from before a folder moved may hold a real directory here.
      file(REMOVE_RECURSE "${link}")
    endif()
    file(CREATE_LINK "${TORVEX_SOURCE_ROOT}/${folder}" "${link}" SYMBOLIC)
  endforeach()
endfunction()

# torvex_layer(<target> FOLDERS <folder>... [LINKS <target>...] [EXCLUDE <regex>...]
#              [SOURCES <file>...])
# A static library of every .cpp under the folders (less those EXCLUDE matches, plus SOURCES), or
# an INTERFACE library when there are none, whose users see the folders and the LINKS.
function(torvex_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 L "" "" "FOLDERS;LINKS;EXCLUDE;SOURCES")
  set(root "${CMAKE_BINARY_DIR}/include/${name}")
  torvex_stage_folders("${root}" ${L_FOLDERS})
  set(sources)
  foreach(folder IN LISTS L_FOLDERS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${TORVEX_SOURCE_ROOT}/${folder}/*.cpp")
    list(APPEND sources ${found})
  endforeach()
  foreach(regex IN LISTS L_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${regex}")
  endforeach()
  list(APPEND sources ${L_SOURCES})
  if(sources)
    add_library(${name} STATIC ${sources})
    # Installed, every layer's headers are under one root (cmake/TorvexInstall.cmake).
    target_include_directories(${name} PUBLIC "$<BUILD_INTERFACE:${root}>"
                                              "$<INSTALL_INTERFACE:include/torvex>")
    target_link_libraries(${name} PUBLIC ${L_LINKS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "$<BUILD_INTERFACE:${root}>"
                                                 "$<INSTALL_INTERFACE:include/torvex>")
    target_link_libraries(${name} INTERFACE ${L_LINKS})
    # Headers nobody compiles alone could include what their layer may not see and still build
    # wherever they are used: each is compiled once on its own, seeing only its layer's links.
    set(checks)
    foreach(folder IN LISTS L_FOLDERS)
      file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE "${TORVEX_SOURCE_ROOT}"
           "${TORVEX_SOURCE_ROOT}/${folder}/*.h")
      foreach(header IN LISTS headers)
        string(MAKE_C_IDENTIFIER "${header}" stem)
        set(check "${CMAKE_BINARY_DIR}/header_checks/${name}/${stem}.cpp")
        file(CONFIGURE OUTPUT "${check}" CONTENT "#include \"${header}\"\n")
        list(APPEND checks "${check}")
      endforeach()
    endforeach()
    if(checks)
      add_library(${name}_headers OBJECT ${checks})
      target_link_libraries(${name}_headers PRIVATE ${name})
    endif()
  endif()
endfunction()

# A door starts for every caller: the C++ runtime linked in saves the dynamic linker resolving
# libstdc++'s thousands of symbols at each start (about a third of the instructions to the
# first byte). Sanitized builds keep the shared runtime the sanitizers expect.
function(torvex_door_runtime target)
  if(NOT TORVEX_SANITIZE)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()

# torvex_add_door(<name> [LINKS <target>...]): the door in app/<name>/. Its flow in the library
# <name>_app (everything but main.cpp, for tests), which sees the kit and the layers under it;
# the executable <name> is main.cpp with that library and the frame. The e2e tests find every
# door added here (TORVEX_DOORS).
function(torvex_add_door name)
  cmake_parse_arguments(PARSE_ARGV 1 D "" "" "LINKS")
  torvex_layer(${name}_app FOLDERS app/${name} EXCLUDE "/app/${name}/main\\.cpp$"
               LINKS torvex_kit ${D_LINKS})
  add_executable(${name} "${TORVEX_SOURCE_ROOT}/app/${name}/main.cpp")
  target_link_libraries(${name} PRIVATE ${name}_app torvex_door)
  torvex_door_runtime(${name})
  if(TORVEX_LINK_ORDER)  # a new order takes effect at the next build
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${TORVEX_LINK_ORDER})
  endif()
  set_property(GLOBAL APPEND PROPERTY TORVEX_DOORS ${name})
  install(TARGETS ${name} RUNTIME DESTINATION bin)
endfunction()
