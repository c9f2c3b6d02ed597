# Tests of what lets a conversion use every core: the worker pool, log capture, tiles converted
# straight into their place, and encoders that take the picture row by row.
heic_add_test(heic_parallel_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CodecTestSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WorkerPoolTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogCaptureTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TilePlacementTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EncodeRowsTests.cpp
  LIBS heic JPEG::JPEG PNG::PNG)
