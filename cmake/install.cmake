# What `cmake --install` puts under the prefix (libraries always in <prefix>/lib, so that the
# pkg-config file finds them relative to itself): the public headers, liborv_api.a with a CMake
# package (find_package(orv_api) gives orv::api) and a pkg-config file, and the two programs.
include(CMakePackageConfigHelpers)

install(TARGETS orv_api EXPORT orv_apiTargets
  ARCHIVE DESTINATION lib)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/api/include/orv
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_BINARY_DIR}/api/generated/orv/api_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orv)

set(ORV_CMAKE_DIR lib/cmake/orv_api)
install(EXPORT orv_apiTargets NAMESPACE orv:: DESTINATION ${ORV_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/orv_apiConfig.cmake.in
  ${PROJECT_BINARY_DIR}/orv_apiConfig.cmake INSTALL_DESTINATION ${ORV_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/orv_apiConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/orv_apiConfig.cmake ${PROJECT_BINARY_DIR}/orv_apiConfigVersion.cmake
  DESTINATION ${ORV_CMAKE_DIR})

# The library is C++ inside: a C application links the C++ runtime and threads with it.
set(ORV_PC_PRIVATE_LIBS "-lstdc++ -lm -lpthread")
if(NOT ORV_ATOMICS_WITHOUT_LIBATOMIC)
  string(APPEND ORV_PC_PRIVATE_LIBS " -latomic")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/orv_api.pc.in ${PROJECT_BINARY_DIR}/orv_api.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/orv_api.pc DESTINATION lib/pkgconfig)

foreach(program kxpmu_loader kxpmu_sim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
