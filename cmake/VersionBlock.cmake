# The version block: the program's identity from identity.ini, embedded in
# every executable as the ELF section .zorv_version.
#
# The section holds NUL-terminated "path=value" texts, so that
# `readelf -p .zorv_version <program>` lists them:
#
#   ZORV VERSION BLOCK 1
#   \=0.1.1.0 0.1.1.0                                (file and product version)
#   \VarFileInfo\Translation=0409fde9                (language, code page)
#   \StringFileInfo\0409fde9\ProductName=Plovik      (one per string value)
#
# and an empty text at the end. platform/VersionBlock.h reads it back; the
# two sides agree on this layout and nothing else.
#
# zorv_version_block is an object library: linking it into a program adds the
# section to that program (and only to programs: a static library would
# drop the unreferenced object). The block is marked `retain`, so that an
# optimised link, which drops the sections nothing refers to, keeps it.

set(ZORV_IDENTITY_FILE ${PROJECT_SOURCE_DIR}/identity.ini)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZORV_IDENTITY_FILE})

# English (United States), UTF-8: the language and code page of every text.
set(ZORV_VERSION_TRANSLATION "0409fde9")

function(zorv_escape_c_text OUT text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${OUT} "${text}" PARENT_SCOPE)
endfunction()

function(zorv_generate_version_block OUTPUT)
  file(STRINGS ${ZORV_IDENTITY_FILE} lines ENCODING UTF-8)
  set(names "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    if(NOT line MATCHES "^([A-Za-z][A-Za-z0-9]*)=(.*)$")
      message(FATAL_ERROR "identity.ini: not a Name=Value line: ${line}")
    endif()
    set(name ${CMAKE_MATCH_1})
    string(STRIP "${CMAKE_MATCH_2}" value)
    if(DEFINED identity_${name})
      message(FATAL_ERROR "identity.ini: ${name} given twice")
    endif()
    set(identity_${name} "${value}")
    list(APPEND names ${name})
  endforeach()

  foreach(part Major Minor Build Revision)
    set(number "${identity_Version${part}}")
    if(NOT number MATCHES "^[0-9]+$" OR number GREATER 65535)
      message(FATAL_ERROR "identity.ini: Version${part} must be a number from 0 to 65535")
    endif()
    math(EXPR number "${number}")  # drops leading zeros
    set(${part} ${number})
    list(REMOVE_ITEM names Version${part})
  endforeach()
  foreach(required CompanyName ProductName)
    if("${identity_${required}}" STREQUAL "")
      message(FATAL_ERROR "identity.ini: ${required} is missing")
    endif()
  endforeach()

  set(fixed "${Major}.${Minor}.${Build}.${Revision}")
  # The product version text the framework reads with "%d.%d build %d".
  set(minor2 "0${Minor}")
  string(LENGTH "${Minor}" length)
  if(length GREATER 1)
    set(minor2 "${Minor}")
  endif()
  set(build3 "00${Build}")
  string(LENGTH "${Build}" length)
  if(length EQUAL 2)
    set(build3 "0${Build}")
  elseif(length GREATER 2)
    set(build3 "${Build}")
  endif()
  set(identity_FileVersion "${fixed}")
  set(identity_ProductVersion "${Major}.${minor2} build ${build3}")
  list(APPEND names FileVersion ProductVersion)
  list(SORT names)

  set(entries "ZORV VERSION BLOCK 1")
  list(APPEND entries "\\=${fixed} ${fixed}")
  list(APPEND entries "\\VarFileInfo\\Translation=${ZORV_VERSION_TRANSLATION}")
  foreach(name IN LISTS names)
    list(APPEND entries "\\StringFileInfo\\${ZORV_VERSION_TRANSLATION}\\${name}=${identity_${name}}")
  endforeach()

  set(body "")
  foreach(entry IN LISTS entries)
    zorv_escape_c_text(escaped "${entry}")
    # One literal per text: "\0" followed by a digit would read as an octal escape.
    string(APPEND body "    \"${escaped}\\0\"\n")
  endforeach()
  set(content "// Generated from identity.ini by cmake/VersionBlock.cmake. Do not edit.
// The version block of this program; platform/VersionBlock.h reads it back
// from the file. The trailing empty text ends the block.
__attribute__((section(\".zorv_version\"), used, retain)) extern const char kZorvVersionBlock[] =
${body}    \"\";
")
  file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "${content}" @ONLY)
endfunction()

set(ZORV_VERSION_BLOCK_SOURCE ${PROJECT_BINARY_DIR}/generated/VersionBlock.cpp)
zorv_generate_version_block(${ZORV_VERSION_BLOCK_SOURCE})
add_library(zorv_version_block OBJECT ${ZORV_VERSION_BLOCK_SOURCE})
