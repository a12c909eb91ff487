# qx_module(<target> [DEPS ...] [PRIVATE_DEPS ...] [TEST_DEPS ...] [LABELS ...])
#
# One library per folder: every *.cpp of the folder except *Tests.cpp. The folder's
# *Tests.cpp files form one GoogleTest executable, registered with CTest under the
# target's name. LABELS tags the test (the "tsan" label marks the suites that the
# ThreadSanitizer run covers).
function(qx_module name)
  cmake_parse_arguments(M "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(tests ${sources})
  list(FILTER sources EXCLUDE REGEX "Tests\\.cpp$")
  list(FILTER tests INCLUDE REGEX "Tests\\.cpp$")
  if(sources)
    add_library(${name} STATIC ${sources} ${headers})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${M_DEPS} PRIVATE qx_options ${M_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${M_DEPS})
  endif()
  if(QX_BUILD_TESTS AND tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${M_TEST_DEPS} qx_options
                          GTest::gtest_main GTest::gmock Threads::Threads)
    add_test(NAME ${name} COMMAND ${name}_tests)
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "QX_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
      LABELS "${M_LABELS}")
  endif()
endfunction()
