/*
 * Turns labelled pictures into filed examples of a data set, by matching labelled boxes with cuts
 * that the program makes itself. The constructor reads the truth, settles the data set and refuses
 * what does not fit together while nothing has been written. storeDataSet then saves classes and
 * folders and fills classNumbers, which tells run the class of each object. During run, origins
 * links a frame that was read to its return from the driver, frameLabelled pairs boxes with
 * candidates, and fileExample writes the masks. The counts gather in one summary, which
 * importSummaryText turns into text.
 */
#include "formats/TruthImport.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <tuple>

#include "nslib/nsFiles.h"
#include "recog/ExampleFiling.h"
#include "recog/ExampleLook.h"
#include "recog/LearnData.h"
#include "recog/RefinedData.h"
#include "run/InputRun.h"
#include "run/TRunDriver.h"
#include "segment/BoxOverlap.h"
#include "settings/DataSetLookup.h"
#include "settings/MorvaneDef.h"
#include "settings/NewClass.h"
#include "settings/RegistryIni.h"

namespace fs = std::filesystem;

namespace formats {

namespace {

constexpr const char* kUnknownClass = "Unknown";

// Never returns, so the code after a failed check may rely on the condition that was checked.
[[noreturn]] void refuse(ImportRefused::Kind kind, const std::string& message) {
    throw ImportRefused(kind, message);
}

// Device and inode of a path that exists; false when it does not.
bool identity(const fs::path& path, dev_t& dev, ino_t& ino) {
    struct stat st {};
    // stat follows links, so a link has the identity of its target.
    if (::stat(path.c_str(), &st) != 0) return false;
    dev = st.st_dev;
    ino = st.st_ino;
    return true;
}

// False as soon as one of the paths does not exist. The check of a requested folder against the
// stored one therefore compares the resolved spellings as well.
bool sameFile(const fs::path& a, const fs::path& b) {
    dev_t da = 0, db = 0;
    ino_t ia = 0, ib = 0;
    return identity(a, da, ia) && identity(b, db, ib) && da == db && ia == ib;
}

// The path with links and "." and ".." resolved as far as it exists; as written,
// made absolute, when it cannot be resolved.
fs::path resolved(const fs::path& path) {
    std::error_code ec;
    fs::path out = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) out = fs::absolute(path).lexically_normal();
    // "a/b/" is the folder "a/b".
    if (out.has_relative_path() && out.filename().empty()) out = out.parent_path();
    return out;
}

// Whether path is folder or lies inside it, by device and inode of the folders that
// exist along path (links and other spellings of one folder count as the same).
bool within(const fs::path& path, const fs::path& folder) {
    dev_t fd = 0;
    ino_t fi = 0;
    if (!identity(folder, fd, fi)) {
        // A folder still to be made holds nothing yet; only the same spelling is it.
        const fs::path a = resolved(path);
        const fs::path b = resolved(folder);
        // Compared component by component, not as text: with the folder /data/set, the path
        // /data/set/x uses up all of b and counts as inside, while /data/set2/x stops at "set"
        // against "set2" and does not.
        const auto [end, at] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
        return end == b.end();
    }
    // Climbs from path to the root and compares each step with folder. Parts that do not exist
    // have no identity and are passed over, so a file still to be made below an existing folder
    // counts as inside it. The root is its own parent, which ends the loop.
    for (fs::path p = fs::absolute(path).lexically_normal();; p = p.parent_path()) {
        dev_t d = 0;
        ino_t i = 0;
        if (identity(p, d, i) && d == fd && i == fi) return true;
        if (p == p.parent_path() || p.empty()) return false;
    }
}

// A candidate that can become an example: a valid cut with an object in its mask.
bool fileable(const TContour& candidate) {
    return candidate.valid && !candidate.binImage.empty() && cv::countNonZero(candidate.binImage) > 0;
}

// The base of an example's name: "clip.avi" at frame 12 gives "clip_frame12", the picture
// "cup.png" gives "cup". Pictures of one name from different folders share a stem; fileExample
// keeps their files apart.
std::string stemOf(const MRVN::Input& input, int frameNo) {
    std::string stem = fs::path(input.path).stem().string();
    if (stem.empty()) stem = "picture";
    if (input.movie) stem += "_frame" + std::to_string(frameNo);
    return stem;
}

}  // namespace

