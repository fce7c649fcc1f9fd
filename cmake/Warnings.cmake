function(morvane_set_warnings target)
    target_compile_options(${target} INTERFACE -Wall -Wextra)
    if(MORVANE_WERROR)
        target_compile_options(${target} INTERFACE -Werror)
        # GCC's flow analysis under the sanitizers reports uninitialised members inside
        # the standard library (std::regex, std::function) that are not: still shown,
        # no longer fatal there.
        if(MORVANE_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            target_compile_options(${target} INTERFACE -Wno-error=maybe-uninitialized)
        endif()
    endif()
endfunction()
