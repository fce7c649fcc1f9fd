#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/FrameFeed.h"

// The inputs of detect and evaluate, read frame by frame: image files, folders of
// images (in name order) and movies. Shared by morvane-cli and the Python module, so
// that both see the same frames. One reader per thread.
namespace MRVN {

// An input that cannot be read: the message names it.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Missing inputs, inputs that are no regular file (a FIFO, a device) and files that
// no image or movie reader can open are errors (InputError), found before any frame
// is read. A link in a folder that leads nowhere is passed over; notes, when given,
// gets a line naming it.
struct Input {
    std::string path;
    bool movie = false;
};
std::vector<Input> expandInputs(const std::vector<std::string>& paths,
                                std::vector<std::string>* notes = nullptr);

// Where a frame of the inputs came from.
struct FrameOrigin {
    std::size_t input = 0;  // index into the inputs
    cv::Size size;          // as read, before the width limit
    double scale = 1.0;     // the factor the width limit shrank it by; 1 when it kept its size
    int skipped = 0;        // frames of its movie before it that could not be read
};

// Frames wider than 1280 pixels are scaled to 1280 wide, as the live frame source
// scales its frames. Returns the factor. A frame too flat to be scaled (no row would
// be left) is an InputError naming path.
double limitWidth(cv::Mat& frame, const std::string& path);

// Every frame of the inputs in order, as 8-bit BGR, each shrunk by limitWidth. A
// file that cannot be read after all is an InputError.
class InputFrames {
public:
    explicit InputFrames(std::vector<Input> inputs);
    ~InputFrames();
    InputFrames(const InputFrames&) = delete;
    InputFrames& operator=(const InputFrames&) = delete;

    // The next frame and where it came from; false after the last one. A movie
    // frame that cannot be decoded keeps its number: the next one says how many
    // were skipped (origin.skipped).
    bool next(cv::Mat& frame, FrameOrigin& origin);
    // What was found wrong with the movies read so far (frames that could not be
    // read, a movie shorter than it states), one line each; taken once.
    std::vector<std::string> takeNotes();

    const std::vector<Input>& inputs() const { return list; }

private:
    struct Movie;
    std::vector<Input> list;
    std::size_t current = 0;       // the input the next frame comes from
    std::unique_ptr<Movie> movie;  // the open movie of the current input
    std::vector<std::string> notes;
};

using FrameSeen = std::function<void(int frameNo, const FrameOrigin& origin)>;

// The frames of the inputs as a run's feed: read in order, numbered from 1,
// shrunk to 1280 wide when wider (as the live frame source does); none dropped. A
// movie frame that cannot be decoded keeps its number (none is given the next).
class InputFeed : public TFrameFeed {
public:
    // seen, when given, hears of each frame as it is read. The first frame is
    // numbered framesBefore + 1 (a feed of the inputs after others).
    InputFeed(const std::vector<Input>& inputs, FrameSeen seen, int framesBefore = 0);
    ~InputFeed() override;

    bool take(int& frameNo, cv::Mat& frame) override;
    bool keepsEveryFrame() const override { return true; }

    // False once the last frame was read, an input could not be read, or stop().
    bool more() const { return !ended; }
    // Reads no further frame.
    void stop() { ended = true; }
    // The numbers given so far (a movie's frames that could not be read count).
    int framesRead() const { return frameNo - framesBefore; }
    // The reader's notes (InputFrames::takeNotes).
    std::vector<std::string> takeNotes() { return reader.takeNotes(); }
    // Throws the error of the input that could not be read, if one could not.
    void rethrowInputError() const;

private:
    InputFrames reader;
    FrameSeen seen;
    int framesBefore = 0;
    int frameNo = 0;  // the number of the last frame given
    bool ended = false;
    std::exception_ptr inputError;
};

}  // namespace MRVN
