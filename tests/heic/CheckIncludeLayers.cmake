# cmake -DHEIC_DIR=.../heic -P CheckIncludeLayers.cmake
# Fails when a file of the engine includes a header of a folder that comes after its own in the
# layer order, or when a shared header at the root includes any folder's header: the stages
# then depend on each other in one direction only, and a folder can be read with only the ones
# before it in mind.
set(layers runtime codecs file pixels colour compose metadata encoders output conversion)

file(GLOB_RECURSE sources RELATIVE ${HEIC_DIR} ${HEIC_DIR}/*.cpp ${HEIC_DIR}/*.hpp)
set(failures "")
foreach(source IN LISTS sources)
  get_filename_component(folder ${source} DIRECTORY)
  # A folder's subfolders (codecs/avcodec, codecs/lean) belong to its layer.
  string(REGEX REPLACE "/.*" "" folder "${folder}")
  if(folder STREQUAL "")
    set(own -1)
  else()
    list(FIND layers ${folder} own)
    if(own EQUAL -1)
      string(APPEND failures "  ${source}: folder '${folder}' is not in the layer order\n")
      continue()
    endif()
  endif()
  file(STRINGS ${HEIC_DIR}/${source} includes REGEX "^#include \"heic/")
  foreach(line IN LISTS includes)
    if(line MATCHES "^#include \"heic/([A-Za-z0-9]+)/")
      list(FIND layers ${CMAKE_MATCH_1} used)
      if(used EQUAL -1 OR own EQUAL -1 OR used GREATER own)
        string(APPEND failures "  ${source}: ${line}\n")
      endif()
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "Includes against the layer order (${layers}):\n${failures}")
endif()