// The order of the checks matters. The data set must be settled before missingClasses is known,
// and both before the places the import writes to can be compared with the truth and the inputs.
// The coverage check comes last because it needs the expanded list of inputs.
TruthImport::TruthImport(const ImportRequest& request_) : request(request_) {
    using Kind = ImportRefused::Kind;
    const std::string& name = request.dataSetName;
    if (!MRVN::isValidStoreName(name))
        refuse(Kind::Usage, "'" + name +
                                "' cannot name a data set (no \"/\", \"\\\", tab, line end or "
                                "other control character; not \".\" or \"..\"; UTF-8)");
    if (request.inputs.empty()) refuse(Kind::Usage, "the import needs at least one input");

    try {
        // Boxes off their pictures are kept as they are: the import reports them and
        // files no example of them.
        groundTruth = readGroundTruth(request.truthPath, OffPicture::Keep);
    } catch (const std::runtime_error& e) {
        refuse(Kind::Input, std::string(e.what()) +
                                " (the truth is a YOLO folder, a COCO JSON file or a Pascal VOC "
                                "folder)");
    }
    // The set drops repeats and sorts the names. missingClasses takes over this order, so the
    // numbers of added classes follow the sorted names and not the order in the truth.
    std::set<std::string> truthClasses;
    for (const TruthImage& image : groundTruth.images)
        for (const TruthObject& object : image.objects) truthClasses.insert(object.className);
    for (const std::string& cls : truthClasses)
        if (!MRVN::isValidStoreName(cls))
            refuse(Kind::Input, "the truth names a class '" + cls +
                                    "' that cannot name a class of a data set (no \"/\", \"\\\", "
                                    "control character; not \".\" or \"..\"; UTF-8)");
    // The detection log separates its fields with commas.
    for (const std::string& cls : truthClasses)
        if (cls.find(',') != std::string::npos)
            refuse(Kind::Input, "'" + cls +
                                    "' cannot name a class: the detection log separates its "
                                    "fields with commas");

    // The data set as it is stored, or the one the import will make.
    MRVN::typLearnSetting learn;
    MRVN::loadLearnSetting(learn);
    const auto stored = learn.dataSets.find(name);
    if (stored != learn.dataSets.end()) {
        data._copy(stored->second);
        data.name = name;
        // sameFile settles the question when both folders exist, also across links; the resolved
        // spellings serve when one of them is not there. With no folder requested, the stored one
        // stands unchecked.
        if (!request.directory.empty() &&
            !(sameFile(request.directory, data.directory) ||
              resolved(request.directory) == resolved(data.directory)))
            refuse(Kind::Usage, "data set '" + name + "' exists and keeps its folder '" +
                                    data.directory + "'; leave out --dir or name that folder");
        if (data.classes.empty()) refuse(Kind::Input, "data set '" + name + "' has no classes");
    } else {
        isNew = true;
        data.name = name;
        const std::string dir = request.directory.empty() ? name : request.directory;
        // The program resolves the folder against its own working folder later, so
        // the data set keeps it absolute.
        data.directory = fs::absolute(dir).lexically_normal().string();
        if (!MRVN::isStorableText(data.directory))
            refuse(Kind::Usage, "the folder name '" + data.directory +
                                    "' is not valid UTF-8: the settings can only hold UTF-8 "
                                    "names; rename the folder");
        data.recognitionMode = MRVN::kNewDataSetMode;
        // Takes number 0, so classes added from the truth start at 1 in a new data set. A truth
        // that itself names "Unknown" finds it here and adds nothing.
        data.classes.push_back(MRVN::NewClassSetting(kUnknownClass, 0));
    }
    std::set<std::string> have;
    for (const auto& c : data.classes) have.insert(c.name);
    for (const std::string& cls : truthClasses)
        if (!have.count(cls)) missingClasses.push_back(cls);

    // Nothing may be written into a truth folder, and the truth may not lie in the
    // data set's folder. A COCO file's own folder counts as the truth folder only when
    // it would be the data set folder: data sets are often kept beside the file.
    std::error_code folderError;
    // With an error code the test answers false instead of throwing when the path cannot be
    // examined.
    const bool truthIsFolder = fs::is_directory(request.truthPath, folderError);
    const fs::path truthFolder = truthIsFolder ? fs::path(request.truthPath)
                                               : fs::absolute(request.truthPath).parent_path();
    // For the file /work/truth.json, the data set folder /work is refused because it holds the
    // truth, while /work/set is accepted. For a truth folder /labels, /labels/set is refused too,
    // since the examples would be written inside the truth folder.
    if (within(request.truthPath, data.directory) ||
        (truthIsFolder && within(data.directory, truthFolder)) ||
        (!truthIsFolder && within(truthFolder, data.directory)))
        refuse(Kind::Usage, "the data set folder '" + data.directory + "' and the truth folder '" +
                                truthFolder.string() +
                                "' overlap: the import writes into the data set folder and "
                                "never into the truth's; use another folder for either");

    // What the import writes: new files in the class folders, and the learned-data
    // files that it rebuilds. No input may be among them.
    std::vector<std::string> classNames;
    for (const auto& c : data.classes) classNames.push_back(c.name);
    // Classes still to be added count as well, because their folders and learned-data files are
    // written just like those of the stored classes.
    classNames.insert(classNames.end(), missingClasses.begin(), missingClasses.end());
    std::vector<fs::path> replaced;
    for (const std::string& cls : classNames) {
        replaced.push_back(MRVN::LearnDataFilePath(data, cls));
        replaced.push_back(MRVN::RefinedDataFilePath(data, cls));
    }
    // Refuses one path that the import would write into or over. The folder test catches an input
    // at any depth below a class folder. The file test goes by identity, so a link to a
    // learned-data file is caught, and a learned-data file that does not exist yet matches
    // nothing.
    const auto overInput = [&](const std::string& input) {
        for (const std::string& cls : classNames)
            if (within(input, fs::path(data.directory) / cls))
                refuse(Kind::Usage, "the input '" + input + "' lies in the folder of class '" +
                                        cls + "', which the import writes into");
        for (const fs::path& file : replaced)
            if (sameFile(input, file))
                refuse(Kind::Usage, "the input '" + input + "' is the learned-data file '" +
                                        file.string() + "', which the import writes over");
    };
    // The arguments are checked as given, and the expanded list again below: a folder that holds a
    // learned-data file passes here, since it is not that file itself.
    for (const std::string& input : request.inputs) overInput(input);
    try {
        inputs = MRVN::expandInputs(request.inputs);
    } catch (const std::runtime_error& e) {
        refuse(Kind::Input, e.what());
    }
    for (const MRVN::Input& input : inputs) overInput(input.path);

    std::vector<std::string> imagePaths;
    // A movie still takes a slot, so that lookup.imageEntry has the same indexes as inputs.
    for (const MRVN::Input& input : inputs) imagePaths.push_back(input.movie ? "" : input.path);
    try {
        lookup = lookUpTruth(groundTruth, imagePaths);
    } catch (const std::runtime_error& e) {
        refuse(Kind::Input, e.what());
    }
    bool anyMovie = false, anyImageCovered = false;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        anyMovie |= inputs[i].movie;
        // A negative entry marks a picture that the truth does not describe. Movie frames have not
        // been read yet, so for a movie it is enough that the truth has frame entries at all;
        // frames that turn out to have none are counted during run.
        anyImageCovered |= lookup.imageEntry[i] >= 0;
    }
    if (!anyImageCovered && (!anyMovie || lookup.frameEntry.empty()))
        refuse(Kind::Input, "the truth '" + request.truthPath + "' covers none of the inputs");
}

