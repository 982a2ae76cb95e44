# What the build takes from outside the source tree, found once for every
# folder and every build, native and the mingw-w64 cross builds alike: the
# JSON library, and npm with the one rule that installs pinned packages.

# The JSON library, header-only, as one imported target seen everywhere. A
# cross build reaches its headers alone, through a folder of links: the host's
# whole /usr/include would shadow the target's C headers.
if(CMAKE_CROSSCOMPILING)
  find_path(ASIOLOOP_NLOHMANN_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(jsonInclude ${CMAKE_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${jsonInclude})
  file(CREATE_LINK ${ASIOLOOP_NLOHMANN_INCLUDE}/nlohmann ${jsonInclude}/nlohmann SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
  target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${jsonInclude})
else()
  find_package(nlohmann_json 3 REQUIRED GLOBAL)
endif()

# npm and node: the viewer's plotting library comes from npm, and the browser
# test runs on node. Whoever needs them says what is missing.
find_program(ASIOLOOP_NPM npm)
find_program(ASIOLOOP_NODE node)

# asioloop_npm_ci(FOLDER <dir> SOURCE <dir> STAMP <var> COMMENT <text> [BYPRODUCTS <file>...])
# Installs the packages pinned by SOURCE's package.json and package-lock.json
# into FOLDER, a folder of the build tree, never the source tree, so builds of
# different presets keep their own node_modules. Sets STAMP to the file that
# marks the install done, for rules that need the packages to depend on.
function(asioloop_npm_ci)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "FOLDER;SOURCE;STAMP;COMMENT" "BYPRODUCTS")
  if(NOT ASIOLOOP_NPM)
    message(FATAL_ERROR "npm not found: it installs the packages of ${arg_SOURCE} (Debian: nodejs npm)")
  endif()
  set(stamp ${arg_FOLDER}/installed.stamp)
  file(MAKE_DIRECTORY ${arg_FOLDER})
  add_custom_command(OUTPUT ${stamp}
    BYPRODUCTS ${arg_BYPRODUCTS}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different
      ${arg_SOURCE}/package.json ${arg_SOURCE}/package-lock.json ${arg_FOLDER}
    COMMAND ${ASIOLOOP_NPM} ci --ignore-scripts --no-audit --no-fund --loglevel=error
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    WORKING_DIRECTORY ${arg_FOLDER}
    DEPENDS ${arg_SOURCE}/package.json ${arg_SOURCE}/package-lock.json
    COMMENT ${arg_COMMENT}
    VERBATIM)
  set(${arg_STAMP} ${stamp} PARENT_SCOPE)
endfunction()
