# Included before project(), so that it runs before CMake looks for Ninja and
# the compiler: a configuration with the tests (the test preset) on a Debian
# machine first makes sure of the packages the build and the tests need.
# Where they are all installed this only asks dpkg; run as root it installs
# what is missing, after naming it; otherwise it prints the apt-get line and
# the configuration stops. The release preset (no tests) is not asked about.
set(QUARNELL_TEST_PACKAGES
    cmake ninja-build g++ libgtest-dev libgmock-dev libncurses-dev faketime tmux nasm)

if(NOT DEFINED QUARNELL_TESTS OR QUARNELL_TESTS)
  execute_process(
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/../tools/require-packages.sh "The test build"
            ${QUARNELL_TEST_PACKAGES}
    RESULT_VARIABLE quarnell_packages_missing)
  if(NOT quarnell_packages_missing EQUAL 0)
    message(FATAL_ERROR "The test build needs the Debian packages named above.")
  endif()
endif()
