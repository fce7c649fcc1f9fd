/*
 * Files one object into a class as an example, takes such a filing back, and lists the examples of
 * a class that score badly against the rest. A filing goes in a fixed order: picture, look,
 * learned fingerprint, refined data. A step that fails takes back the pictures and counts of the
 * steps before it. The learned state is changed under TLearnedLock, in step with the files on
 * disk. TFiledExample carries from FileExample to UndoExample what the reversal needs.
 * FindDisagreeingExamples works from the pictures alone and leaves the learned state as it is.
 */
#include "recog/ExampleFiling.h"

#include <QFile>
#include <algorithm>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "recog/ExampleLook.h"
#include "recog/LearnData.h"
#include "recog/LearnedState.h"
#include "recog/MN.h"
#include "recog/RefinedData.h"
#include "settings/MorvaneDef.h"

namespace fs = std::filesystem;

namespace MRVN {

namespace {

bool fail(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
}

// The fingerprint the learned-data build makes of an example image.
MN fingerprintOf(const cv::Mat& image) {
    // The threshold must match the one in buildFromExamples, or adding one example would give
    // other counts than a rebuild from the folder: values 0 and 1 become 0, values from 2 up
    // become 255.
    cv::Mat binary;
    cv::threshold(image, binary, 1.0, 255.0, cv::THRESH_BINARY);
    MN fingerprint;
    fingerprint.SetFormMat(binary);
    return fingerprint;
}

// Adds (sign +1) or takes away (sign -1) the counts of one example. A cell at (3,1) plus an
// example's (1,0) becomes (4,1), and the same call with -1 gives (3,1) again, so integer counts
// make the reversal exact. norm() has to follow each change of the counts.
void addCells(MN& entry, const MN& example, int sign) {
    for (int i = 0; i < MN::kSize; ++i)
        for (int j = 0; j < MN::kSize; ++j) *entry.getMc(i, j) += *example.getMc(i, j) * sign;
    entry.norm();
}

// Counts PNG files by extension in any letter case, leaving out names that begin with a dot. A
// folder that cannot be opened counts as 0.
int countExamples(const fs::path& folder) {
    int n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        std::string ext = e.path().extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".png" && e.path().filename().string()[0] != '.') ++n;
    }
    return n;
}

// The refined data of the class, loaded when it exists on disk but not in memory;
// nullptr when the class keeps none.
TRefinedClass* refinedOf(TLearnedData& learned, const typLearnDataSet& dataSet, int classNo,
                         const std::string& name) {
    // In the refined mode the class gets an entry even without a file on disk; in the other modes
    // the file decides. The pointer returned leads into the learned state, so it may be used only
    // while the caller holds the lock.
    const bool refined = dataSet.recognitionMode == RecognitionMode::Refined;
    std::error_code ec;
    if (!refined && !fs::exists(RefinedDataFilePath(dataSet, name), ec)) return nullptr;
    if (!learned.RefinedClasses.count(classNo)) LoadClassRefinedData(dataSet, classNo, name, false);
    return &learned.RefinedClasses[classNo];
}

void rebuildScores(TLearnedData& learned) {
    if (!learned.mh.empty()) learned.mhScores.Build(learned.mh);
}

}  // namespace

cv::Mat LearningImageOf(const TContour& candidate) {
    cv::Mat image = cv::Mat::zeros(candidate.rect.size(), CV_8UC1);
    // The mask must have the size of the box, as setTo requires. A candidate without a mask gives
    // an all-zero picture.
    if (!candidate.binImage.empty()) image.setTo(255, candidate.binImage);
    return image;
}

bool FileExample(const typLearnDataSet& dataSet, int classNo, const cv::Mat& image,
                 TFiledExample& filed, std::string* why) {
    return FileExample(dataSet, classNo, image, cv::Mat(), filed, why);
}

