// The Python module "morvane": the program's data sets, learning, detection and desktop
// capture for Python programs, with images and results as numpy arrays. The work runs
// without the interpreter's lock; what touches Python objects holds it.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "Batch.h"
#include "DesktopGrabber.h"
#include "Detector.h"
#include "Error.h"
#include "LearnedData.h"
#include "capture/DisplayCheck.h"
#include "capture/InputFrames.h"
#include "formats/DetectionFormats.h"
#include "formats/TruthImport.h"
#include "recog/LearnData.h"
#include "recog/TLearnProgress.h"
#include "settings/DataSetLookup.h"
#include "settings/MorvaneDef.h"
#include "settings/RegistryIni.h"

namespace py = pybind11;
namespace fs = std::filesystem;

namespace morvanepy {

namespace {

// ---- data sets -------------------------------------------------------------------

// A data set as Python sees it: a copy of a stored one, or one made from a folder.
struct DataSet {
    MRVN::typLearnDataSet record;
    // True for a record read from the settings, false for one built by folderDataSet().
    // makeDetector() carries it along, so that a detector's data_set reports the same.
    bool stored = false;
};

// Reads the learning settings at each call, so the result shows the store as it is now. A missing
// name goes to FindDataSet as an empty one.
DataSet storedDataSet(const std::optional<std::string>& name) {
    MRVN::typLearnSetting learn;
    MRVN::loadLearnSetting(learn);
    DataSet d;
    d.record = MRVN::FindDataSet(learn, name.value_or(""));
    d.stored = true;
    return d;
}

// Builds a record from the arguments alone and writes nothing to the settings. A missing folder is
// a morvane.Error, a bad argument a ValueError. The order of classes counts, because the position
// in the list becomes the class number: with "Unknown", "ruby" the second gets number 1.
DataSet folderDataSet(const std::string& path, const std::vector<std::string>& classes,
                      double minScore, const std::string& mode) {
    std::error_code ec;
    if (!fs::is_directory(path, ec))
        throw Error("the data set folder '" + path + "' does not exist");
    if (classes.empty())
        throw py::value_error("a data set needs at least one class (class 0 first)");
    std::set<std::string> seen;
    for (const std::string& c : classes) {
        // The class names its folder: one that would address another folder, or that
        // a listing could not show, is refused as the store refuses it.
        if (!MRVN::isValidStoreName(c))
            throw py::value_error("'" + c +
                                  "' cannot name a class: it names its folder (no "
                                  "\"/\", \"\\\", tab, line end or other control character; "
                                  "not \".\" or \"..\"; UTF-8)");
        if (c.find(',') != std::string::npos)
            throw py::value_error("'" + c + "' cannot name a class: the detection log separates "
                                  "its fields with commas");
        // insert() reports false for a name already in the set. Two classes of one name would
        // share one example folder and could not be told apart by name in the results.
        if (!seen.insert(c).second) throw py::value_error("class '" + c + "' is given twice");
    }
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too; 0 and 1 themselves pass.
    if (!(minScore >= 0.0 && minScore <= 1.0))
        throw py::value_error("min_score must be from 0 to 1, not " + std::to_string(minScore));
    DataSet d;
    if (!MRVN::parseRecognitionMode(mode, d.record.recognitionMode))
        throw py::value_error("'" + mode + "' is no recognition mode (classic or refined)");
    // With the working folder /data, "sets/../gems/" becomes "/data/sets/../gems/" and,
    // normalised, "/data/gems/". The trailing slash survives that, and filename() of a path ending
    // in a slash is empty, so the loop strips it before the name "gems" is taken. The size check
    // keeps the root folder "/" from turning into an empty path.
    const fs::path folder = fs::absolute(path, ec).lexically_normal();
    d.record.directory = folder.string();
    while (d.record.directory.size() > 1 && d.record.directory.back() == '/')
        d.record.directory.pop_back();
    d.record.name = fs::path(d.record.directory).filename().string();
    d.record.minimumProbability = minScore;
    d.record.classes.resize(classes.size());
    for (std::size_t i = 0; i < classes.size(); ++i) d.record.classes[i].name = classes[i];
    return d;
}

std::vector<std::string> classList(const MRVN::typLearnDataSet& record) {
    std::vector<std::string> names;
    for (const auto& c : record.classes) names.push_back(c.name);
    return names;
}

// Calls into the interpreter, so its lock must be held. The callers therefore collect the notes in
// a plain vector while the lock is released and come here afterwards. The last argument is the
// stack level: 1 ties the warning to the Python code that is running, which is the caller's line.
void warn(const std::vector<std::string>& notes) {
    for (const std::string& note : notes) PyErr_WarnEx(PyExc_UserWarning, note.c_str(), 1);
}

// What the progress throws through the learning when the callable raised: no
// std::exception, so that no class takes it for a failure of its own.
struct CallbackRaised {};

// The learning progress handed to a Python callable: (message, done, total) per
// example image. An exception the callable raises stops the learning and is raised
// again, once, from learn().
class PythonProgress : public TLearnProgress {
public:
    explicit PythonProgress(py::object callback_) : callback(std::move(callback_)) {}

