# The Debian package (scripts/package.sh runs cpack): what `cmake --install` puts
# in place, packed by CPack's DEB generator for the prefix /usr, with the files a
# Debian user expects beside the programs, which cmake --install puts in place too:
#   share/man/man1/morvane.1.gz, morvane-cli.1.gz (the latter made by help2man
#     from `morvane-cli --help`, so that it says what the program says)
#   share/metainfo/<id>.metainfo.xml (the software centre's entry)
#   share/bash-completion/completions/morvane-cli
#   share/doc/morvane/copyright, changelog.Debian.gz
# The dependencies on shared libraries come from the binaries (dpkg-shlibdeps).
include(GNUInstallDirs)

set(MORVANE_APPSTREAM_ID org.example.morvane)
set(MORVANE_DEB_RELEASE 1)
set(MORVANE_DEB_VERSION ${PROJECT_VERSION}-${MORVANE_DEB_RELEASE})
set(MORVANE_DEB_MAINTAINER "Morvane developers <morvane@example.org>")
# The release's date is that of the last commit (where the sources are a git checkout
# and SOURCE_DATE_EPOCH is not set), so that configuring again changes nothing.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    find_package(Git QUIET)
    if(GIT_FOUND)
        execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                        OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                        RESULT_VARIABLE git_result ERROR_QUIET)
        if(git_result EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
            set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
        endif()
    endif()
endif()
string(TIMESTAMP MORVANE_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP MORVANE_RELEASE_DATE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)

set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(out ${PROJECT_BINARY_DIR}/packaging)
configure_file(${packaging}/morvane.metainfo.xml.in ${out}/${MORVANE_APPSTREAM_ID}.metainfo.xml @ONLY)
configure_file(${packaging}/morvane.1.in ${out}/morvane.1 @ONLY)
configure_file(${packaging}/changelog.Debian.in ${out}/changelog.Debian @ONLY)

# Debian keeps manual pages and changelogs compressed, without a time stamp.
function(morvane_gzip source target)
    add_custom_command(OUTPUT ${target}
        COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" gzip ${source} ${target}
        DEPENDS ${source} ${ARGN}
        VERBATIM)
endfunction()
morvane_gzip(${out}/morvane.1 ${out}/morvane.1.gz)
morvane_gzip(${out}/changelog.Debian ${out}/changelog.Debian.gz)
set(generated ${out}/morvane.1.gz ${out}/changelog.Debian.gz)

find_program(MORVANE_HELP2MAN help2man)
if(MORVANE_HELP2MAN)
    add_custom_command(OUTPUT ${out}/morvane-cli.1
        COMMAND ${MORVANE_HELP2MAN} --no-info --section 1
                --name "find and name objects in images, movies and the desktop"
                --include ${packaging}/morvane-cli.h2m --output ${out}/morvane-cli.1
                $<TARGET_FILE:morvane-cli>
        DEPENDS morvane-cli ${packaging}/morvane-cli.h2m
        COMMENT "Writing the manual page of morvane-cli"
        VERBATIM)
    morvane_gzip(${out}/morvane-cli.1 ${out}/morvane-cli.1.gz)
    list(APPEND generated ${out}/morvane-cli.1.gz)
    install(FILES ${out}/morvane-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
    message(STATUS "help2man is missing: no manual page for morvane-cli "
                   "(scripts/install-deps.sh installs it)")
endif()
add_custom_target(morvane_package_files ALL DEPENDS ${generated})

install(FILES ${out}/morvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${out}/${MORVANE_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${packaging}/morvane-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME morvane-cli)
install(FILES ${packaging}/copyright ${out}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/morvane)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find and name objects in a live rectangle of the desktop")
# The long description, in lines short enough for the package tools.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Morvane captures a rectangle of the desktop, cuts every frame into object"
    "candidates and names them with the classes of a learning data set taught"
    "from example images. The labelled picture is shown live; the detections"
    "can be written as a log, annotated images or a movie, and as cut-out"
    "objects for teaching."
    "The package holds the window morvane, the command-line companion"
    "morvane-cli, the Python module morvane, and a sample data set of shapes"
    "with sample movies.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${MORVANE_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${MORVANE_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# On a Wayland desktop the window needs Qt's Wayland platform and the capture a
# desktop portal and PipeWire; on X11 none of them. Batch runs over Dask need Dask.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, xdg-desktop-portal, pipewire")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-dask, python3-distributed")
# The compiled part of the Python module is built for one version of Python 3.
set(depends "")
if(TARGET morvane_python)
    execute_process(COMMAND ${Python3_EXECUTABLE} -c
                            "import sys; print('%d.%d %d.%d' % (sys.version_info[:2] + (sys.version_info[0], sys.version_info[1] + 1)))"
                    OUTPUT_VARIABLE python_versions OUTPUT_STRIP_TRAILING_WHITESPACE)
    separate_arguments(python_versions)
    list(GET python_versions 0 python_this)
    list(GET python_versions 1 python_next)
    set(depends "python3 (>= ${python_this}), python3 (<< ${python_next}), python3-numpy")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${packaging}/postinst ${packaging}/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