int TruthImport::objectCount() const {
    int n = 0;
    for (const TruthImage& image : groundTruth.images) n += static_cast<int>(image.objects.size());
    return n;
}

// Saves the data set and makes its folders before classNumbers is filled, so after a failure here
// run still finds it empty. Call it once, because each call appends missingClasses to data. The
// reference returned is to the member data and lives only as long as this object.
MRVN::typLearnDataSet& TruthImport::storeDataSet() {
    const std::string& name = data.name;
    // The number is the size of the list before the append: a new data set that holds only
    // "Unknown" gives "cat" the number 1 and "dog" the number 2.
    for (const std::string& cls : missingClasses)
        data.classes.push_back(
            MRVN::NewClassSetting(cls, static_cast<int>(data.classes.size())));
    try {
        // An existing data set that lacks no class is not written to the store at all.
        if (isNew) {
            // The store checks that the name is still new under the lock it writes
            // under; the folders are made once the data set is stored.
            if (!MRVN::addLearnDataSetSetting(name, data))
                throw std::runtime_error("the store refused the data set '" + name + "'");
        } else if (!missingClasses.empty() && !MRVN::saveLearnDataSetSetting(name, data)) {
            throw std::runtime_error("the store refused the data set '" + name + "'");
        }
    } catch (const MRVN::StoreConflict&) {
        throw std::runtime_error("data set '" + name + "' was made meanwhile by another program");
    }
    if (const std::string problem = MRVN::makeDataSetFolders(data); !problem.empty()) {
        // A new data set whose folders cannot be made is taken back out of the store.
        if (isNew) MRVN::deleteLearnDataSetSetting(name);
        throw std::runtime_error("cannot create the folders of data set '" + name + "': " +
                                 problem);
    }
    summary.newDataSet = isNew;
    summary.classesAdded = missingClasses;
    std::vector<std::string> names;
    for (const auto& c : data.classes) names.push_back(c.name);
    classNumbers = truthClassNumbers(groundTruth, names, name);
    // Only classes that labelled objects carry get a row in the summary, sorted by number: the
    // numbers 3, 1, 3 give two rows, for 1 and then for 3, with their counts at zero. countOf
    // relies on these rows.
    std::set<int> used;
    for (const auto& numbers : classNumbers) used.insert(numbers.begin(), numbers.end());
    for (const int c : used) summary.classes.push_back({names[static_cast<std::size_t>(c)]});
    return data;
}

