# Sets ASIOLOOP_FUZZ_TARGETS from tests/fuzz/targets.txt, the one list of the
# fuzz targets, and configures again when the list changes.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/targets.txt ASIOLOOP_FUZZ_TARGETS REGEX "^[A-Za-z0-9_]+$")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/targets.txt)
