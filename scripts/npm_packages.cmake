# Installs the front end's npm packages with `npm ci` unless node_modules already
# matches package-lock.json (npm writes node_modules/.package-lock.json at each install).
# Usage: cmake -DUI_DIR=<desktop/ui> -DNPM=<npm> -P npm_packages.cmake
set(installed "${UI_DIR}/node_modules/.package-lock.json")
if(EXISTS "${installed}" AND NOT "${UI_DIR}/package-lock.json" IS_NEWER_THAN "${installed}")
  return()
endif()
execute_process(COMMAND "${NPM}" ci --no-audit --no-fund WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "npm ci failed in ${UI_DIR}")
endif()