    void BeginBuild() override {}
    // Only keeps the text; SetCount() passes it to the callable together with the numbers. It runs
    // without the interpreter's lock, so it must not touch Python objects.
    void ShowClass(const std::string& message1, const std::string& message2,
                   const std::string&) override {
        title = message1 + " " + message2;
    }
    // Called from inside the learning, with the interpreter's lock released and the learned data's
    // lock held. A counter such as "3/12" becomes done 3, total 12; a text without two such
    // numbers is passed over. Once the callable has raised, a further call throws at once, so the
    // callable is not run again even if the learning goes on to another class.
    void SetCount(const std::string& counter) override {
        if (raised) throw CallbackRaised{};
        int done = 0, total = 0;
        if (std::sscanf(counter.c_str(), "%d/%d", &done, &total) != 2) return;
        // Taken only after the counter is parsed, so a text that is no counter costs no wait. It
        // stands outside the try because the handler, which deals with a Python exception, needs
        // the lock as well.
        py::gil_scoped_acquire gil;
        try {
            callback(title, done, total);
        } catch (py::error_already_set&) {
            raised = std::current_exception();
        }
        if (raised) throw CallbackRaised{};
    }
    void EndBuild() override {}

    // The callable's exception and at the same time the stop flag: learn() tells by it whether the
    // caller stopped the learning or the learning failed by itself.
    std::exception_ptr raised;

private:
    // A Python reference, so it must be released with the interpreter's lock held. learn() keeps
    // the adapter outside the scope that gives the lock up for this reason.
    py::object callback;
    std::string title;
};

// Learns with the interpreter's lock released and reports with it held. The outcomes have an
// order: an exception of the callable wins, then the notes appear as warnings, then classes
// without usable data raise morvane.Error.
void learn(DataSet& d, bool rebuild, const py::object& progress) {
    if (d.record.classes.empty()) throw Error("data set '" + d.record.name + "' has no classes");
    std::unique_ptr<PythonProgress> adapter;
    if (!progress.is_none()) adapter = std::make_unique<PythonProgress>(progress);
    std::vector<std::string> notes;
    int failures = 0;
    // Without a progress callable there is no adapter, and the learning counts as never stopped.
    const auto stopped = [&] { return adapter && adapter->raised; };
    try {
        // The interpreter's lock is given up before the learned data's lock is waited for, and
        // leaving the scope undoes the two in reverse. Waiting with the interpreter's lock held
        // could deadlock: the thread that is learning needs that lock for its progress calls,
        // while this one would keep it until the learning ends.
        py::gil_scoped_release release;
        auto learned = LearnedData::lock();
        failures = LearnedData::learn(d.record, rebuild, adapter.get(), &notes);
        // The classes the stop cut short are not usable: nothing counts as loaded.
        if (stopped()) LearnedData::forget();
    } catch (...) {
        // Unwinding has already freed the learned data's lock and taken the interpreter's back, so
        // both are exchanged once more for forget(). Whatever was thrown without the callable
        // having raised is a failure of the learning and goes on unchanged.
        if (!stopped()) throw;
        py::gil_scoped_release release;
        auto learned = LearnedData::lock();
        LearnedData::forget();
    }
    // The callable's own exception, not what the learning made of it.
    if (stopped()) std::rethrow_exception(adapter->raised);
    // Warned before the error below, so that the notes are seen even when the call fails. Classes
    // without examples appear only in the notes; they are not part of the failures count.
    warn(notes);
    if (failures > 0)
        throw Error(std::to_string(failures) + " class(es) of '" + d.record.name +
                    "' have no usable learned data");
}

// Teaches a stored data set (made when it does not exist) from labelled pictures; see
// formats::TruthImport. progress(done, total) is called per frame (total 0 when not
// known); an exception it raises stops the import after the frame and is raised
// again, once the examples filed so far are learned.
py::dict importTruth(const std::string& name, const std::string& truth,
                     const std::vector<std::string>& inputs, const std::optional<std::string>& folder,
                     const py::object& progress) {
    formats::ImportRequest request;
    request.dataSetName = name;
    request.truthPath = truth;
    request.directory = folder.value_or("");
    request.inputs = inputs;
    std::exception_ptr raised;
    // Called by the import while the interpreter's lock is released, hence the lock around the
    // call to progress. After the first exception progress is not called again; the import learns
    // of the stop through the second function it is given, which looks at the same variable.
    const auto tell = [&](int done, int total) {
        if (progress.is_none() || raised) return;
        py::gil_scoped_acquire gil;
        try {
            progress(done, total);
        } catch (py::error_already_set&) {
            raised = std::current_exception();
        }
    };
    formats::ImportSummary summary;
    // Two nested try blocks, because their handlers run under different locks. The inner one still
    // holds the learned data's lock, as forget() requires. By the time an outer handler runs,
    // unwinding has freed that lock and taken the interpreter's back.
    try {
        py::gil_scoped_release release;
        auto learned = LearnedData::lock();
        try {
            summary = formats::importTruth(request, tell, [&] { return raised != nullptr; });
        } catch (...) {
            LearnedData::forget();
            throw;
        }
        // The loaded learned data is the import's own: the next use loads anew.
        LearnedData::forget();
    } catch (const formats::ImportRefused& e) {
        // Only a refusal of the Usage kind is the caller's wrong argument and becomes ValueError;
        // the other kinds become morvane.Error.
        if (e.kind == formats::ImportRefused::Kind::Usage) throw py::value_error(e.what());
        throw Error(e.what());
    } catch (const MRVN::LearnDataError& e) {
        throw Error("cannot learn class '" + e.className + "' of data set '" + name +
                    "': " + e.what());
    } catch (const MRVN::StoreError&) {
        // Passed on as it is, ahead of the general handler below; the module's exception
        // translator makes a morvane.Error of it.
        throw;
    } catch (const std::runtime_error& e) {
        // If the callable has raised, a runtime_error that ends the import is dropped here, and
        // the callable's exception is raised right after the handlers instead. The handlers above
        // make no such exception: what they throw wins over the callable's.
        if (!raised) throw Error(e.what());
    }
    if (raised) std::rethrow_exception(raised);

    // Three dicts with the same keys, one entry for each class of the summary, so a class stays
    // listed when its count is 0.
    py::dict filed, noCandidate, offPicture;
    for (const formats::ImportClassCount& c : summary.classes) {
        filed[py::str(c.name)] = c.filed;
        noCandidate[py::str(c.name)] = c.noCandidate;
        offPicture[py::str(c.name)] = c.offPicture;
    }
    py::list misses;
    for (const formats::ImportMiss& m : summary.misses)
        misses.append(py::make_tuple(m.className, m.picture,
                                     py::make_tuple(m.box.x, m.box.y, m.box.x + m.box.width,
                                                    m.box.y + m.box.height),
                                     m.offPicture ? "off picture" : "no candidate"));
    py::dict result;
    // Read from the settings again after the import, so that it shows the data set with the
    // classes just added and not its state before.
    result["data_set"] = storedDataSet(name);
    result["new"] = summary.newDataSet;
    result["classes_added"] = summary.classesAdded;
    result["filed"] = filed;
    result["no_candidate"] = noCandidate;
    result["off_picture"] = offPicture;
    result["misses"] = misses;
    // One number for the whole import, unlike "filed" above, which is a dict by class.
    result["files"] = summary.filed;
    result["frames"] = summary.framesRead;
    return result;
}

// ---- images ------------------------------------------------------------------------

// A numpy array that owns a cv::Mat's pixels (no copy): the capsule keeps the Mat.
py::array arrayOf(const cv::Mat& image) {
    // Copying a cv::Mat copies only its header and counts one more user of the pixels, so they
    // live until the capsule is destroyed, whatever becomes of `image`. Passing the capsule as the
    // array's base also makes py::array use the memory in place; without a base it would copy.
    auto* owner = new cv::Mat(image);
    py::capsule keep(owner, [](void* p) { delete static_cast<cv::Mat*>(p); });
    const auto rows = static_cast<py::ssize_t>(owner->rows);
    const auto cols = static_cast<py::ssize_t>(owner->cols);
    const auto channels = static_cast<py::ssize_t>(owner->channels());
    // The real distance between rows, which may be more than the width. A continuous BGR picture
    // 640 wide has the strides (1920, 3, 1); a cut-out of it 100 wide keeps 1920 between its rows,
    // and 300 would read the wrong pixels.
    const auto step = static_cast<py::ssize_t>(owner->step[0]);
    // A grey picture becomes H x W without a third axis, a shape that matOf() takes back.
    if (channels == 1)
        return py::array(py::dtype::of<std::uint8_t>(), {rows, cols}, {step, py::ssize_t{1}},
                         owner->data, keep);
    return py::array(py::dtype::of<std::uint8_t>(), {rows, cols, channels},
                     {step, channels, py::ssize_t{1}}, owner->data, keep);
}

// A cv::Mat over the pixels of a numpy image: uint8, H x W x 3 (BGR), H x W x 4 (BGRA),
// H x W or H x W x 1 (grey). The pixels are shared when each row holds whole pixels
// side by side; otherwise `image` is replaced by a C-ordered copy, which the Mat shares.
cv::Mat matOf(py::array& image) {
    // Kind 'u' covers unsigned integers of any width, so the item size is needed to leave only
    // uint8. A bool array has kind 'b' and is refused.
    if (image.dtype().kind() != 'u' || image.dtype().itemsize() != 1)
        throw py::type_error("an image must be a numpy array of uint8, not " +
                             std::string(py::str(image.dtype())));
    const auto ndim = image.ndim();
    // Shapes without a third axis count as one channel for now; the check that follows refuses
    // those that have neither two nor three axes.
    const py::ssize_t channels = ndim == 3 ? image.shape(2) : 1;
    if (!(ndim == 2 || (ndim == 3 && (channels == 1 || channels == 3 || channels == 4))))
        throw py::value_error(
            "an image must be H x W x 3 (BGR), H x W x 4 (BGRA) or H x W (grey), not of shape " +
            std::string(py::str(image.attr("shape"))));
    if (image.shape(0) < 1 || image.shape(1) < 1) throw py::value_error("the image is empty");
    // A picture past the limit would take the memory of many before anything is found.
    const std::int64_t maxPixels = MRVN::loadMaxPicturePixels();
    // Checked before any copy is made, and in 64 bits: 50000 x 50000 is 2,500,000,000, more than a
    // 32-bit int can hold.
    if (static_cast<std::int64_t>(image.shape(0)) * image.shape(1) > maxPixels)
        throw py::value_error("the image is " + std::to_string(image.shape(1)) + " x " +
                              std::to_string(image.shape(0)) + " pixels, more than the limit of " +
                              std::to_string(maxPixels) +
                              " pixels (the setting INPUT_MAX_PICTURE_PIXELS)");
    // For a BGR image 640 wide the strides are (1920, 3, 1) and the pixels are shared. The cut-out
    // a[:, 100:200] has the same strides, and 1920 is at least 300, so it is shared too. Mirrored
    // or channel-swapped views have a stride of -3 or -1 and an upside-down one has -1920 between
    // rows; these are copied.
    const bool shareable = image.strides(1) == channels && (ndim == 2 || image.strides(2) == 1) &&
                           image.strides(0) >= image.shape(1) * channels;
    // Assigned to the caller's variable and not to a local one, because the Mat made below does
    // not own its pixels: the copy has to live as long as the caller uses the Mat.
    if (!shareable) image = py::array::ensure(image, py::array::c_style | py::array::forcecast);
    // Size, pointer and step are read after the possible copy, so that they describe the array in
    // use. The cast is there because this cv::Mat constructor takes a non-const pointer.
    return cv::Mat(static_cast<int>(image.shape(0)), static_cast<int>(image.shape(1)),
                   CV_8UC(static_cast<int>(channels)), const_cast<void*>(image.data()),
                   static_cast<std::size_t>(image.strides(0)));
}

// ---- detections --------------------------------------------------------------------

// The result of one detect(): the frame's objects as numpy arrays, in the log's order.
struct Detections {
    // Kept whole beside the arrays. The text forms, class_name and the length are made from it, so
    // a caller who writes into the arrays does not change them.
    formats::DetectedFrame frame;
    // Shared with the detector that made the result, so the names stay valid after that detector
    // is gone.
    std::shared_ptr<const std::vector<std::string>> names;
    py::array_t<float> xyxy;
    py::array_t<float> confidence;
    py::array_t<std::int64_t> classId;
    py::array_t<bool> valid;
    py::array_t<std::int64_t> runnerUpClassId;
    py::array_t<float> runnerUpConfidence;
};

// Turns a frame into numpy arrays with one row per object, so the interpreter's lock must be held.
// A frame without objects gives arrays of the shapes (0, 4) and (0), not None.
Detections makeDetections(formats::DetectedFrame frame,
                          std::shared_ptr<const std::vector<std::string>> names) {
    const auto n = static_cast<py::ssize_t>(frame.objects.size());
    Detections d;
    d.xyxy = py::array_t<float>({n, py::ssize_t{4}});
    d.confidence = py::array_t<float>(n);
    d.classId = py::array_t<std::int64_t>(n);
    d.valid = py::array_t<bool>(n);
    d.runnerUpClassId = py::array_t<std::int64_t>(n);
    d.runnerUpConfidence = py::array_t<float>(n);
    // These accessors write without bounds checks. That is sound only because the arrays are made
    // for n rows and the loop runs over the same n.
    auto xyxy = d.xyxy.mutable_unchecked<2>();
    auto confidence = d.confidence.mutable_unchecked<1>();
    auto classId = d.classId.mutable_unchecked<1>();
    auto valid = d.valid.mutable_unchecked<1>();
    auto runnerUp = d.runnerUpClassId.mutable_unchecked<1>();
    auto runnerUpScore = d.runnerUpConfidence.mutable_unchecked<1>();
    for (py::ssize_t i = 0; i < n; ++i) {
        const formats::DetectedObject& o = frame.objects[static_cast<std::size_t>(i)];
        // Corner and size become two corners: x 10, y 20, width 30, height 40 give 10, 20, 40, 60,
        // where 40 and 60 lie just outside the box.
        xyxy(i, 0) = static_cast<float>(o.box.x);
        xyxy(i, 1) = static_cast<float>(o.box.y);
        xyxy(i, 2) = static_cast<float>(o.box.x + o.box.width);
        xyxy(i, 3) = static_cast<float>(o.box.y + o.box.height);
        confidence(i) = static_cast<float>(o.score);
        classId(i) = o.classNo;
        valid(i) = o.valid;
        runnerUp(i) = o.runnerUpClass;
        runnerUpScore(i) = static_cast<float>(o.runnerUpScore);
    }
    // Moved only after the loop, which reads the objects by reference.
    d.frame = std::move(frame);
    d.names = std::move(names);
    return d;
}

// ---- the detector and the readers as Python sees them ------------------------------

struct PyDetector {
    std::unique_ptr<Detector> detector;
    std::shared_ptr<const std::vector<std::string>> names;
    bool stored = false;
};

// Settles the three kinds of argument into one DataSet first, so that the rest need not tell them
// apart. A DataSet is copied, while None and a name read the settings at this moment.
PyDetector makeDetector(const py::object& dataSet) {
    DataSet d;
    if (dataSet.is_none())
        d = storedDataSet(std::nullopt);
    else if (py::isinstance<py::str>(dataSet))
        d = storedDataSet(dataSet.cast<std::string>());
    else if (py::isinstance<DataSet>(dataSet))
        d = dataSet.cast<DataSet>();
    else
        throw py::type_error("data_set must be a morvane.DataSet, the name of a stored one or "
                             "None, not " +
                             std::string(py::str(py::type::of(dataSet).attr("__name__"))));
    PyDetector p;
    std::vector<std::string> notes;
    try {
        // The constructor may wait for the learned data or build it, so other Python threads run
        // meanwhile. The notes are plain strings and can be filled without the interpreter's lock.
        py::gil_scoped_release release;
        p.detector = std::make_unique<Detector>(d.record, &notes);
    } catch (const std::system_error& e) {
        // A thread that cannot be started arrives as std::system_error, which the module's
        // translator does not list. It is turned into morvane.Error here, where the data set's
        // name is at hand.
        throw Error("cannot start a detector of '" + d.record.name + "': the system refused (" +
                    e.what() + "); too many detectors or threads may be alive");
    }
    warn(notes);
    // One copy of the names for the detector and its results; each Detections shares it instead of
    // copying the list per frame.
    p.names = std::make_shared<const std::vector<std::string>>(p.detector->classNames());
    p.stored = d.stored;
    return p;
}

// `image` is taken by value so that matOf() can put a copy in its place without touching the
// caller's array.
Detections detect(PyDetector& p, py::array image, const std::optional<std::string>& source) {
    const cv::Mat pixels = matOf(image);  // `image` holds the pixels until we return
    formats::DetectedFrame frame;
    std::vector<std::string> notes;
    {
        py::gil_scoped_release release;
        // Calls on the same detector queue up at its own mutex, so Python threads may share one.
        // Since that wait happens without the interpreter's lock, the call it waits for can
        // finish.
        frame = p.detector->detect(pixels, source.value_or(""), &notes);
    }
    // Mostly empty: notes arise only when the learned data had to be loaded again, for instance
    // because a detector of another data set ran in between.
    warn(notes);
    return makeDetections(std::move(frame), p.names);
}

// read_frames(): the frames of images, folders of images and movies, as detect reads them.
struct FrameReader {
    std::unique_ptr<MRVN::InputFrames> frames;
};

// Reads the next frame without the interpreter's lock and signals the end only when it is held
// again. The path is looked up by the frame's input index, so the frames of one movie all carry
// the movie's path.
py::tuple nextFrame(FrameReader& reader) {
    cv::Mat frame;
    MRVN::FrameOrigin origin;
    bool got = false;
    {
        py::gil_scoped_release release;
        got = reader.frames->next(frame, origin);
    }
    if (!got) throw py::stop_iteration();
    return py::make_tuple(reader.frames->inputs()[origin.input].path, arrayOf(frame));
}

// capture(): frames of the live desktop.
struct Capture {
    std::unique_ptr<DesktopGrabber> grabber;
    int waitMs = 100;
};

// The picture is grab()'s own copy, so an array already handed out does not change as the capture
// goes on. There is no last picture: the iteration goes on until the caller leaves it or grab()
// throws, as it does after close().
py::array nextCapture(Capture& capture) {
    cv::Mat picture;
    {
        py::gil_scoped_release release;
        picture = capture.grabber->grab(capture.waitMs);
    }
    return arrayOf(picture);
}

// Gives, for example, <morvane.DataSet 'gems' classic, 2 classes: Unknown, ruby>.
std::string dataSetRepr(const DataSet& d) {
    std::string classes;
    for (const auto& c : d.record.classes) classes += (classes.empty() ? "" : ", ") + c.name;
    return "<morvane.DataSet '" + d.record.name + "' " +
           MRVN::recognitionModeName(d.record.recognitionMode) + ", " +
           std::to_string(d.record.classes.size()) + " classes: " + classes + ">";
}

}  // namespace

}  // namespace morvanepy

