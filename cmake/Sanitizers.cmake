# MORVANE_SANITIZE takes a comma separated list handed to -fsanitize=
# ("address,undefined" or "thread").
function(morvane_set_sanitizers target)
    if(MORVANE_SANITIZE)
        target_compile_options(${target} INTERFACE
            -fsanitize=${MORVANE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
        target_link_options(${target} INTERFACE -fsanitize=${MORVANE_SANITIZE})
    endif()
endfunction()
