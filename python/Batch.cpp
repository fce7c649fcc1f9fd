// The pieces of morvane.batch: one input detected as morvane-cli detect detects it,
// and the command's own writers of the detection formats.
#include "Batch.h"

#include <pybind11/stl.h>

#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <stdexcept>

#include "Error.h"
#include "LearnedData.h"
#include "capture/InputFrames.h"
#include "formats/DetectionWriter.h"
#include "run/InputRun.h"
#include "run/TRunDriver.h"
#include "settings/DataSetLookup.h"
#include "settings/MorvaneDef.h"

namespace py = pybind11;

namespace morvanepy {

namespace {

// A labelled frame as plain values, so that it travels between processes:
// (frame, width, height, time, objects, (read width, read height, scale, skipped)),
// each object (object, class_no, score, runner_up_no, runner_up_score, left, top,
// width, height, valid).
using ObjectRecord = std::tuple<int, int, double, int, double, int, int, int, int, bool>;
using FrameRecord = std::tuple<int, int, int, std::string, std::vector<ObjectRecord>,
                               std::tuple<int, int, double, int>>;

// Loads the learn settings afresh on each call, so a data set is looked up as the settings stand
// at that moment. Touches no Python object, which lets detectInput call it without the interpreter
// lock. Only a failed lookup is turned into Error.
MRVN::typLearnDataSet findDataSet(const std::string& name) {
    MRVN::typLearnSetting learn;
    MRVN::loadLearnSetting(learn);
    try {
        return MRVN::FindDataSet(learn, name);
    } catch (const std::exception& e) {
        throw Error(e.what());
    }
}

// Collects everything as plain C++ values while the interpreter lock is released, then builds the
// Python dictionary once it is held again. A failure throws away the frames gathered so far: the
// caller gets all of the input or an exception.
py::dict detectInput(const std::string& dataSetName, const std::string& path, bool movie) {
    std::vector<FrameRecord> frames;
    std::vector<std::string> notes;
    MRVN::InputRunResult result;
    {
        // No Python object may be made or touched until this block closes; that is why frames,
        // notes and result are declared outside it. Leaving by an exception takes the lock back
        // too, before pybind11 translates it. Released ahead of LearnedData::lock(), so that
        // waiting there does not hold up other Python threads.
        py::gil_scoped_release unlocked;
        MRVN::typLearnDataSet data = findDataSet(dataSetName);
        if (data.classes.empty()) throw Error("data set '" + data.name + "' has no classes");
        const std::vector<std::string> names = formats::logClassNames(data);
        // The data set stays loaded for the input: loaded once while it is the one in use.
        // What the loading says of classes without examples is the command's to say
        // once, not each input's.
        auto learned = LearnedData::lock();
        std::vector<std::string> loadingNotes;
        LearnedData::use(data, &loadingNotes);
        // Bridges reading and labelling: the reading callback stores a frame's origin under its
        // number, and the result callback takes it out again. Declared before the driver, as are
        // names and frames, because the driver's callback refers to them and they must outlive it.
        std::map<int, MRVN::FrameOrigin> origins;
        TRunDriver driver(data, [&](int frameNo, cv::Mat& image,
                                    std::unique_ptr<TRunDriver::ContourMap>& candidates) {
            const formats::DetectedFrame f =
                formats::detectedFrame(frameNo, image.size(), *candidates, names, data.name);
            // Keeps its default values if no origin was stored under this frame number.
            MRVN::FrameOrigin origin;
            if (const auto found = origins.find(frameNo); found != origins.end()) {
                origin = found->second;
                origins.erase(found);
            }
            // The order of the fields is a contract with BatchWriter::write, which unpacks them by
            // position; several neighbours share a type, so a swap would compile unnoticed.
            std::vector<ObjectRecord> objects;
            for (const formats::DetectedObject& o : f.objects)
                objects.emplace_back(o.ordinal, o.classNo, o.score, o.runnerUpClass,
                                     o.runnerUpScore, o.box.x, o.box.y, o.box.width,
                                     o.box.height, o.valid);
            frames.emplace_back(f.frameNo, f.size.width, f.size.height, f.time,
                                std::move(objects),
                                std::make_tuple(origin.size.width, origin.size.height,
                                                origin.scale, origin.skipped));
        });
        std::vector<std::string> movieNotes;
        try {
            // The list holds this one input, so the origin's input index says nothing here and is
            // left out of the record; BatchWriter::write fills it in from its own argument.
            result = MRVN::RunInputFrames(
                {MRVN::Input{path, movie}}, driver,
                [&](int frameNo, const MRVN::FrameOrigin& origin) { origins[frameNo] = origin; },
                {}, &movieNotes);
        } catch (const std::exception& e) {
            throw Error(e.what());
        }
        notes.insert(notes.end(), movieNotes.begin(), movieNotes.end());
    }
    // The lock is held again from here on; the assignments below copy the records into Python
    // lists and tuples.
    py::dict out;
    out["frames"] = frames;
    out["frames_read"] = result.framesRead;
    out["no_result"] = result.noResult;
    out["notes"] = notes;
    return out;
}

// The writer of morvane-cli detect's --format, --log and --out.
class BatchWriter {
public:
    BatchWriter(const std::string& dataSetName, const std::string& format,
                const std::optional<std::string>& log, const std::optional<std::string>& out,
                std::vector<std::pair<std::string, bool>> inputs_)
        : inputs(std::move(inputs_)) {
        const MRVN::typLearnDataSet data = findDataSet(dataSetName);
        formats::DetectionWriter::Options options;
        // Checked before the writer exists, so an unknown format raises ValueError with nothing
        // opened.
        if (!formats::parseDetectionFormat(format, options.format))
            throw py::value_error("the format must be csv, jsonl, coco, yolo or voc, not '" +
                                  format + "'");
        options.logFile = log.value_or("");
        // Depends on whether a log was given, not on its text: None gives standard output, while
        // an empty string gives neither standard output nor a file name.
        options.toStandardOutput = !log;
        options.outPath = out.value_or("");
        const auto names = formats::logClassNames(data);
        // Kept as the bound for the class numbers that write accepts.
        classCount = names.size();
        writer = std::make_unique<formats::DetectionWriter>(options, names, data.name);
        // Opening belongs to construction: if it fails, Python gets an Error and no writer object.
        guarded([&] { writer->open(); });
    }

