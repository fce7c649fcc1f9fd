# Installs the build into a fresh prefix (as a user would into ~/.local), then runs
# the installed morvane-cli: the install step must find the installed sample data
# and store it, and detect must run on an installed sample movie.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -P InstallCheck.cmake
set(prefix ${WORK_DIR}/prefix)
set(config ${WORK_DIR}/config)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${config})

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

foreach(f bin/morvane bin/morvane-cli bin/morvane.html
          share/morvane/sample/Star/Star.mrvn share/morvane/sample/Star/Star.mrvx
          share/morvane/sample_movies/shapes.avi.truth.json
          share/morvane/sample_movies/shapes.avi share/morvane/sample_movies/shapes.mp4
          share/morvane/sample_movies/desktop.avi
          share/applications/morvane.desktop share/icons/hicolor/scalable/apps/morvane.svg)
    if(NOT EXISTS ${prefix}/${f})
        message(FATAL_ERROR "not installed: ${f}")
    endif()
endforeach()

# The installed program must not fall back on the build tree's data.
execute_process(COMMAND ${CMAKE_COMMAND} -E env XDG_CONFIG_HOME=${config}
                        ${prefix}/bin/morvane-cli setup
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "${prefix}/share/morvane/sample_movies \\(set\\)")
    message(FATAL_ERROR "setup from the prefix: ${rc}\n${out}\n${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env XDG_CONFIG_HOME=${config}
                        ${prefix}/bin/morvane-cli data-set list
                OUTPUT_VARIABLE out)
if(NOT out MATCHES "^SAMPLE\t${prefix}/share/morvane/sample\t")
    message(FATAL_ERROR "the SAMPLE data set is not the installed one:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env XDG_CONFIG_HOME=${config}
                        ${prefix}/bin/morvane-cli detect
                        ${prefix}/share/morvane/sample_movies/shapes.mp4
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES ",Star,")
    message(FATAL_ERROR "detect with the installed data: ${rc}\n${err}")
endif()
# The Python module from the prefix alone, on the installed data.
if(PYTHON)
    file(GLOB module ${prefix}/lib/python3/dist-packages/morvane/_morvane*.so)
    if(NOT module)
        message(FATAL_ERROR "not installed: lib/python3/dist-packages/morvane/_morvane*.so")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env XDG_CONFIG_HOME=${config}
                            PYTHONPATH=${prefix}/lib/python3/dist-packages
                            ${PYTHON} -c [=[
import sys, morvane
print(morvane.__file__)
print(morvane.DataSet("SAMPLE").folder)
source, image = next(iter(morvane.read_frames([sys.argv[1]])))
print("named:", sum(morvane.Detector("SAMPLE").detect(image).class_id > 0))
]=] ${prefix}/share/morvane/sample_movies/shapes.avi
                    WORKING_DIRECTORY ${WORK_DIR}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0 OR NOT out MATCHES "^${prefix}/lib/python3/dist-packages/morvane[^\n]*\n${prefix}/share/morvane/sample\nnamed: [1-9]")
        message(FATAL_ERROR "the installed Python module: ${rc}\n${out}\n${err}")
    endif()
endif()
file(REMOVE_RECURSE ${WORK_DIR})
