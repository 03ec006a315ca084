enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

# vlx_add_gtest(NAME SOURCES... LIBS ...): a GoogleTest binary whose cases are
# registered one by one with CTest.
function(vlx_add_gtest name)
  cmake_parse_arguments(T "GUI;XVFB" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VLX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VLX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(_env "QT_QPA_PLATFORM=offscreen" ${T_ENV})
  if(T_XVFB)
    # One X server per test binary; cases run inside it.
    add_test(NAME ${name}
      COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-xvfb $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENV}" TIMEOUT 600)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${_env}")
  endif()
endfunction()