// Runs at import and binds the functions above. Python enters each of them with the interpreter's
// lock held; those that learn, detect, read or capture give it up themselves for that part. The
// classes without a py::init, such as Detections, come only from the functions that return them.
PYBIND11_MODULE(_morvane, m) {
    using namespace morvanepy;
    m.doc() = "The compiled part of the morvane package; import morvane to use it.";
    m.attr("__version__") = MORVANE_VERSION;

    // morvane.Error (a RuntimeError) carries the program's messages; wrong arguments
    // are Python's own ValueError or TypeError. The type lives as long as the process.
    static PyObject* const error = PyErr_NewExceptionWithDoc(
        "morvane.Error", "A failure with the program's message.", PyExc_RuntimeError, nullptr);
    // A null result means that Python has already recorded why, and the import then fails with
    // that error.
    if (!error) throw py::error_already_set();
    m.attr("Error") = py::handle(error);
    // The lambda captures nothing, as pybind11 stores it as a plain function pointer; it can still
    // use `error` because that is static. An exception that no handler takes leaves the lambda and
    // goes to pybind11's other translators, which is how the std::invalid_argument of
    // DesktopGrabber reaches Python as ValueError.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const Error& e) {
            PyErr_SetString(error, e.what());
        } catch (const MRVN::InputError& e) {
            PyErr_SetString(error, e.what());
        } catch (const MRVN::DisplayError& e) {
            PyErr_SetString(error, e.what());
        } catch (const MRVN::UnknownDataSet& e) {
            PyErr_SetString(error, e.what());
        } catch (const cv::Exception& e) {
            PyErr_SetString(error, e.what());
        } catch (const MRVN::StoreError& e) {
            PyErr_SetString(error, e.what());
        }
    });

    py::class_<DataSet>(m, "DataSet",
                        "A learning data set: a folder with one folder of example images per "
                        "class.")
        .def(py::init([](const std::optional<std::string>& name) { return storedDataSet(name); }),
             py::arg("name") = py::none(),
             "The stored data set of this name (default: the one selected in Morvane).")
        .def_static("from_folder", &folderDataSet, py::arg("path"), py::arg("classes"),
                    py::arg("min_score") = 0.6, py::arg("mode") = "classic",
                    "A data set that is not stored: the folder holds one folder per class, "
                    "named as the classes (class 0 first, usually 'Unknown'); mode is "
                    "'classic' or 'refined'.")
        .def_property_readonly("name", [](const DataSet& d) { return d.record.name; })
        .def_property_readonly("folder", [](const DataSet& d) { return d.record.directory; })
        .def_property_readonly("min_score",
                               [](const DataSet& d) { return d.record.minimumProbability; })
        .def_property_readonly("classes", [](const DataSet& d) { return classList(d.record); })
        .def_property_readonly(
            "mode",
            [](const DataSet& d) {
                return std::string(MRVN::recognitionModeName(d.record.recognitionMode));
            })
        .def_property_readonly("stored", [](const DataSet& d) { return d.stored; })
        .def("learn", &learn, py::arg("rebuild") = false, py::arg("progress") = py::none(),
             "Loads the learned data of every class, building what is missing (all of it "
             "with rebuild) from the example images. progress(message, done, total) is "
             "called for each example image read.")
        .def_static(
            "import_truth", &importTruth, py::arg("name"), py::arg("truth"), py::arg("inputs"),
            py::arg("folder") = py::none(), py::arg("progress") = py::none(),
            "Teaches the stored data set `name` from labelled pictures: truth is a YOLO "
            "folder, a COCO JSON file or a Pascal VOC folder (as evaluation reads them), "
            "inputs the pictures, folders of pictures or movies it describes. Each labelled "
            "object's best candidate of the cut (box overlap at least 0.5) is filed into its "
            "class folder as an example, with its look; missing classes are added, and a "
            "new data set is made in folder (default: the name in the working folder) with "
            "class 0 'Unknown' first. Then the learned data is built. Returns a dict: "
            "data_set, new, classes_added, filed / no_candidate / off_picture (per class), "
            "misses (class, picture, (x0, y0, x1, y1), why), files, frames. Arguments that "
            "cannot go together (the data set folder overlapping the truth's, an input the "
            "import would write over or into) raise ValueError, an unusable truth or input "
            "morvane.Error; nothing is written then.")
        .def("__repr__", &dataSetRepr);

    m.def(
        "data_sets",
        [] {
            MRVN::typLearnSetting learn;
            MRVN::loadLearnSetting(learn);
            std::vector<DataSet> list;
            for (const auto& [name, record] : learn.dataSets) {
                DataSet d;
                d.record._copy(record);
                // The map's key is the name under which the set is found again, so it is written
                // over whatever the copied record holds.
                d.record.name = name;
                d.stored = true;
                list.push_back(std::move(d));
            }
            return list;
        },
        "The data sets stored in Morvane's settings, by name.");
    m.def(
        "selected_data_set",
        [] {
            MRVN::typLearnSetting learn;
            MRVN::loadLearnSetting(learn);
            return learn.selectDataSetName;
        },
        "The name of the data set selected in Morvane.");

    py::class_<Detections>(m, "Detections",
                           "The objects of one frame in the log's order: every candidate, "
                           "named (class_id > 0) or not.")
        .def_readonly("xyxy", &Detections::xyxy,
                      "N x 4 float32: left, top, right, bottom (right and bottom exclusive)")
        .def_readonly("confidence", &Detections::confidence, "N float32: the best score")
        .def_readonly("class_id", &Detections::classId, "N int64: the class, 0 = Unknown")
        .def_readonly("valid", &Detections::valid, "N bool: the candidate passed the checks")
        .def_readonly("runner_up_class_id", &Detections::runnerUpClassId,
                      "N int64: the best other class, -1 when none took part")
        .def_readonly("runner_up_confidence", &Detections::runnerUpConfidence,
                      "N float32: its score")
        .def_property_readonly(
            "class_name",
            [](const Detections& d) {
                std::vector<std::string> list;
                // The class number is the index into the names, as in the log. With the names
                // Unknown, ruby, opal the class numbers 0 and 2 give ["Unknown", "opal"]. The list
                // is built at each access, in the same order as the arrays.
                for (const auto& o : d.frame.objects)
                    list.push_back((*d.names)[static_cast<std::size_t>(o.classNo)]);
                return list;
            })
        .def_property_readonly("names",
                               [](const Detections& d) {
                                   py::dict names;
                                   for (std::size_t c = 0; c < d.names->size(); ++c)
                                       names[py::int_(c)] = (*d.names)[c];
                                   return names;
                               })
        .def_property_readonly("frame", [](const Detections& d) { return d.frame.frameNo; })
        .def_property_readonly("source",
                               [](const Detections& d) -> py::object {
                                   // detect() stores a missing source as an empty string, so no
                                   // source and an empty one both come back as None.
                                   if (d.frame.source.empty()) return py::none();
                                   return py::str(d.frame.source);
                               })
        .def_property_readonly("shape",
                               [](const Detections& d) {
                                   // Height first, as in a numpy shape; the size of a Capture has
                                   // the width first.
                                   return py::make_tuple(d.frame.size.height, d.frame.size.width);
                               })
        .def(
            "to_json", [](const Detections& d) { return formats::jsonLine(d.frame, *d.names); },
            "The frame as one line of morvane-cli detect --format jsonl (without the line end).")
        .def(
            "to_csv", [](const Detections& d) { return formats::csvLines(d.frame, *d.names); },
            "The frame's lines of the detection log (CR LF), as morvane-cli detect writes them.")
        .def("__len__", [](const Detections& d) { return d.frame.objects.size(); })
        .def("__repr__", [](const Detections& d) {
            std::size_t named = 0;
            // The comparison adds 1 or 0: the class numbers 0, 2, 1 count as two named objects.
            for (const auto& o : d.frame.objects) named += o.classNo > 0;
            return "<morvane.Detections frame " + std::to_string(d.frame.frameNo) + ": " +
                   std::to_string(d.frame.objects.size()) + " objects, " + std::to_string(named) +
                   " named>";
        });

    py::class_<PyDetector>(m, "Detector",
                           "Finds and names the objects of images handed to it one after "
                           "another, keeping the segmentation state from image to image as a "
                           "run of the program does.")
        .def(py::init(&makeDetector), py::arg("data_set") = py::none(),
             "data_set: a DataSet, the name of a stored one, or None for the selected one. "
             "Loads its learned data, building what is missing.")
        .def("detect", &detect, py::arg("image"), py::arg("source") = py::none(),
             "image: numpy uint8, H x W x 3 (BGR), H x W x 4 (BGRA) or H x W (grey), used "
             "without a copy when its rows hold whole pixels side by side. source: a name "
             "for the frame's origin, kept in the results.")
        .def(
            "reset",
            [](PyDetector& p) {
                // reset() may have to wait for a running detect() and stops the segmentation
                // before it starts anew, so other Python threads go on meanwhile.
                py::gil_scoped_release release;
                p.detector->reset();
            },
            "Forgets the segmentation state (smoothing and candidate cache) and counts frames "
            "from 1 again.")
        .def_property_readonly(
            "frame", [](const PyDetector& p) { return p.detector->frames(); },
            "The number of the last frame detected (0 before the first).")
        .def_property_readonly("data_set", [](const PyDetector& p) {
            DataSet d;
            // A copy, so that learn() on the returned DataSet does not work on the record the
            // detector is using.
            d.record._copy(p.detector->dataSet());
            d.stored = p.stored;
            return d;
        });

    // An iterator over itself, good for one pass: a second loop over the same reader goes on where
    // the first one stopped.
    py::class_<FrameReader>(m, "FrameReader")
        .def("__iter__", [](FrameReader& r) -> FrameReader& { return r; })
        .def("__next__", &nextFrame);
    m.def(
        "read_frames",
        [](const std::vector<std::string>& paths) {
            FrameReader reader;
            // The paths are expanded here and not at the first step of the loop, so a failure in
            // that is raised by read_frames() itself.
            reader.frames = std::make_unique<MRVN::InputFrames>(MRVN::expandInputs(paths));
            return reader;
        },
        py::arg("paths"),
        "Yields (source, image) for every frame of image files, folders of images (in name "
        "order) and movies, as morvane-cli detect reads them: BGR, frames wider than 1280 "
        "pixels shrunk to 1280 wide.");

    py::class_<Capture>(m, "Capture")
        .def("__iter__", [](Capture& c) -> Capture& { return c; })
        .def("__next__", &nextCapture)
        .def_property_readonly("size",
                               [](const Capture& c) {
                                   const cv::Size s = c.grabber->size();
                                   return py::make_tuple(s.width, s.height);
                               })
        .def("close", [](Capture& c) { c.grabber->close(); })
        .def("__enter__", [](Capture& c) -> Capture& { return c; })
        .def("__exit__", [](Capture& c, const py::args&) { c.grabber->close(); });
    m.def(
        "capture",
        [](const std::vector<int>& rect, int waitMs, const std::optional<std::string>& source) {
            if (rect.size() != 4) throw py::value_error("rect must be (left, top, right, bottom)");
            // The capture rounds the width down to a multiple of 4, so a width of 3 would leave
            // nothing. The height is not rounded, and one row is enough.
            if (rect[2] - rect[0] < 4 || rect[3] <= rect[1])
                throw py::value_error("the rectangle is empty or narrower than 4 pixels");
            if (waitMs < 0) throw py::value_error("wait_ms must not be negative");
            if (source && *source != "auto" && *source != "x11" && *source != "portal")
                throw py::value_error("source must be auto, x11 or portal, not '" + *source + "'");
            Capture c;
            c.waitMs = waitMs;
            // Opening the source can take long, as a portal may have to answer first. Declared
            // after `c`, it ends before the finished Capture is turned into a Python object, which
            // needs the lock.
            py::gil_scoped_release release;
            // Python's right and bottom are exclusive, the grabber's inclusive: (0, 0, 640, 480)
            // is passed on as 0, 0, 639, 479.
            c.grabber = std::make_unique<DesktopGrabber>(rect[0], rect[1], rect[2] - 1, rect[3] - 1,
                                                         source.value_or(""));
            return c;
        },
        py::arg("rect"), py::arg("wait_ms") = 100, py::arg("source") = py::none(),
        "Yields BGR pictures (numpy H x W x 3) of a rectangle of the desktop, (left, top, "
        "right, bottom) in screen pixels with right and bottom exclusive, its width rounded "
        "down to a multiple of 4. Each waits up to wait_ms for the screen to change. The "
        "pictures come from the X display or, in a Wayland session, the desktop portal, "
        "chosen as morvane-cli capture chooses: source 'auto', 'x11' or 'portal', or None "
        "for the stored setting. A lost display or screen cast raises morvane.Error.");
    // Adds the batch functions to this same module, where the exceptions they throw go through the
    // translator registered above.
    addBatch(m);
}
