# Writes the plug-in's build date, as the compiler's __DATE__ spells it ("Dec 25 2026",
# "Jan  5 2027"), into a header, so that two builds of one commit give the same file:
#   cmake -DSOURCE_DIR=TREE -DOUTPUT=HEADER -P BuildDate.cmake
# The date is the day, in UTC, of SOURCE_DATE_EPOCH when the environment sets it, else of the
# commit checked out in TREE, else (TREE is no git checkout) of the moment of the build. The
# header is rewritten only when the date changes, so that an unchanged one compiles nothing anew.
cmake_minimum_required(VERSION 3.25)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  set(origin "SOURCE_DATE_EPOCH")
else()
  # Only the tree's own repository counts, not one that a copy of the tree happens to lie in.
  execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse --show-toplevel
                  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  file(REAL_PATH "${SOURCE_DIR}" tree)
  if(NOT failed)
    file(REAL_PATH "${top}" top)
  endif()
  if(NOT failed AND top STREQUAL tree)
    execute_process(COMMAND git -C "${SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE failed ERROR_QUIET)
    set(origin "the commit")
  endif()
  if(failed OR NOT top STREQUAL tree OR "${epoch}" STREQUAL "")
    string(TIMESTAMP epoch "%s" UTC)
    set(origin "the clock")
  endif()
endif()
if(NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH must be seconds since 1970-01-01 UTC, not \"${epoch}\"")
endif()

# string(TIMESTAMP) reads SOURCE_DATE_EPOCH itself. Month names are spelled here, as strftime's
# follow the locale.
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
string(TIMESTAMP month "%m" UTC)
string(TIMESTAMP day "%d" UTC)
string(TIMESTAMP year "%Y" UTC)
set(names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
math(EXPR index "${month} - 1")
list(GET names ${index} month)
string(REGEX REPLACE "^0" " " day "${day}")
set(date "${month} ${day} ${year}")

set(text "// Made by cmake/BuildDate.cmake from ${origin}.\n#define VESPERON_BUILD_DATE \"${date}\"\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
