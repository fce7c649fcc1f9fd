/*
 * Turns files, folders and movies into one numbered sequence of frames. expandInputs() checks each
 * path up front and builds the list; InputFrames then reads that list in order, keeping a movie
 * open from one call to the next. InputFeed wraps the reader for the run, adds the numbers, and
 * holds back a read error until rethrowInputError() is called. Frames leave here no wider than the
 * limit, along with their original size and scale.
 */
#include "capture/InputFrames.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <utility>

#include "capture/FrameScale.h"
#include "capture/PictureSize.h"
#include "settings/MorvaneDef.h"

namespace fs = std::filesystem;

namespace MRVN {

namespace {

[[noreturn]] void fail(const std::string& message) { throw InputError(message); }

std::string lowerExtension(const fs::path& path) {
    std::string ext = path.extension().string();
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // non-ASCII bytes can be.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The name alone decides: a file given directly with another extension is opened as a movie, while
// in a folder it is passed over.
bool isImageName(const fs::path& path) {
    static const char* const kImages[] = {".png",  ".bmp",  ".jpg", ".jpeg", ".tif",
                                          ".tiff", ".webp", ".pgm", ".ppm",  ".pbm"};
    const std::string ext = lowerExtension(path);
    return std::any_of(std::begin(kImages), std::end(kImages),
                       [&](const char* e) { return ext == e; });
}

void checkImage(const std::string& path, std::int64_t maxPixels) {
    // Finds a decoder without decoding the whole picture, so next() still has to handle a failed
    // read.
    if (!cv::haveImageReader(path)) fail("cannot read the image '" + path + "'");
    const std::string tooLarge = nsPictureSize::CheckFile("the picture", path, maxPixels);
    if (!tooLarge.empty()) fail(tooLarge);
}

}  // namespace

double limitWidth(cv::Mat& frame, const std::string& path) {
    // Tested before resizing, as cv::resize fails on a target without rows. 2600 x 2 is refused: 2
    // * 0.49 rounds down to 0.
    if (!nsFrameScale::CanScale(frame.size()))
        fail("the picture '" + path + "' (" + std::to_string(frame.cols) + " x " +
             std::to_string(frame.rows) + " pixels) is too flat to be scaled to " +
             std::to_string(nsFrameScale::kMaxFrameWidth) + " pixels wide");
    if (frame.cols <= nsFrameScale::kMaxFrameWidth) return 1.0;
    // The returned factor is new width over old, 0.5 for a 2560 wide picture; dividing by it leads
    // back to original pixels.
    const double scale = static_cast<double>(nsFrameScale::kMaxFrameWidth) / frame.cols;
    cv::resize(frame, frame, nsFrameScale::ScaledSize(frame.size()), 0, 0, cv::INTER_LINEAR);
    return scale;
}

// The first unusable path throws, so the caller gets a complete list or none. Paths keep their
// given order, and one given twice is read twice.
std::vector<Input> expandInputs(const std::vector<std::string>& paths,
                                std::vector<std::string>* notes) {
    std::vector<Input> inputs;
    const std::int64_t maxPixels = loadMaxPicturePixels();
    for (const std::string& path : paths) {
        std::error_code ec;
        const fs::file_status status = fs::status(path, ec);
        // The status follows links, so a link to nothing is refused here, as is a path whose
        // status cannot be read.
        if (!fs::exists(status)) fail("cannot open '" + path + "': no such file or folder");
        if (fs::is_directory(status)) {
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(path, ec)) {
                const std::string name = entry.path().filename().string();
                if (name.empty() || name[0] == '.' || !isImageName(entry.path())) continue;
                // The entry's own error (a link to nothing) is not the listing's.
                std::error_code entryError;
                const fs::file_status target = entry.status(entryError);
                if (!fs::exists(target)) {
                    // Only a broken link earns a note; an entry that is gone for another reason is
                    // skipped silently.
                    if (notes && entry.is_symlink(entryError))
                        notes->push_back("'" + entry.path().string() +
                                         "' is a link to nothing; passed over");
                    continue;
                }
                // Leaves out a subfolder with a name like "a.png"; folders are not searched
                // deeper.
                if (fs::is_regular_file(target)) names.push_back(name);
            }
            // A folder that cannot be opened gives an empty loop, so this has to come before the
            // test for no images, which would misreport it.
            if (ec) fail("cannot list the folder '" + path + "': " + ec.message());
            if (names.empty()) fail("the folder '" + path + "' holds no images");
            // Directory order is unspecified; sorting makes it repeatable. The comparison is by
            // character, so "10.png" comes before "2.png".
            std::sort(names.begin(), names.end());
            for (const std::string& name : names) {
                const std::string file = (fs::path(path) / name).string();
                checkImage(file, maxPixels);
                inputs.push_back({file, false});
            }
        } else if (!fs::is_regular_file(status)) {
            // A FIFO or a device would block the reader, or never end.
            fail("cannot read '" + path + "': not a regular file");
        } else if (isImageName(path)) {
            checkImage(path, maxPixels);
            inputs.push_back({path, false});
        } else {
            // Opened only for checking and closed at the end of this block; InputFrames opens the
            // movie again when its turn comes.
            cv::VideoCapture movie(path);
            if (!movie.isOpened()) fail("cannot read the movie '" + path + "'");
            // The stated frame size is checked here, before any frame is decoded.
            const cv::Size frameSize(static_cast<int>(movie.get(cv::CAP_PROP_FRAME_WIDTH)),
                                     static_cast<int>(movie.get(cv::CAP_PROP_FRAME_HEIGHT)));
            const std::string tooLarge =
                nsPictureSize::TooLarge("the frames of the movie", path, frameSize, maxPixels);
            if (!tooLarge.empty()) fail(tooLarge);
            inputs.push_back({path, true});
        }
    }
    return inputs;
}

struct InputFrames::Movie {
    cv::VideoCapture capture;
    int number = 0;                // the movie's own number of the last frame given or skipped
    std::vector<int> unreadable;   // frames that could not be decoded
};

namespace {

// "3, 7 and 9", with the count of the rest after the first few.
std::string numberList(const std::vector<int>& numbers) {
    // Twelve numbers give the first ten separated by commas, then " and 2 more". The " and "
    // before a last number appears only when the list is shown whole.
    constexpr std::size_t kShown = 10;
    std::string text;
    for (std::size_t k = 0; k < numbers.size() && k < kShown; ++k)
        text += (k == 0 ? "" : k + 1 == numbers.size() ? " and " : ", ") +
                std::to_string(numbers[k]);
    if (numbers.size() > kShown)
        text += " and " + std::to_string(numbers.size() - kShown) + " more";
    return text;
}

}  // namespace

// Empties the list as it returns it, so a note is handed out once.
std::vector<std::string> InputFrames::takeNotes() { return std::exchange(notes, {}); }

InputFrames::InputFrames(std::vector<Input> inputs) : list(std::move(inputs)) {}

// Movie is a complete type at this point, which deleting a movie that is still open requires.
InputFrames::~InputFrames() = default;

// Gives one frame per call. An image moves `current` on at once, a movie only when it has no more
// frames; the loop then goes on to the next input within the same call.
bool InputFrames::next(cv::Mat& frame, FrameOrigin& origin) {
    while (current < list.size()) {
        const Input& input = list[current];
        int skipped = 0;
        if (!input.movie) {
            frame = cv::imread(input.path, cv::IMREAD_COLOR);
            if (frame.empty()) fail("cannot read the image '" + input.path + "'");
        } else {
            if (!movie) {
                movie = std::make_unique<Movie>();
                if (!movie->capture.open(input.path))
                    fail("cannot read the movie '" + input.path + "'");
            }
            // A frame that cannot be decoded keeps its number; the end of the movie
            // moves on to the next input.
            bool got = false;
            // Kept to count the gap: if the last number was 4, frames 5 and 6 are empty and 7 is
            // good, `skipped` becomes 7 - 4 - 1 = 2.
            const int before = movie->number;
            while (movie->capture.read(frame)) {
                ++movie->number;
                if (!frame.empty()) {
                    got = true;
                    break;
                }
                movie->unreadable.push_back(movie->number);
            }
            if (!got) {
                if (!movie->unreadable.empty())
                    notes.push_back("frame(s) " + numberList(movie->unreadable) + " of the movie '" +
                                    input.path + "' could not be read; the others keep their "
                                    "numbers");
                // A movie that says it holds more frames than could be read is cut or
                // damaged: where frames were lost inside it, the later ones come early.
                const double stated = movie->capture.get(cv::CAP_PROP_FRAME_COUNT);
                // The count is what the movie claims, so it is compared with the frames actually
                // read; a claim that is equal or lower gives no note.
                if (stated > movie->number && stated < 1e9)
                    notes.push_back("the movie '" + input.path + "' states " +
                                    std::to_string(static_cast<long long>(stated)) +
                                    " frames, but only " + std::to_string(movie->number) +
                                    " could be read: it is cut or damaged, and frames after "
                                    "damage inside it may be numbered early");
                // Dropped before moving on, so that a following movie opens afresh with its
                // numbers starting at 0.
                movie.reset();
                ++current;
                continue;
            }
            skipped = movie->number - before - 1;
        }
        origin = FrameOrigin{};
        origin.skipped = skipped;
        origin.input = current;
        // Taken before limitWidth(), which resizes the frame in place; afterwards the original
        // size would be lost.
        origin.size = frame.size();
        origin.scale = limitWidth(frame, input.path);
        if (!input.movie) ++current;
        return true;
    }
    return false;
}

// Counting continues after framesBefore_: with 10 earlier frames, the first one here is number 11.
InputFeed::InputFeed(const std::vector<Input>& inputs, FrameSeen seen_, int framesBefore_)
    : reader(inputs), seen(std::move(seen_)), framesBefore(framesBefore_), frameNo(framesBefore_) {}

InputFeed::~InputFeed() = default;

// False is final here, unlike for a live picture: once `ended` is set, the reader is not asked
// again. Whether the inputs ran out or failed shows only in rethrowInputError().
bool InputFeed::take(int& number, cv::Mat& frame) {
    if (ended) return false;
    FrameOrigin origin;
    try {
        if (!reader.next(frame, origin)) {
            ended = true;
            return false;
        }
    } catch (const InputError&) {
        // The frames before it are finished first; its error is the one reported.
        frame.release();
        // Keeps the exception itself, so that it can be thrown later with its type and message.
        // Other exception types are not held back.
        inputError = std::current_exception();
        ended = true;
        return false;
    }
    // Frames of a movie that could not be read keep their numbers.
    frameNo += origin.skipped;
    // After number 10 with two skipped frames, this one becomes 13.
    number = ++frameNo;
    // The callback is optional and learns the frame's origin before the caller receives the frame.
    if (seen) seen(number, origin);
    return true;
}

// Meant for after take() has returned false and the earlier frames are done; it does nothing when
// the inputs simply ended.
void InputFeed::rethrowInputError() const {
    if (inputError) std::rethrow_exception(inputError);
}

}  // namespace MRVN
