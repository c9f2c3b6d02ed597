# Tests of HEVC decoding, bitmaps and colour conversion, and JPEG and PNG coding.
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)

set(CODEC_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})

heic_add_test(heic_codec_tests
  SOURCES
    ${CODEC_TEST_DIR}/CodecTestSupport.cpp
    ${CODEC_TEST_DIR}/CodecHEVCDecoderTests.cpp
    ${CODEC_TEST_DIR}/CodecJPEGEncoderTests.cpp
    ${CODEC_TEST_DIR}/CodecJPEGDecoderTests.cpp
    ${CODEC_TEST_DIR}/CodecPNGEncoderTests.cpp
  LIBS heic heic_test_fixtures JPEG::JPEG PNG::PNG)

heic_add_test(heic_bitmap_tests
  SOURCES
    ${CODEC_TEST_DIR}/CodecTestSupport.cpp
    ${CODEC_TEST_DIR}/BitmapImageTests.cpp
    ${CODEC_TEST_DIR}/PictureTransformTests.cpp
  LIBS heic JPEG::JPEG PNG::PNG)

# Every one of the 2^24 (Y, Cb, Cr) triples through the fast conversion, checked against the
# equations; a few seconds in a release build, longer under the sanitizers.
heic_add_test(heic_colour_conversion_exhaustive_tests
  SOURCES
    ${CODEC_TEST_DIR}/CodecTestSupport.cpp
    ${CODEC_TEST_DIR}/BitmapConversionExhaustiveTests.cpp
  LIBS heic JPEG::JPEG PNG::PNG)

# WebP and TIFF files read back with libwebp and libtiff, for the encoders' tests and the
# conversions' (tests/converter).
pkg_check_modules(OUTPUT_READING REQUIRED IMPORTED_TARGET libwebp libwebpdemux libtiff-4)
add_library(output_reading_support STATIC ${CODEC_TEST_DIR}/OutputReading.cpp)
target_include_directories(output_reading_support PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(output_reading_support PUBLIC PkgConfig::OUTPUT_READING GTest::gtest)

heic_add_test(heic_output_codec_tests
  SOURCES
    ${CODEC_TEST_DIR}/CodecTestSupport.cpp
    ${CODEC_TEST_DIR}/CodecWebPEncoderTests.cpp
    ${CODEC_TEST_DIR}/CodecTIFFEncoderTests.cpp
  LIBS heic heic_test_fixtures output_reading_support JPEG::JPEG PNG::PNG)
