# The libsecret store and the CTest entries for its tests, for inclusion from
# host/platform/CMakeLists.txt after the target iw_platform_tests exists
# (it globs libsecret_store_test.cpp and links iw_libsecret):
#
#   include(${CMAKE_CURRENT_SOURCE_DIR}/secret_tests.cmake)
#
# The keyring tests need a throwaway gnome-keyring, so CTest runs them under
# with_keyring.sh instead of one discovered entry per test. When the rest of
# iw_platform_tests is discovered with gtest_discover_tests, leave them out
# there with TEST_FILTER "-Libsecret*"; unwrapped they would only skip (no
# session bus) or refuse to touch the session's own keyring.

pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)

add_library(iw_libsecret STATIC ${CMAKE_CURRENT_LIST_DIR}/libsecret_store.cpp)
target_link_libraries(iw_libsecret PUBLIC iw_core PkgConfig::LIBSECRET)

set(IW_WITH_KEYRING ${CMAKE_CURRENT_LIST_DIR}/with_keyring.sh)
# Locking cannot be undone without a prompt, so the locked-keyring suite gets a
# keyring of its own.
add_test(NAME secret_store_libsecret
  COMMAND ${IW_WITH_KEYRING} $<TARGET_FILE:iw_platform_tests> "--gtest_filter=Libsecret*-LibsecretLockedKeyring.*")
add_test(NAME secret_store_libsecret_locked_keyring
  COMMAND ${IW_WITH_KEYRING} $<TARGET_FILE:iw_platform_tests> "--gtest_filter=LibsecretLockedKeyring.*")
set_tests_properties(secret_store_libsecret secret_store_libsecret_locked_keyring PROPERTIES
  TIMEOUT 60
  # A filter that matches nothing would otherwise pass silently.
  FAIL_REGULAR_EXPRESSION "Running 0 tests")
