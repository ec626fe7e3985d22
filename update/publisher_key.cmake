# The update publisher's public key: 64 bytes, X then Y of a P-256 point, as 128
# hexadecimal digits (what `vandrel-ctl make-update-key` writes). Blank lines and lines
# starting with "#" are ignored. A publisher replaces the file and rebuilds.
#
# Included by the build; also runs alone to check a file:
#   cmake -DKEY_FILE=path -P update/publisher_key.cmake

function(vandrel_read_publisher_key key_file out_var)
  if(NOT EXISTS "${key_file}" OR IS_DIRECTORY "${key_file}")
    message(FATAL_ERROR "The update publisher key file ${key_file} is missing. "
      "Make one with: vandrel-ctl make-update-key DIR, and copy DIR/publisher_key.pub there.")
  endif()
  file(READ "${key_file}" raw HEX)
  file(READ "${key_file}" text)
  set(digits "")
  # A NUL byte or a list separator would hide part of the file from the reading below.
  if(raw MATCHES "^(..)*00" OR text MATCHES ";")
    set(digits "damaged")
  endif()
  string(REPLACE "\n" ";" lines "${text}")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    string(REGEX REPLACE "[ \t]" "" line "${line}")
    string(APPEND digits "${line}")
  endforeach()
  string(LENGTH "${digits}" count)
  if(NOT digits MATCHES "^[0-9a-fA-F]*$" OR NOT count EQUAL 128)
    message(FATAL_ERROR "The update publisher key file ${key_file} is damaged: it must hold "
      "128 hexadecimal digits (X then Y of a P-256 public key) and nothing else but blank lines "
      "and lines starting with #. Write it with: vandrel-ctl make-update-key DIR.")
  endif()
  string(REGEX REPLACE "([0-9a-fA-F][0-9a-fA-F])" "0x\\1, " bytes "${digits}")
  set(${out_var} "${bytes}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED KEY_FILE)
  vandrel_read_publisher_key("${KEY_FILE}" bytes)
  message("publisher key file ${KEY_FILE} is readable")
endif()
