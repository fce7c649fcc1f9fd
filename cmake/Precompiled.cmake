# Precompiled headers for what running needs (the program, morvane-cli, the sample
# data generator). Much of a source file's compile time goes into the Qt and OpenCV
# headers it includes; they are compiled once per library here and the programs
# with the same compile flags reuse that result.
#   morvane_precompile(target CORE|GUI)   the target gets its own precompiled header
#   morvane_reuse_pch(target CORE|GUI)    the target reuses morvane_core's / morvane_gui's
# The tests and benchmarks are compiled without: with a precompiled header GCC 12
# reports -Warray-bounds inside <string> for some of them (false positives it
# keeps quiet about when the same headers are read as text).
# Switch it off with -DMORVANE_PCH=OFF (for instance to check that every source
# includes what it uses).
option(MORVANE_PCH "Precompile the Qt and OpenCV headers" ON)

set(MORVANE_PCH_CORE
    <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstdio> <cstring>
    <filesystem> <functional> <map> <memory> <mutex> <set> <string> <thread> <vector>
    <QString> <opencv2/core.hpp> <opencv2/imgproc.hpp>)
set(MORVANE_PCH_GUI ${MORVANE_PCH_CORE}
    <QApplication> <QCheckBox> <QDialog> <QHBoxLayout> <QLabel> <QLineEdit> <QPainter>
    <QPushButton> <QTimer> <QVBoxLayout> <QWidget>)

function(morvane_precompile target kind)
    if(MORVANE_PCH)
        target_precompile_headers(${target} PRIVATE ${MORVANE_PCH_${kind}})
    endif()
endfunction()

function(morvane_reuse_pch target kind)
    if(NOT MORVANE_PCH)
        return()
    endif()
    if(kind STREQUAL "GUI")
        target_precompile_headers(${target} REUSE_FROM morvane_gui)
    else()
        target_precompile_headers(${target} REUSE_FROM morvane_core)
    endif()
endfunction()
