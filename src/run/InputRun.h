#pragma once

#include <functional>
#include <string>
#include <vector>

#include "capture/InputFrames.h"

class TRunDriver;

namespace MRVN {

// How a run over input files ended.
struct InputRunResult {
    int framesRead = 0;
    int noResult = 0;  // frames read that segmentation never gave back
};

// Runs every frame of the inputs through the driver (its segmentation not started
// yet) and waits until each has come back: also when stop() asked for no further
// frame, and when an input could not be read (its error is thrown afterwards). A
// frame that segmentation drops never comes back: the frames missing once
// segmentation is done with all of them, or after a minute without any result, are
// given up and counted. seen, when given, hears of each frame as it is read; stop,
// when given, is asked before each pass; notes, when given, receives what was found
// wrong with the movies read (InputFeed::takeNotes), also when an input's error is
// thrown. The driver's thread only.
InputRunResult RunInputFrames(const std::vector<Input>& inputs, TRunDriver& driver,
                              const FrameSeen& seen = {},
                              const std::function<bool()>& stop = {},
                              std::vector<std::string>* notes = nullptr);

}  // namespace MRVN
