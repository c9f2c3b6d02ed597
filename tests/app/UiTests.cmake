# The main window, the application's life and its desktop integration, driven through the real
# widgets on the off-screen platform.
heic_add_test(app_ui_tests
  SOURCES
    UiApplicationDelegateTests.cpp
    UiInstanceChannelTests.cpp
    UiDesktopEntryTests.cpp
    UiMainWindowTests.cpp
    UiViewTests.cpp
  LIBS heic_app_test_main heicapp Qt6::Test heic_test_fixtures)
# The desktop entry and icon are checked where they are kept.
target_compile_definitions(app_ui_tests PRIVATE HEIC_DESKTOP_DIR="${CMAKE_SOURCE_DIR}/app/desktop")
