#pragma once

#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "formats/DetectionFormats.h"
#include "settings/SettingsRecords.h"

class TRunDriver;

namespace morvanepy {

// A detection run that the caller drives one frame at a time, through the run
// driver as the command line's detect: one segmentation thread for the detector's
// life, so that the smoothing control and the candidate cache carry from frame to
// frame as in a run of the program, and the labelling of the data set's recognition
// mode on the calling thread. The segmentation settings are read from the store when
// the detector is made and at reset().
//
// Any thread, one call at a time (a call waits for another to end); the calls do not
// touch the Python interpreter, so the module lets them run without its lock.
class Detector {
public:
    // Loads the learned data of the data set (building what is missing), so that a
    // data set that cannot be used fails here. notes receives what the loading had to
    // say about classes without examples.
    Detector(const MRVN::typLearnDataSet& dataSet, std::vector<std::string>* notes);
    ~Detector();  // ends the segmentation thread
    Detector(const Detector&) = delete;
    Detector& operator=(const Detector&) = delete;

    // Segments an 8-bit BGR, BGRA or grey image (copied for the run, as a file's frame
    // is), labels its candidates and returns them as the next frame. Throws Error
    // with the reason when the frame gives no result.
    formats::DetectedFrame detect(const cv::Mat& image, const std::string& source,
                                  std::vector<std::string>* notes);
    // Forgets the segmentation state (a new thread) and numbers frames from 1 again.
    void reset();

    int frames() const;
    const MRVN::typLearnDataSet& dataSet() const { return data; }
    // By class number, as the log names them.
    const std::vector<std::string>& classNames() const { return names; }

private:
    mutable std::mutex callMutex;  // one call at a time; guards everything below
    MRVN::typLearnDataSet data;
    std::vector<std::string> names;
    std::unique_ptr<TRunDriver> driver;
    int frameNo = 0;  // frames handed to the driver so far
    // The labelled candidates of the frame in the works, handed over by the driver.
    std::unique_ptr<std::map<int, TContour>> result;
};

}  // namespace morvanepy
