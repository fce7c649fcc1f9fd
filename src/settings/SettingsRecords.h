#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The six settings records. Plain values: every user loads its own copy from the
// store (MorvaneDef.h) when it needs one; no instance is shared between threads.
// Narrow text is UTF-8; "wide" text is a QString.
namespace MRVN {

struct typSystemSetting {
    QString sampleMoviesDir;  // written by the installer, read-only for the program
};

// Where the live picture comes from. Auto decides at the start of each run: the
// desktop portal in a Wayland session (WAYLAND_DISPLAY set), X11 otherwise. Null
// gives one black picture and then nothing (for tests of the run without a desktop).
enum class CaptureSource : int32_t { Auto = 0, X11 = 1, Portal = 2, Null = 3 };

struct typInputSetting {
    int32_t inputType = 0;  // 0 = desktop capture, the only kind
    int32_t maxImage = 32;
    int32_t maxObjDetect = 128;
    int32_t maxObjDetectThread = 128;
    double minObjectArea = 1.0;
    double cannyThreshold1 = 100.0;
    double cannyThreshold2 = 200.0;
    QString lastSelection;  // "%d %d %d %d": left top right bottom, inclusive
    double minBorderRatio = 0.85;
    double minOccupationRatio = 0.3;
    double max4SidesEdgeRatio = 0.0081;
    // A frame-buffer entry only for a picture that differs from the last one; off, an
    // entry is made on every capture pass, changed or not.
    bool skipUnchangedFrames = true;
    CaptureSource captureSource = CaptureSource::Auto;
};

struct typOutputSetting {
    ~typOutputSetting();

    int32_t outputType = 0;  // 0 nothing, 1 image sequence, 2 movie
    std::string outputDir = "sample_out";
    std::string imageFileName = "sample_%04d.png";
    std::string movieFilePath = "sample_out/sample.mp4";
    int32_t fps = 30;
    bool useLogFile = true;
    std::string logFileName = "mrvn.log";
    int32_t maxImage = 128;
};

struct typClassSetting {
    std::string name = "Unknown";
    uint8_t color[3] = {0, 0, 0};        // box colour: red, green, blue
    uint8_t stringColor[3] = {0, 0, 0};  // label text colour: red, green, blue
};

// How a data set names its objects. Classic scores every candidate against the sum
// of each class's examples; refined compares it with the examples one by one, by
// shape and silhouette, within the sizes the examples show, with class 0's
// examples as rejects.
enum class RecognitionMode : int32_t { Classic = 0, Refined = 1 };

// "classic" / "refined"; false for any other text.
const char* recognitionModeName(RecognitionMode mode);
bool parseRecognitionMode(const std::string& text, RecognitionMode& mode);

struct typLearnDataSet {
    typLearnDataSet();
    ~typLearnDataSet();

    // Makes this data set an exact copy of src (classes resized to src's length).
    void _copy(const typLearnDataSet& src);

    std::string name;
    std::string directory;
    double minimumProbability;
    std::vector<typClassSetting> classes;  // class number = position
    RecognitionMode recognitionMode = RecognitionMode::Classic;
};

struct typLearnSetting {
    typLearnSetting();
    ~typLearnSetting();

    bool isRebuildLeanData;
    std::string saveLearnDir;
    std::string saveFileName;
    std::string selectDataSetName;
    std::map<std::string, typLearnDataSet> dataSets;  // byte-wise name order
};

}  // namespace MRVN