ImportSummary TruthImport::run(const ImportProgress& progress, const std::function<bool()>& stop,
                               const std::function<void()>& pump) {
    // storeDataSet gives classNumbers one list per truth entry. Another size means that it has not
    // run, and frameLabelled would index past the end.
    if (classNumbers.size() != groundTruth.images.size())
        throw std::logic_error("TruthImport::run before storeDataSet");
    int total = 0;
    for (const MRVN::Input& input : inputs) {
        // One movie makes the whole total unknown: three pictures give 3, three pictures and a
        // movie give 0.
        if (input.movie) {
            total = 0;
            break;
        }
        ++total;
    }
    int done = 0;
    std::set<int> usedEntries;
    TRunDriver driver(
        data,
        [&](int frameNo, cv::Mat& frame, std::unique_ptr<TRunDriver::ContourMap>& candidates) {
            // The driver hands back a frame number and no input, so the number is the key to the
            // input and the scale recorded when the frame was read.
            const auto found = origins.find(frameNo);
            if (found == origins.end())
                throw std::runtime_error("frame " + std::to_string(frameNo) +
                                         " came back without being read");
            const MRVN::FrameOrigin origin = found->second;
            // Erased once used, so the map holds only frames still under way, and a number that
            // came back twice would end in the throw above.
            origins.erase(found);
            const int entry = truthEntryOf(lookup, inputs[origin.input].movie, origin.input,
                                           frameNo);
            if (entry < 0) {
                ++summary.framesNotInTruth;
            } else {
                usedEntries.insert(entry);
                frameLabelled(frameNo, entry, origin, frame, *candidates);
            }
            if (progress) progress(++done, total);
        },
        pump);
    const MRVN::InputRunResult result = MRVN::RunInputFrames(
        inputs, driver, [&](int frameNo, const MRVN::FrameOrigin& origin) {
            // Must be set before the driver hands the frame back, or the lookup above throws.
            origins[frameNo] = origin;
        },
        [&] {
            // Only ever set, so one true answer from stop holds for the rest of the run, whatever
            // it answers later.
            if (stop && stop()) summary.stopped = true;
            return summary.stopped;
        },
        nullptr, 0, MRVN::InputCut::Carried);
    summary.framesRead = result.framesRead;
    summary.noResult = result.noResult;
    // Counts entries and not frames: with 10 entries and three pictures that met the entries 0, 1
    // and 1, 8 are left over. After a stop this includes the entries of inputs that were not
    // reached.
    summary.entriesUnused = static_cast<int>(groundTruth.images.size() - usedEntries.size());
    return summary;
}

