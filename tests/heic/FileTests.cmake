# Tests of the file model, paths and background tasks.
heic_add_test(heic_task_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/TaskTests.cpp LIBS heic)
heic_add_test(heic_path_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PathTests.cpp LIBS heic)
heic_add_test(heic_file_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/FileValidationTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/FileItemTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/FileHEVCDataTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/FileSampleTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/HEICWriterTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ErrorCodeTests.cpp
  LIBS heic heic_test_fixtures)
