#pragma once

#include <functional>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "capture/InputFrames.h"
#include "segment/TContour.h"
#include "settings/SettingsRecords.h"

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
//
// With InputCut::Anew, each input starts with segmentation as new (no candidate
// cache, no smoothing), as when it is the only input: a picture is cut as it would
// be alone, whatever came before it, and the frames of
// a movie carry both from frame to frame, as a live run does. With InputCut::Carried
// the inputs are one run: what a frame leaves carries to the next frame, also from
// one input to the next. framesBefore numbers the first frame framesBefore + 1.
enum class InputCut { Anew, Carried };
InputRunResult RunInputFrames(const std::vector<Input>& inputs, TRunDriver& driver,
                              const FrameSeen& seen = {},
                              const std::function<bool()>& stop = {},
                              std::vector<std::string>* notes = nullptr, int framesBefore = 0,
                              InputCut cut = InputCut::Anew);

// A labelled frame in the order of the inputs: its number over all inputs, where it
// came from, the frame and its candidates (which may be taken over).
using OrderedFrame = std::function<void(int frameNo, const FrameOrigin& origin, cv::Mat& frame,
                                        std::unique_ptr<std::map<int, TContour>>& candidates)>;

// The same on `jobs` inputs at once: each of `jobs` threads takes the next input not
// yet taken and runs it through a driver of its own (segmented and labelled as
// RunInputFrames does, from a new segmentation per input), and the calling thread
// hands the frames on to `frame` in the order and with the numbers RunInputFrames
// gives them: the frames of the first input not yet handed on as they come, those
// of later inputs once all before them are (a bounded number of them wait; the
// threads ahead pause). So the frames of a movie keep their order, and each input's
// cut depends on nothing before it.
//
// Once stop() says so, no further input is started, and the frames of inputs after
// the one stopped within are not handed on; an input that could not be read ends the
// run after the frames before it are handed on, and its error is thrown. An
// exception from `frame` ends the run as well. notes receives each input's notes in
// input order. The calling thread only; labelling takes the learned data's lock.
InputRunResult RunInputFramesInParallel(const std::vector<Input>& inputs, int jobs,
                                        typLearnDataSet& dataSet, const OrderedFrame& frame,
                                        const std::function<bool()>& stop = {},
                                        std::vector<std::string>* notes = nullptr);

}  // namespace MRVN