// Works in three passes: collect the overlapping pairs, assign them best first, then file or
// report each object. The map of candidates must not change during the call, because pairs,
// matched and taken hold pointers into it.
void TruthImport::frameLabelled(int frameNo, int entry, const MRVN::FrameOrigin& origin,
                                const cv::Mat& frame, const std::map<int, TContour>& candidates) {
    const auto e = static_cast<std::size_t>(entry);
    const TruthImage& image = groundTruth.images[e];
    const MRVN::Input& input = inputs[origin.input];
    const std::string picture =
        input.movie ? input.path + " frame " + std::to_string(frameNo) : input.path;
    const cv::Rect2d whole(0, 0, frame.cols, frame.rows);
    // Returns a reference, so callers count directly in the summary. The search goes by name
    // because the rows leave out classes without objects, so a class number is no index into them.
    auto countOf = [&](int classNo) -> ImportClassCount& {
        const std::string& name = data.classes[static_cast<std::size_t>(classNo)].name;
        for (ImportClassCount& c : summary.classes)
            if (c.name == name) return c;
        throw std::logic_error("class " + name + " is not in the summary");
    };

    // Every pair of object and candidate that overlaps enough, best first: each
    // object takes the best candidate that no better-matching object took.
    std::vector<cv::Rect2d> boxes;
    std::vector<bool> inside;
    std::vector<std::tuple<double, std::size_t, const TContour*>> pairs;
    for (std::size_t k = 0; k < image.objects.size(); ++k) {
        const cv::Rect2d box = frameBox(image, image.objects[k], frame.size(), origin.scale);
        boxes.push_back(box);
        // Half a pixel of slack for boxes that fractions put on the edge.
        const bool onPicture = box.width > 0 && box.height > 0 && box.x >= -0.5 &&
                               box.y >= -0.5 && box.x + box.width <= whole.width + 0.5 &&
                               box.y + box.height <= whole.height + 0.5;
        // Filled before the loop can skip the object, so boxes and inside keep one value per
        // object and share its index k.
        inside.push_back(onPicture);
        if (!onPicture) continue;
        for (const auto& [slot, candidate] : candidates) {
            if (!fileable(candidate)) continue;
            const double iou = MRVN::BoxIoU(box, cv::Rect2d(candidate.rect));
            if (iou >= kImportMinIoU) pairs.emplace_back(iou, k, &candidate);
        }
    }
    // Stable, so equal overlaps keep the order of the objects and then of the candidate slots, and
    // the outcome does not depend on the sort.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return std::get<0>(a) > std::get<0>(b); });
    std::vector<const TContour*> matched(image.objects.size(), nullptr);
    std::set<const TContour*> taken;
    // Say object A overlaps X by 0.9, and B overlaps X by 0.8 and Y by 0.7, all enough to count. A
    // takes X first, the pair of B and X is skipped because X is taken, and B gets Y.
    for (const auto& [iou, k, candidate] : pairs) {
        if (matched[k] || taken.count(candidate)) continue;
        matched[k] = candidate;
        taken.insert(candidate);
    }

    const std::string stem = stemOf(input, frameNo);
    for (std::size_t k = 0; k < image.objects.size(); ++k) {
        const int classNo = classNumbers[e][k];
        ImportClassCount& count = countOf(classNo);
        // An object off the picture entered no pair, so it arrives here unmatched as well; inside
        // decides which of the two counts it adds to.
        if (!matched[k]) {
            (inside[k] ? count.noCandidate : count.offPicture)++;
            summary.misses.push_back({image.objects[k].className, picture, boxes[k], !inside[k]});
            continue;
        }
        const TContour& candidate = *matched[k];
        char suffix[32];
        // Numbered by the place in the truth entry, not by the examples filed: when the second of
        // three objects has no candidate, the names end in _001 and _003.
        std::snprintf(suffix, sizeof suffix, "_%03zu", k + 1);
        const std::string path =
            fileExample(classNo, stem + suffix, MRVN::LearningImageOf(candidate));
        // The example counts as filed once its mask is written. A look that fails below is listed
        // in lookProblems and does not undo it.
        summary.filed.push_back(path);
        ++count.filed;
        std::string why;
        // Clipped because OpenCV throws when a region reaches outside its image. The test for an
        // empty crop comes first below, so SaveExampleLook is not called without pixels.
        const cv::Rect crop = candidate.rect & cv::Rect(0, 0, frame.cols, frame.rows);
        if (crop.empty() || !MRVN::SaveExampleLook(path, frame(crop), &why)) {
            if (crop.empty()) why = "the object lies off the frame";
            // A look left under this name by an example deleted by hand is another
            // object's: the example stays mask-only.
            MRVN::RemoveExampleLook(path);
            summary.lookProblems.push_back(path + ": " + why);
        }
    }
}

