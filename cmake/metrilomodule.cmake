# SPDX-License-Identifier: MIT
# metrilo_module(TARGET): the settings every run-time module shares. The program loads a module
# when its feature is first used and never links it: only the module's entry points are
# exported, it is built beside the program (where the program looks first), building the
# platform clients builds it too, and it is installed in the program's private folder (beside
# the program on Windows), without RPATH.
function(metrilo_module target)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    set_target_properties(${target} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        AUTOMOC OFF AUTOUIC OFF AUTORCC OFF
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/app
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/app)
    add_dependencies(metrilo_platform ${target})
    if(WIN32)
        install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR})
    else()
        install(TARGETS ${target} LIBRARY DESTINATION lib/metrilo)
    endif()
endfunction()