    // A frame of input `input` (an index into the inputs) as detect_input returned
    // it, numbered frameNo.
    void write(int frameNo, std::size_t input, const FrameRecord& record) {
        if (input >= inputs.size()) throw py::index_error("no input " + std::to_string(input));
        // The record's own number counts within its input and is dropped for the caller's frameNo;
        // frame 1 of a second input may thus be written as frame 11 after ten frames of the first.
        const auto& [number, width, height, time, objects, read] = record;
        (void)number;
        formats::DetectedFrame frame;
        frame.frameNo = frameNo;
        frame.source = inputs[input].first;
        frame.size = cv::Size(width, height);
        frame.time = time;
        // With 4 classes, class numbers 0 to 3 and runner-ups -1 to 3 pass. The whole frame is
        // checked before the writer sees it, so a refused record leaves no partial frame behind.
        for (const auto& [ordinal, classNo, score, runnerUp, runnerUpScore, x, y, w, h, valid] :
             objects) {
            // A worker whose data set of this name has other classes than ours.
            if (classNo < 0 || static_cast<std::size_t>(classNo) >= classCount ||
                runnerUp < -1 || runnerUp >= static_cast<int>(classCount))
                throw Error("frame " + std::to_string(frameNo) + " of " + inputs[input].first +
                            " names class " + std::to_string(std::max(classNo, runnerUp)) +
                            ", which the data set does not have (" +
                            std::to_string(classCount) + " classes): do all workers see the "
                            "same data set?");
            frame.objects.push_back(
                {ordinal, classNo, score, runnerUp, runnerUpScore, cv::Rect(x, y, w, h), valid});
        }
        MRVN::FrameOrigin origin;
        origin.input = input;
        origin.size = cv::Size(std::get<0>(read), std::get<1>(read));
        origin.scale = std::get<2>(read);
        origin.skipped = std::get<3>(read);
        const MRVN::Input source{inputs[input].first, inputs[input].second};
        guarded([&] { writer->write(std::move(frame), source, origin); });
    }

    void finish() {
        guarded([&] { writer->finish(); });
    }

private:
    // Runs one writer step and rethrows a std::runtime_error as the module's Error; other
    // exception types pass through unchanged.
    template <class Step>
    static void guarded(const Step& step) {
        try {
            step();
        } catch (const std::runtime_error& e) {
            throw Error(e.what());
        }
    }

    // Pairs of path and is_movie, addressed by the index that write receives.
    std::vector<std::pair<std::string, bool>> inputs;
    std::size_t classCount = 0;
    // A pointer because the writer can be built only after the constructor has parsed the options.
    std::unique_ptr<formats::DetectionWriter> writer;
};

}  // namespace

void addBatch(py::module_& m) {
    m.def(
        "expand_inputs",
        [](const std::vector<std::string>& paths) {
            std::vector<std::string> notes;
            std::vector<std::pair<std::string, bool>> inputs;
            try {
                // A failure part way raises Error and drops the inputs listed until then.
                for (const MRVN::Input& input : MRVN::expandInputs(paths, &notes))
                    inputs.emplace_back(input.path, input.movie);
            } catch (const std::exception& e) {
                throw Error(e.what());
            }
            return std::make_pair(inputs, notes);
        },
        py::arg("paths"),
        "The inputs as morvane-cli detect lists them: [(path, is_movie)], and the notes on "
        "entries of folders passed over.");
    // Bound without a call guard, since detectInput releases the interpreter lock itself and needs
    // it for its result.
    m.def("detect_input", &detectInput, py::arg("data_set"), py::arg("path"), py::arg("movie"),
          "Detects every frame of one input as morvane-cli detect does (the cut started anew "
          "for it), frames numbered from 1; returns frames (plain records for BatchWriter), "
          "frames_read, no_result and notes.");
    py::class_<BatchWriter>(m, "BatchWriter",
                            "morvane-cli detect's writer of --format, --log and --out.")
        .def(py::init<const std::string&, const std::string&, const std::optional<std::string>&,
                      const std::optional<std::string>&,
                      std::vector<std::pair<std::string, bool>>>(),
             py::arg("data_set"), py::arg("format"), py::arg("log"), py::arg("out"),
             py::arg("inputs"))
        .def("write", &BatchWriter::write, py::arg("frame"), py::arg("input"), py::arg("record"))
        .def("finish", &BatchWriter::finish);
}

}  // namespace morvanepy