// Writes the mask under <stem>.png in the class folder, or <stem>_2.png, _3, ...
// when the name is taken: an existing file is never replaced.
std::string TruthImport::fileExample(int classNo, const std::string& stem, const cv::Mat& mask) {
    const fs::path folder =
        fs::path(data.directory) / data.classes[static_cast<std::size_t>(classNo)].name;
    // Tries "cup_001.png", then "cup_001_2.png", "cup_001_3.png" and so on. Only EEXIST leads to
    // the next name; another error throws at once, since a new name would not cure it.
    for (int n = 1; n < 100000; ++n) {
        const std::string name = n == 1 ? stem + ".png" : stem + "_" + std::to_string(n) + ".png";
        const std::string path = (folder / name).string();
        const int error = nsFiles::WriteImage(path, mask, nsFiles::Existing::Keep);
        if (error == 0) return path;
        if (error != EEXIST)
            throw std::runtime_error("cannot write the example '" + path +
                                     "': " + nsFiles::ErrorText(error));
    }
    throw std::runtime_error("no free example name for '" + stem + "' in " + folder.string());
}

ImportSummary importTruth(const ImportRequest& request, const ImportProgress& progress,
                          const std::function<bool()>& stop, const std::function<void()>& pump,
                          TLearnProgress* learnProgress) {
    TruthImport import(request);
    // The reference points into import, so both loads and the run work on the same record. The
    // learned data is loaded before run and built again after it, to take in the new examples. A
    // stopped run returns normally, so what it filed is still built in.
    MRVN::typLearnDataSet& dataSet = import.storeDataSet();
    MRVN::LoadLearnedData(dataSet, false, learnProgress);
    ImportSummary summary = import.run(progress, stop, pump);
    MRVN::LoadLearnedData(dataSet, true, learnProgress);
    return summary;
}

std::string importSummaryText(const ImportSummary& summary) {
    std::string text;
    char line[512];
    int filed = 0, missed = 0, off = 0;
    // The last line sums the rows: 3 filed and 1 without a candidate for "cat", with 2 filed and 1
    // off the picture for "dog", give a total of 5 filed, 1 without a candidate and 1 off the
    // picture.
    for (const ImportClassCount& c : summary.classes) {
        std::snprintf(line, sizeof line, "%s: %d filed, %d without a candidate, %d off the picture\n",
                      c.name.c_str(), c.filed, c.noCandidate, c.offPicture);
        text += line;
        filed += c.filed;
        missed += c.noCandidate;
        off += c.offPicture;
    }
    for (const ImportMiss& miss : summary.misses) {
        std::snprintf(line, sizeof line, "%s: %s at %.0f,%.0f %.0fx%.0f in %s\n",
                      miss.offPicture ? "off the picture" : "no candidate", miss.className.c_str(),
                      miss.box.x, miss.box.y, miss.box.width, miss.box.height,
                      miss.picture.c_str());
        text += line;
    }
    std::snprintf(line, sizeof line,
                  "total: %d filed, %d without a candidate, %d off the picture\n", filed, missed,
                  off);
    text += line;
    return text;
}

}  // namespace formats
