# Compiles the front end's build output into a C++ source: every file gzip-compressed
# (gzip -9n: no name or time stamp, so the same input gives the same bytes).
# Usage: cmake -DDIST_DIR=<vite output> -DOUTPUT=<file.cpp> -DGZIP=<gzip> -P embed_assets.cmake
if(NOT DIST_DIR OR NOT OUTPUT OR NOT GZIP)
  message(FATAL_ERROR "embed_assets.cmake needs DIST_DIR, OUTPUT and GZIP")
endif()
if(NOT EXISTS "${DIST_DIR}/index.html")
  message(FATAL_ERROR "No front-end build in ${DIST_DIR}")
endif()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${DIST_DIR}" "${DIST_DIR}/*")
list(SORT files)
set(work "${OUTPUT}.gz.d")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")

set(arrays "")
set(table "")
set(index 0)
foreach(rel IN LISTS files)
  set(gz "${work}/${index}.gz")
  execute_process(COMMAND "${GZIP}" -9n -c "${DIST_DIR}/${rel}"
                  OUTPUT_FILE "${gz}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${rel}")
  endif()
  file(READ "${gz}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "const unsigned char file_${index}[] = {\n${bytes}\n};\n")
  string(APPEND table "    {\"/${rel}\", file_${index}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(REMOVE_RECURSE "${work}")

set(source "// Generated from the front end's build output by scripts/embed_assets.cmake; do not edit.
#include \"embedded_assets.hpp\"

namespace wyr {
namespace {
${arrays}
const EmbeddedFile kFiles[] = {
${table}};
}  // namespace

std::span<const EmbeddedFile> embedded_files() { return kFiles; }

}  // namespace wyr
")
# Rewrite only on change, so an unchanged front end recompiles nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL source)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${source}")