bool FileExample(const typLearnDataSet& dataSet, int classNo, const cv::Mat& image,
                 const cv::Mat& colourCrop, TFiledExample& filed, std::string* why) {
    // The checks run before the folder is made, so a refused call leaves nothing on disk.
    if (classNo < 0 || classNo >= static_cast<int>(dataSet.classes.size()))
        return fail(why, "class " + std::to_string(classNo) + " is not a class of the data set");
    if (image.empty() || image.type() != CV_8UC1) return fail(why, "the object has no picture");
    if (dataSet.directory.empty()) return fail(why, "the data set has no folder");
    const std::string name = dataSet.classes[static_cast<std::size_t>(classNo)].name;
    if (!isValidStoreName(name)) return fail(why, "the class name '" + name + "' is refused");
    const fs::path folder(dataSet.directory + "/" + name);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec))
        return fail(why, "the class folder " + folder.string() + " cannot be made");

    // Noted before anything below can write these files: UndoExample chooses by them between
    // rewriting a file and removing it.
    std::error_code exists;
    const bool learnedFileExisted = fs::exists(LearnDataFilePath(dataSet, name), exists);
    const bool refinedFileExisted = fs::exists(RefinedDataFilePath(dataSet, name), exists);
    // Held to the end of the call, since refined and entry below both point into the learned
    // state.
    TLearnedLock learned;
    // Loaded before the new picture is in the folder, so that it is added once.
    TRefinedClass* refined = refinedOf(*learned, dataSet, classNo, name);

    // A new name, taken with an exclusive create so that no file is ever replaced.
    std::vector<uchar> png;
    // Encoded in memory first, so that a failure here leaves no file to clean up.
    if (!cv::imencode(".png", image, png)) return fail(why, "the picture cannot be encoded");
    std::string path;
    // The count is only a first guess at a free number. With three PNGs in the folder
    // example_0004.png is tried first; if that name is taken, because an earlier example was
    // deleted, example_0005.png follows. Setting path ends the loop.
    for (int n = countExamples(folder) + 1; path.empty() && n < 1000000; ++n) {
        char file[32];
        std::snprintf(file, sizeof file, "example_%04d.png", n);
        QFile out(QString::fromStdString((folder / file).string()));
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // Only a name already taken moves on to the next number; any other error would repeat
            // for each of them.
            if (out.exists()) continue;
            return fail(why, "cannot write in " + folder.string() + ": " +
                                 out.errorString().toStdString());
        }
        // The flush is part of the test, because buffered bytes may fail only when they are handed
        // to the system.
        const bool written =
            out.write(reinterpret_cast<const char*>(png.data()), static_cast<qint64>(png.size())) ==
                static_cast<qint64>(png.size()) &&
            out.flush();
        out.close();
        if (!written) {
            // A picture cut short must not stay, or the next build would take it for an example.
            out.remove();
            return fail(why, "cannot write the example into " + folder.string());
        }
        path = (folder / file).string();
    }
    if (path.empty()) return fail(why, "no free example name in " + folder.string());
    // A look left under this name (its mask deleted by hand) belongs to another
    // object: a mask-only example must not take its colours.
    if (colourCrop.empty() && !RemoveExampleLook(path)) {
        fs::remove(path, ec);
        return fail(why, "an old look under the name of " + path + " cannot be removed");
    }
    TLookCode look;
    if (!colourCrop.empty()) {
        if (std::string reason; !SaveExampleLook(path, colourCrop, &reason)) {
            fs::remove(path, ec);
            return fail(why, "the look of the example cannot be kept: " + reason);
        }
        look = MakeLookCode(colourCrop, image);
    }

    // Creates the entry when the class has none in memory yet.
    MN& entry = learned->Tessolve[classNo];
    entry.SetClass(classNo);
    const MN example = fingerprintOf(image);
    // The counts change in memory first because the file is written from entry; a failed write
    // subtracts them again.
    addCells(entry, example, +1);
    if (std::string reason; !WriteLearnDataFile(LearnDataFilePath(dataSet, name), entry, &reason)) {
        addCells(entry, example, -1);
        fs::remove(path, ec);
        if (!colourCrop.empty()) RemoveExampleLook(path);
        rebuildScores(*learned);
        return fail(why, "the learned data of " + name + " cannot be written: " + reason);
    }

    filed = TFiledExample{};
    filed.classNo = classNo;
    filed.className = name;
    filed.dataSetDirectory = dataSet.directory;
    filed.path = path;
    filed.code = MakeShapeCode(image);
    filed.look = look;
    filed.learnedFileExisted = learnedFileExisted;
    filed.refinedFileExisted = refinedFileExisted;
    if (refined) {
        // False when the refined data already holds this shape and look. refinedAdded then stays
        // false, so that UndoExample does not remove a code which belongs to an earlier example.
        if (AddRefinedExample(*refined, filed.code, filed.look)) {
            SummarizeRefinedClass(*refined);
            if (!WriteRefinedDataFile(dataSet, name, *refined)) {
                // Everything back as it was.
                RemoveRefinedExample(*refined, filed.code, filed.look);
                SummarizeRefinedClass(*refined);
                addCells(entry, example, -1);
                // The entry holds the earlier counts again here, so writing it restores the file;
                // a file that this call made is removed instead.
                if (learnedFileExisted) WriteLearnDataFile(LearnDataFilePath(dataSet, name), entry);
                else fs::remove(LearnDataFilePath(dataSet, name), ec);
                fs::remove(path, ec);
                if (!colourCrop.empty()) RemoveExampleLook(path);
                rebuildScores(*learned);
                return fail(why, "the refined data of " + name + " cannot be written");
            }
            filed.refinedAdded = true;
        }
    }
    filed.examples = countExamples(folder);
    rebuildScores(*learned);
    return true;
}

