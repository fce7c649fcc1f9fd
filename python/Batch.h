#pragma once

#include <pybind11/pybind11.h>

namespace morvanepy {

// expand_inputs, detect_input and BatchWriter: what morvane.batch runs on its workers
// and writes with.
void addBatch(pybind11::module_& m);

}  // namespace morvanepy