bool UndoExample(const typLearnDataSet& dataSet, const TFiledExample& filed, std::string* why) {
    // Class numbers are positions in the list and may mean another class after an edit, so the
    // name and the data set's folder must agree too.
    if (filed.dataSetDirectory != dataSet.directory || filed.classNo < 0 ||
        filed.classNo >= static_cast<int>(dataSet.classes.size()) ||
        dataSet.classes[static_cast<std::size_t>(filed.classNo)].name != filed.className)
        return fail(why, "the class of the last example is gone");
    // The fingerprint to subtract is computed anew from the stored picture, which therefore has to
    // be readable still.
    const cv::Mat image = cv::imread(filed.path, cv::IMREAD_GRAYSCALE);
    if (image.empty()) return fail(why, "the example " + filed.path + " is gone");
    TLearnedLock learned;
    MN& entry = learned->Tessolve[filed.classNo];
    const MN example = fingerprintOf(image);
    addCells(entry, example, -1);
    const std::string learnedPath = LearnDataFilePath(dataSet, filed.className);
    std::error_code ec;
    if (!filed.learnedFileExisted) {
        fs::remove(learnedPath, ec);
    } else if (std::string reason; !WriteLearnDataFile(learnedPath, entry, &reason)) {
        // The picture is still on disk at this point, so putting the counts back leaves memory and
        // folder in agreement.
        addCells(entry, example, +1);
        rebuildScores(*learned);
        return fail(why, "the learned data of " + filed.className + " cannot be written: " +
                             reason);
    }
    // Removed only after the learned data is settled, as a failure above must leave the example
    // whole.
    fs::remove(filed.path, ec);
    RemoveExampleLook(filed.path);
    if (filed.refinedAdded) {
        if (TRefinedClass* refined = refinedOf(*learned, dataSet, filed.classNo, filed.className)) {
            if (RemoveRefinedExample(*refined, filed.code, filed.look)) {
                SummarizeRefinedClass(*refined);
                if (filed.refinedFileExisted)
                    WriteRefinedDataFile(dataSet, filed.className, *refined);
                else
                    fs::remove(RefinedDataFilePath(dataSet, filed.className), ec);
            }
        }
    }
    rebuildScores(*learned);
    return true;
}

std::vector<TDisagreement> FindDisagreeingExamples(const typLearnDataSet& dataSet,
                                                   const std::string& className) {
    std::vector<TDisagreement> out;
    if (!isValidStoreName(className)) return out;
    const fs::path folder(dataSet.directory + "/" + className);
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        std::string ext = e.path().extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::string file = e.path().filename().string();
        if (ext == ".png" && file[0] != '.' && e.is_regular_file(ec)) names.push_back(file);
    }
    // Directory order is unspecified; sorting makes the examples come in the same order on each
    // run.
    std::sort(names.begin(), names.end());

    // Each example's set cells, and the class's counts.
    std::vector<std::string> kept;
    // One row per readable example, at the same index as its name in kept.
    std::vector<std::vector<bool>> cells;
    std::vector<int> setCount(MN::kCells, 0);
    for (const std::string& file : names) {
        const cv::Mat image = cv::imread((folder / file).string(), cv::IMREAD_GRAYSCALE);
        if (image.empty()) continue;
        const MN fingerprint = fingerprintOf(image);
        std::vector<bool> set(MN::kCells);
        for (int k = 0; k < MN::kCells; ++k) {
            // Cell k lies in row k / kSize and column k % kSize.
            set[static_cast<std::size_t>(k)] =
                fingerprint.getMc(k / MN::kSize, k % MN::kSize)->real() == 1;
            setCount[static_cast<std::size_t>(k)] += set[static_cast<std::size_t>(k)];
        }
        kept.push_back(file);
        cells.push_back(std::move(set));
    }
    const int n = static_cast<int>(kept.size());
    if (n < 2) return out;
    // The score against the others is the fingerprint score (squared unit-vector
    // component per cell, averaged) against the counts without this example.
    for (int e = 0; e < n; ++e) {
        double sum = 0.0;
        for (int k = 0; k < MN::kCells; ++k) {
            const bool mine = cells[static_cast<std::size_t>(e)][static_cast<std::size_t>(k)];
            // s and c count the other examples that have this cell set and clear; the example's
            // own vote is taken out, or it would agree with itself.
            const double s = setCount[static_cast<std::size_t>(k)] - (mine ? 1 : 0);
            const double c = (n - 1) - s;
            if (s == 0 && c == 0) continue;
            // With five examples, s = 3 and c = 1, a set cell adds 9 / 10 = 0.9 and a clear one 1
            // / 10 = 0.1.
            sum += (mine ? s * s : c * c) / (s * s + c * c);
        }
        // The factor is 1 / 16384, one over the number of cells, so the score lies between 0 and
        // 1.
        const double score = sum * 0.00006103515625;
        if (score < dataSet.minimumProbability)
            out.push_back({kept[static_cast<std::size_t>(e)], score});
    }
    std::sort(out.begin(), out.end(),
              [](const TDisagreement& a, const TDisagreement& b) { return a.score < b.score; });
    return out;
}

}  // namespace MRVN
