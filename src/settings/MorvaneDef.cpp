/*
 * Moves the program's settings between plain records and the settings store. Each load or save
 * opens its own store object, so no state is kept between calls; a load fills in a default for
 * what is missing, and a save ends in one Commit after its last write. General, input and output
 * values sit in fixed sections, while each data set is a section below LEARN_DEF, with its classes
 * in numbered sections below that. Names are checked before a data set is stored, since they serve
 * both as store sections and as folder names.
 */
#include "settings/MorvaneDef.h"

#include <QStringDecoder>
#include <QStringList>
#include <algorithm>
#include <filesystem>
#include <utility>

#include "settings/TextConv.h"

const QString INI_REG_ROOT = QStringLiteral("Software\\Ardwyn\\Morvane");

// These texts are the section names in the store. Changing one makes the loads miss what was saved
// under the old name and fall back to defaults.
const QString INI_DEF_STANDARD = QStringLiteral("STANDARD");
const QString INI_DEF_INPUT = QStringLiteral("INPUT_DEF");
const QString INI_DEF_OUTPUT = QStringLiteral("OUTPUT_DEF");
const QString INI_DEF_LEARN = QStringLiteral("LEARN_DEF");

const QString INI_SAMPLE_MOVIE_DIR = QStringLiteral("SAMPLE_MOVIES_DIR");
const QString INI_WINLEFT = QStringLiteral("WIN_LEFT");
const QString INI_WINTOP = QStringLiteral("WIN_TOP");
const QString INI_WINWIDTH = QStringLiteral("WIN_WIDTH");
const QString INI_WINHEIGHT = QStringLiteral("WIN_HEIGHT");
const QString INI_WINLEFT_INPUT_SETTING = QStringLiteral("WINLEFT_INPUT_SETTING");
const QString INI_WINTOP_INPUT_SETTING = QStringLiteral("WINTOP_INPUT_SETTING");
const QString INI_WINLEFT_OUTPUT_SETTING = QStringLiteral("WINLEFT_OUTPUT_SETTING");
const QString INI_WINTOP_OUTPUT_SETTING = QStringLiteral("WINTOP_OUTPUT_SETTING");
const QString INI_WINLEFT_LEARN_SETTING = QStringLiteral("WINLEFT_LEARN_SETTING");
const QString INI_WINTOP_LEARN_SETTING = QStringLiteral("WINTOP_LEARN_SETTING");
const QString INI_WINLEFT_DATA_SET_SETTING = QStringLiteral("WINLEFT_DATA_SET_SETTING");
const QString INI_WINTOP_DATA_SET_SETTING = QStringLiteral("WINTOP_DATA_SET_SETTING");
const QString INI_WINLEFT_NEW_DATA_SET_SETTING = QStringLiteral("WINLEFT_NEW_DATA_SET_SETTING");
const QString INI_WINTOP_NEW_DATA_SET_SETTING = QStringLiteral("NEW_DATA_SET_SETTING");
const QString INI_WINLEFT_CLASS_SETTING = QStringLiteral("WINLEFT_CLASS_SETTING");
const QString INI_WINTOP_CLASS_SETTING = QStringLiteral("WINTOP_CLASS_SETTING");

const QString INI_INPUT_MAX_IMAGE = QStringLiteral("INPUT_MAX_IMAGE");
const QString INI_INPUT_MAX_PICTURE_PIXELS = QStringLiteral("INPUT_MAX_PICTURE_PIXELS");
const QString INI_INPUT_MAX_OBJ_DETECT = QStringLiteral("INPUT_MAX_OBJ_DETECT");
const QString INI_INPUT_MAX_OBJ_DETECT_THREAD = QStringLiteral("INPUT_MAX_OBJ_DETECT_THREAD");
const QString INI_INPUT_LAST_SELECTION = QStringLiteral("INPUT_LAST_SELECTION");
const QString INI_INPUT_SKIP_UNCHANGED_FRAMES = QStringLiteral("INPUT_SKIP_UNCHANGED_FRAMES");
const QString INI_INPUT_CAPTURE_SOURCE = QStringLiteral("INPUT_CAPTURE_SOURCE");
const QString INI_INPUT_PORTAL_RESTORE_TOKEN = QStringLiteral("INPUT_PORTAL_RESTORE_TOKEN");

const QString INI_OUTPUT_TYPE = QStringLiteral("OUTPUT_TYPE");
const QString INI_OUTPUT_DIR = QStringLiteral("OUTPUT_DIR");
const QString INI_OUTPUT_IMAGE_FILE_NAME = QStringLiteral("OUTPUT_IMAGE_FILE_NAME");
// The value is a path, folder included, unlike the image name above, which is stored apart from
// its folder.
const QString INI_OUTPUT_MOVIE_FILE_NAME = QStringLiteral("OUTPUT_MOVIE_FILE_PATH");
const QString INI_OUTPUT_FPS = QStringLiteral("OUTPUT_FPS");
const QString INI_OUTPUT_USE_LOGFILE = QStringLiteral("OUTPUT_USE_LOGFILE");
const QString INI_OUTPUT_LOGFILE_NAME = QStringLiteral("OUTPUT_LOGFILE_NAME");
const QString INI_OUTPUT_MAX_IMAGE = QStringLiteral("OUTPUT_MAX_IMAGE");
const QString INI_OUTPUT_SHOW_UNKNOWN_LABELS = QStringLiteral("OUTPUT_SHOW_UNKNOWN_LABELS");

// The spelling of these keys is part of the stored format. Written differently, they would no
// longer match the entries in existing stores.
const QString INI_IS_REBUILD_LEANDATA = QStringLiteral("IS_REBUILD_LEANDATA");
const QString INI_SAVE_DIRCTORY_LEANDATA = QStringLiteral("SAVE_DIRCTORY_LEANDATA");
const QString INI_SAVE_FILE_NAME_LEANDATA = QStringLiteral("SAVE_FILE_NAME_LEANDATA");
const QString INI_SELECT_DATA_SET_NAME = QStringLiteral("SELECT_DATA_SET_NAME");
const QString INI_DIRCTORY_LEANDATA = QStringLiteral("DIRCTORY_LEANDATA");
const QString INI_MINIMUM_PROBABILITY = QStringLiteral("MINIMUM_PROBABILITY");
const QString INI_RECOGNITION_MODE = QStringLiteral("RECOGNITION_MODE");
const QString INI_CLASS_NAME_LEANDATA = QStringLiteral("CLASS_NAME_LEANDATA");
const QString INI_CLASS_COLOR_R_LEANDATA = QStringLiteral("CLASS_COLOR_R_LEANDATA");
const QString INI_CLASS_COLOR_G_LEANDATA = QStringLiteral("CLASS_COLOR_G_LEANDATA");
const QString INI_CLASS_COLOR_B_LEANDATA = QStringLiteral("CLASS_COLOR_B_LEANDATA");
const QString INI_CLASS_STRING_COLOR_R_LEANDATA = QStringLiteral("CLASS_STRING_COLOR_R_LEANDATA");
const QString INI_CLASS_STRING_COLOR_G_LEANDATA = QStringLiteral("CLASS_STRING_COLOR_G_LEANDATA");
const QString INI_CLASS_STRING_COLOR_B_LEANDATA = QStringLiteral("CLASS_STRING_COLOR_B_LEANDATA");

const QString INI_DEF_DONT_SHOW_AGAIN = QStringLiteral("DONT_SHOW_AGAIN");

const std::string MNExt = ".mrvn";
const std::string ARDWYN_LOGO_STRING = "Morvane (c) Ardwyn - demonstration experiment version";

namespace MRVN {

namespace {

// The store's key paths below the root, "\"-joined like the root itself.
QString learnKey() { return INI_DEF_LEARN; }

// Records hold UTF-8 in std::string and the store takes QString. Bytes that are not UTF-8 do not
// survive the way there and back, which is why storeDataSet checks its texts with isStorableText
// first.
std::string toNarrow(const QString& text) { return text.toStdString(); }
QString toWide(const std::string& text) { return QString::fromStdString(text); }

std::string readText(const TRegistryIniFile& ini, const QString& section, const QString& name,
                     const char* def) {
    return toNarrow(ini.ReadString(section, name, QString::fromUtf8(def)));
}

// Folder creation (with missing parents) whose failure never fails a save.
void makeDirectory(const std::filesystem::path& path) {
    // The overload with an error code does not throw for a file system error, and the code is
    // dropped on purpose: the data set is already stored when this runs.
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
}

// Loads a window position into pos. The coordinates passed in are the defaults, so a caller sets
// pos to its fallback place before the call.
bool setPosition(const QString& leftName, const QString& topName, QPoint& pos) {
    MRVNRegIni ini;
    pos.setX(readRegInteger(&ini, INI_DEF_STANDARD, leftName, pos.x()));
    pos.setY(readRegInteger(&ini, INI_DEF_STANDARD, topName, pos.y()));
    return true;
}

// The counterpart of setPosition; both coordinates go out with a single Commit.
bool savePosition(const QString& leftName, const QString& topName, const QPoint& pos) {
    MRVNRegIni ini;
    writeRegInteger(&ini, INI_DEF_STANDARD, leftName, pos.x());
    writeRegInteger(&ini, INI_DEF_STANDARD, topName, pos.y());
    ini.Commit();
    return true;
}

}  // namespace

// Sections named through this class are the top ones, such as INPUT_DEF. A TRegistryIniFile opened
// on learnKey() starts one level lower, where the sections are the data sets.
MRVNRegIni::MRVNRegIni() : TRegistryIniFile(QString()) {}

bool loadSystemSetting(typSystemSetting& setting) {
    MRVNRegIni ini;
    setting.sampleMoviesDir = ini.ReadString(INI_DEF_STANDARD, INI_SAMPLE_MOVIE_DIR, QString());
    return true;
}

std::int64_t loadMaxPicturePixels() {
    MRVNRegIni ini;
    bool ok = false;
    // Read as text and parsed as 64 bits, so that a limit beyond the int range, such as
    // 3000000000, is kept. A missing value, text that is no number, zero, a negative number and
    // one too large for 64 bits all give the default.
    const qint64 value =
        ini.ReadString(INI_DEF_INPUT, INI_INPUT_MAX_PICTURE_PIXELS, QString()).toLongLong(&ok);
    return ok && value > 0 ? value : kDefaultMaxPicturePixels;
}

bool loadInputSetting(typInputSetting& setting) {
    MRVNRegIni ini;
    // Not read from the store: every load sets it to 0.
    setting.inputType = 0;
    setting.maxImage = ini.ReadInteger(INI_DEF_INPUT, INI_INPUT_MAX_IMAGE, 32);
    setting.maxObjDetect = ini.ReadInteger(INI_DEF_INPUT, INI_INPUT_MAX_OBJ_DETECT, 128);
    setting.maxObjDetectThread =
        ini.ReadInteger(INI_DEF_INPUT, INI_INPUT_MAX_OBJ_DETECT_THREAD, 128);
    setting.lastSelection = ini.ReadString(INI_DEF_INPUT, INI_INPUT_LAST_SELECTION, QString());
    setting.skipUnchangedFrames = ini.ReadBool(INI_DEF_INPUT, INI_INPUT_SKIP_UNCHANGED_FRAMES, true);
    // An unknown text counts as "auto", as a missing value does.
    CaptureSource source = CaptureSource::Auto;
    // parseCaptureSource leaves source alone when it does not know the text, so the Auto set above
    // stands and the result need not be looked at.
    parseCaptureSource(ini.ReadString(INI_DEF_INPUT, INI_INPUT_CAPTURE_SOURCE, QString()).toStdString(),
                       source);
    setting.captureSource = source;
    // From here on the values are constants, not stored ones. saveInputSetting does not write them
    // either, so a change made to them in a record lasts only until the next load.
    setting.minObjectArea = 1.0;
    setting.cannyThreshold1 = 100.0;
    setting.cannyThreshold2 = 200.0;
    setting.minBorderRatio = 0.85;
    setting.minOccupationRatio = 0.3;
    setting.max4SidesEdgeRatio = 0.0081;
    return true;
}

// The values left out at their default are also deleted, not just skipped. Otherwise a "false" or
// a source written by an earlier save would stay in the store and come back at the next load.
bool saveInputSetting(const typInputSetting& setting) {
    MRVNRegIni ini;
    ini.WriteInteger(INI_DEF_INPUT, INI_INPUT_MAX_IMAGE, setting.maxImage);
    ini.WriteInteger(INI_DEF_INPUT, INI_INPUT_MAX_OBJ_DETECT, setting.maxObjDetect);
    ini.WriteInteger(INI_DEF_INPUT, INI_INPUT_MAX_OBJ_DETECT_THREAD, setting.maxObjDetectThread);
    ini.WriteString(INI_DEF_INPUT, INI_INPUT_LAST_SELECTION, setting.lastSelection);
    // Only the switched-off state is written, so that the default keeps the section as
    // it always was.
    if (setting.skipUnchangedFrames)
        ini.DeleteKey(INI_DEF_INPUT, INI_INPUT_SKIP_UNCHANGED_FRAMES);
    else
        ini.WriteBool(INI_DEF_INPUT, INI_INPUT_SKIP_UNCHANGED_FRAMES, false);
    // Likewise only a source other than "auto" is written.
    if (setting.captureSource == CaptureSource::Auto)
        ini.DeleteKey(INI_DEF_INPUT, INI_INPUT_CAPTURE_SOURCE);
    else
        ini.WriteString(INI_DEF_INPUT, INI_INPUT_CAPTURE_SOURCE,
                        QString::fromLatin1(captureSourceName(setting.captureSource)));
    ini.Commit();
    return true;
}

// These texts are what the store holds, and parseCaptureSource compares against them, so a
// spelling is changed here alone. A value outside the enumeration ends up as "auto" too.
const char* captureSourceName(CaptureSource source) {
    switch (source) {
    case CaptureSource::X11: return "x11";
    case CaptureSource::Portal: return "portal";
    case CaptureSource::Null: return "null";
    case CaptureSource::Auto: break;
    }
    return "auto";
}

// Finds the source by comparing text with each one's captureSourceName, exactly and with regard to
// case: "X11" is refused. On false, source keeps the value it had. A new source must be added to
// the list here as well as to the switch above, or its stored name will not be read back.
bool parseCaptureSource(const std::string& text, CaptureSource& source) {
    for (const CaptureSource s :
         {CaptureSource::Auto, CaptureSource::X11, CaptureSource::Portal, CaptureSource::Null})
        if (text == captureSourceName(s)) {
            source = s;
            return true;
        }
    return false;
}

QString loadPortalRestoreToken() {
    MRVNRegIni ini;
    return ini.ReadString(INI_DEF_INPUT, INI_INPUT_PORTAL_RESTORE_TOKEN, QString());
}

// An empty token deletes the entry, so loadPortalRestoreToken then returns its empty default, the
// same as when no token was ever saved.
bool savePortalRestoreToken(const QString& token) {
    MRVNRegIni ini;
    if (token.isEmpty())
        ini.DeleteKey(INI_DEF_INPUT, INI_INPUT_PORTAL_RESTORE_TOKEN);
    else
        ini.WriteString(INI_DEF_INPUT, INI_INPUT_PORTAL_RESTORE_TOKEN, token);
    ini.Commit();
    return true;
}

UnknownLabels loadUnknownLabels() {
    MRVNRegIni ini;
    // Only the two exact words count. Any other text, like a missing entry, leaves the choice to
    // the recognition mode.
    const QString text = ini.ReadString(INI_DEF_OUTPUT, INI_OUTPUT_SHOW_UNKNOWN_LABELS, QString());
    if (text == QLatin1String("shown")) return UnknownLabels::Shown;
    if (text == QLatin1String("hidden")) return UnknownLabels::Hidden;
    return UnknownLabels::ByMode;
}

bool saveUnknownLabels(UnknownLabels choice) {
    MRVNRegIni ini;
    // Only a choice other than the mode's own is written, so that a store keeping the
    // defaults has the text it always had.
    if (choice == UnknownLabels::ByMode)
        ini.DeleteKey(INI_DEF_OUTPUT, INI_OUTPUT_SHOW_UNKNOWN_LABELS);
    else
        ini.WriteString(INI_DEF_OUTPUT, INI_OUTPUT_SHOW_UNKNOWN_LABELS,
                        QString::fromLatin1(choice == UnknownLabels::Shown ? "shown" : "hidden"));
    ini.Commit();
    return true;
}

// Turns the three-way choice into yes or no. An explicit choice wins over the mode; ByMode shows
// the labels in classic mode and hides them in any other.
bool ShowsUnknownLabels(UnknownLabels choice, RecognitionMode mode) {
    if (choice == UnknownLabels::ByMode) return mode == RecognitionMode::Classic;
    return choice == UnknownLabels::Shown;
}

bool loadOutputSetting(typOutputSetting& setting) {
    MRVNRegIni ini;
    setting.outputType = ini.ReadInteger(INI_DEF_OUTPUT, INI_OUTPUT_TYPE, 0);
    setting.outputDir = readText(ini, INI_DEF_OUTPUT, INI_OUTPUT_DIR, "sample_out");
    // The default pattern pads the number to four digits: 7 gives sample_0007.png, and 12345 gives
    // sample_12345.png, as the width is only a minimum.
    setting.imageFileName =
        readText(ini, INI_DEF_OUTPUT, INI_OUTPUT_IMAGE_FILE_NAME, "sample_%04d.png");
    setting.movieFilePath =
        readText(ini, INI_DEF_OUTPUT, INI_OUTPUT_MOVIE_FILE_NAME, "sample_out/sample.mp4");
    setting.fps = ini.ReadInteger(INI_DEF_OUTPUT, INI_OUTPUT_FPS, 30);
    setting.useLogFile = ini.ReadBool(INI_DEF_OUTPUT, INI_OUTPUT_USE_LOGFILE, true);
    setting.logFileName = readText(ini, INI_DEF_OUTPUT, INI_OUTPUT_LOGFILE_NAME, "mrvn.log");
    setting.maxImage = ini.ReadInteger(INI_DEF_OUTPUT, INI_OUTPUT_MAX_IMAGE, 128);
    return true;
}

bool saveOutputSetting(const typOutputSetting& setting) {
    MRVNRegIni ini;
    ini.WriteInteger(INI_DEF_OUTPUT, INI_OUTPUT_TYPE, setting.outputType);
    ini.WriteString(INI_DEF_OUTPUT, INI_OUTPUT_DIR, toWide(setting.outputDir));
    ini.WriteString(INI_DEF_OUTPUT, INI_OUTPUT_IMAGE_FILE_NAME, toWide(setting.imageFileName));
    ini.WriteString(INI_DEF_OUTPUT, INI_OUTPUT_MOVIE_FILE_NAME, toWide(setting.movieFilePath));
    ini.WriteInteger(INI_DEF_OUTPUT, INI_OUTPUT_FPS, setting.fps);
    ini.WriteBool(INI_DEF_OUTPUT, INI_OUTPUT_USE_LOGFILE, setting.useLogFile);
    ini.WriteString(INI_DEF_OUTPUT, INI_OUTPUT_LOGFILE_NAME, toWide(setting.logFileName));
    ini.WriteInteger(INI_DEF_OUTPUT, INI_OUTPUT_MAX_IMAGE, setting.maxImage);
    ini.Commit();
    return true;
}

// Reads the common values first, then the data sets in two passes: one makes an entry for each
// section name, the other fills the entries in. The record passed in is overwritten, data sets
// included.
bool loadLearnSetting(typLearnSetting& setting) {
    MRVNRegIni ini;
    setting.isRebuildLeanData = ini.ReadBool(INI_DEF_LEARN, INI_IS_REBUILD_LEANDATA, false);
    setting.saveLearnDir = readText(ini, INI_DEF_LEARN, INI_SAVE_DIRCTORY_LEANDATA, "save_learning");
    setting.saveFileName =
        readText(ini, INI_DEF_LEARN, INI_SAVE_FILE_NAME_LEANDATA, "learn_%04d_%02d.png");
    setting.selectDataSetName = readText(ini, INI_DEF_LEARN, INI_SELECT_DATA_SET_NAME, "SAMPLE");

    // Opened on LEARN_DEF itself, so that each section it lists is one data set.
    TRegistryIniFile learn(learnKey());
    // Without this, a data set since deleted from the store would live on in a record that is
    // loaded again.
    setting.dataSets.clear();
    for (const QString& section : learn.ReadSections()) {
        const std::string name = toNarrow(section);
        setting.dataSets[name].name = name;
    }

    for (auto& [name, dataSet] : setting.dataSets) {
        const QString section = toWide(name);
        dataSet.directory = readText(learn, section, INI_DIRCTORY_LEANDATA, "sample");
        dataSet.minimumProbability =
            wtofRules(learn.ReadString(section, INI_MINIMUM_PROBABILITY, QStringLiteral("0.6")));
        // Any other text than "refined" (a later mode, a typing error) is the classic mode.
        dataSet.recognitionMode = RecognitionMode::Classic;
        parseRecognitionMode(readText(learn, section, INI_RECOGNITION_MODE, "classic"),
                             dataSet.recognitionMode);

        // A view of the sections below this data set: each one is a class, and its name is the
        // class's position.
        TRegistryIniFile classIni(learn, section);
        std::vector<std::pair<int, QString>> sections;
        for (const QString& classSection : classIni.ReadSections())
            sections.emplace_back(wtoiRules(classSection), classSection);
        // Sorted by number because the text order would put "10" before "2". Names that convert to
        // the same number keep the order in which they were read.
        std::stable_sort(sections.begin(), sections.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });

        dataSet.classes.clear();
        for (const auto& entry : sections) {
            const QString& cs = entry.second;
            typClassSetting cls;
            cls.name = readText(classIni, cs, INI_CLASS_NAME_LEANDATA, "Unknown");
            // This table and the one below are matched by index: entry i here names the stored
            // value for byte i there. A change to one needs the same change to the other.
            const QString* colorNames[6] = {
                &INI_CLASS_COLOR_R_LEANDATA,        &INI_CLASS_COLOR_G_LEANDATA,
                &INI_CLASS_COLOR_B_LEANDATA,        &INI_CLASS_STRING_COLOR_R_LEANDATA,
                &INI_CLASS_STRING_COLOR_G_LEANDATA, &INI_CLASS_STRING_COLOR_B_LEANDATA};
            uint8_t* bytes[6] = {&cls.color[0],       &cls.color[1],       &cls.color[2],
                                 &cls.stringColor[0], &cls.stringColor[1], &cls.stringColor[2]};
            // The mask keeps the low eight bits: 300 becomes 44 and -1 becomes 255. A missing
            // colour part counts as 0.
            for (int i = 0; i < 6; ++i)
                *bytes[i] = static_cast<uint8_t>(classIni.ReadInteger(cs, *colorNames[i], 0) & 0xFF);
            dataSet.classes.push_back(std::move(cls));
        }
    }
    return true;
}

// Writes the common values only, not setting.dataSets. The data sets are stored one at a time by
// saveLearnDataSetSetting and addLearnDataSetSetting.
bool saveMainLearnSetting(const typLearnSetting& setting) {
    MRVNRegIni ini;
    ini.WriteBool(INI_DEF_LEARN, INI_IS_REBUILD_LEANDATA, setting.isRebuildLeanData);
    ini.WriteString(INI_DEF_LEARN, INI_SAVE_DIRCTORY_LEANDATA, toWide(setting.saveLearnDir));
    ini.WriteString(INI_DEF_LEARN, INI_SAVE_FILE_NAME_LEANDATA, toWide(setting.saveFileName));
    ini.WriteString(INI_DEF_LEARN, INI_SELECT_DATA_SET_NAME, toWide(setting.selectDataSetName));
    ini.Commit();
    return true;
}

bool isStorableText(const std::string& text) {
    // Stateless makes a character cut off at the end of the text an error. Otherwise the decoder
    // would hold its bytes back and wait for more.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() does its work when its result is converted, so building this QString is what runs
    // the decoder. hasError() tells nothing before that.
    const QString decoded =
        decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    Q_UNUSED(decoded);
    return !decoder.hasError();
}

// Accepts a name that can be a single step of a path. Slashes would split it into further levels,
// in the store as on disk, and "." or ".." would name another folder. Blanks and non-ASCII letters
// are allowed.
bool isValidStoreName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.find_first_of("/\\") != std::string::npos) return false;
    // The cast matters where char is signed: the bytes of a non-ASCII letter would be negative
    // there, hence below 0x20, and the name would be refused.
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return isStorableText(name);
}

namespace {

// The body of saveLearnDataSetSetting and addLearnDataSetSetting.
bool storeDataSet(const std::string& name, const typLearnDataSet& dataSet, bool mustBeNew) {
    // All checks come before the store is opened, so a refused data set changes nothing. The
    // directory may hold slashes or be empty; it only has to be valid UTF-8.
    if (!isValidStoreName(name) || !isStorableText(dataSet.directory)) return false;
    for (const typClassSetting& cls : dataSet.classes)
        if (!isValidStoreName(cls.name)) return false;

    TRegistryIniFile learn(learnKey());
    const QString section = toWide(name);
    // Only an add makes this demand. A plain save may write over a data set of the same name.
    if (mustBeNew) learn.RequireNoSection(section);
    learn.WriteString(section, INI_DIRCTORY_LEANDATA, toWide(dataSet.directory));
    learn.WriteString(section, INI_MINIMUM_PROBABILITY, formatFixed6(dataSet.minimumProbability));
    // Only the refined mode is written, so that a classic data set is stored as always.
    if (dataSet.recognitionMode == RecognitionMode::Refined)
        learn.WriteString(section, INI_RECOGNITION_MODE,
                          QString::fromLatin1(recognitionModeName(dataSet.recognitionMode)));
    else
        learn.DeleteKey(section, INI_RECOGNITION_MODE);

    // The classes as the file holds them when it is written are erased, not only
    // those read now: a save of another program in between must not leave its
    // extra classes mixed into ours.
    TRegistryIniFile classIni(learn, section);
    // Must come before the classes are written. Without it, a set going from three classes to two
    // would keep its old section "2", and the next load would bring that class back.
    classIni.EraseAllSections();
    for (std::size_t i = 0; i < dataSet.classes.size(); ++i) {
        const typClassSetting& cls = dataSet.classes[i];
        // The position becomes the section name: "0", "1" and so on. loadLearnSetting sorts by it,
        // which is how the order of the classes is kept.
        const QString cs = QString::number(i);
        classIni.WriteString(cs, INI_CLASS_NAME_LEANDATA, toWide(cls.name));
        classIni.WriteInteger(cs, INI_CLASS_COLOR_R_LEANDATA, cls.color[0]);
        classIni.WriteInteger(cs, INI_CLASS_COLOR_G_LEANDATA, cls.color[1]);
        classIni.WriteInteger(cs, INI_CLASS_COLOR_B_LEANDATA, cls.color[2]);
        classIni.WriteInteger(cs, INI_CLASS_STRING_COLOR_R_LEANDATA, cls.stringColor[0]);
        classIni.WriteInteger(cs, INI_CLASS_STRING_COLOR_G_LEANDATA, cls.stringColor[1]);
        classIni.WriteInteger(cs, INI_CLASS_STRING_COLOR_B_LEANDATA, cls.stringColor[2]);
    }
    // classIni was built from learn and gets no Commit of its own: this one covers the data set's
    // values and its classes together.
    learn.Commit();

    // Made once the data set is stored, so that a refused save leaves no folders.
    const std::filesystem::path directory(dataSet.directory);
    makeDirectory(directory);
    // With an empty directory the path would be the class name alone, and the folders would appear
    // in the current working directory.
    if (!dataSet.directory.empty())
        for (const typClassSetting& cls : dataSet.classes) makeDirectory(directory / cls.name);
    return true;
}

}  // namespace

bool saveLearnDataSetSetting(std::string name, typLearnDataSet& dataSet) {
    return storeDataSet(name, dataSet, false);
}

// Differs from saveLearnDataSetSetting only in requiring that the name is not in use yet.
bool addLearnDataSetSetting(std::string name, typLearnDataSet& dataSet) {
    return storeDataSet(name, dataSet, true);
}

// Changes the mode of a stored data set and leaves its directory, probability and classes as they
// are, which spares the caller loading and saving the whole record.
bool saveRecognitionMode(const std::string& name, RecognitionMode mode) {
    if (!isValidStoreName(name)) return false;
    TRegistryIniFile learn(learnKey());
    const QString section = toWide(name);
    // Writing to an unknown name would create a section holding just a mode, and loadLearnSetting
    // would list it as a data set made of defaults.
    if (!learn.ReadSections().contains(section)) return false;
    if (mode == RecognitionMode::Refined)
        learn.WriteString(section, INI_RECOGNITION_MODE,
                          QString::fromLatin1(recognitionModeName(mode)));
    else
        learn.DeleteKey(section, INI_RECOGNITION_MODE);
    // As in storeDataSet, classic is stored as the absence of the entry.
    learn.Commit();
    return true;
}

// Returns the reason for a failure, or an empty text when the folder exists afterwards, whether it
// was made now or was there before. An empty path counts as success and makes nothing.
std::string makeFolder(const std::string& path) {
    if (path.empty()) return {};
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(fs::path(path), ec);
    std::error_code isDir;
    // What counts is whether the folder is there, not what the creation reported.
    if (fs::is_directory(fs::path(path), isDir)) return {};
    // The error of the creation says more than that of the check, so the second is used only when
    // there was no first.
    if (!ec) ec = isDir;
    // create_directories reports no error when the path names a plain file.
    return ec ? ec.message() : std::string("it is not a folder");
}

// Makes the data set's folder, then one per class, and stops at the first that fails; those made
// before it stay. Unlike storeDataSet, which ignores such failures, it returns the reason with the
// folder's name in front.
std::string makeDataSetFolders(const typLearnDataSet& dataSet) {
    std::vector<std::string> folders = {dataSet.directory};
    for (const typClassSetting& cls : dataSet.classes) {
        // No folders for classes without a directory to put them in. The list then holds one empty
        // path, which makeFolder accepts, so the result is success.
        if (dataSet.directory.empty()) break;
        // A name the store refuses makes no folder (the save refuses it too).
        if (isValidStoreName(cls.name))
            folders.push_back((std::filesystem::path(dataSet.directory) / cls.name).string());
    }
    for (const std::string& folder : folders)
        if (std::string reason = makeFolder(folder); !reason.empty())
            return "[" + folder + "]: " + reason;
    return {};
}

// Takes the data set out of the store only. The folders and images on disk stay, and so does the
// stored selection, even if it names this data set: choosing another one is up to the caller.
bool deleteLearnDataSetSetting(std::string name) {
    if (!isValidStoreName(name)) return false;
    TRegistryIniFile learn(learnKey());
    learn.EraseSection(toWide(name));
    learn.Commit();
    return true;
}

// The default goes in as text and takes the same conversion as a stored value. It stands in for a
// missing entry; a stored text that is no number is left to wtoiRules instead.
int readRegInteger(TRegistryIniFile* ini, const QString& section, const QString& name, int def) {
    return wtoiRules(ini->ReadString(section, name, QString::number(def)));
}

// Does not commit. The caller does so once, after its last value.
bool writeRegInteger(TRegistryIniFile* ini, const QString& section, const QString& name,
                     int value) {
    ini->WriteString(section, name, QString::number(value));
    return true;
}

// Loads the main window's place and size. The rectangle passed in gives the default for each of
// the four values, so a partly filled store changes only what it holds.
bool setMainFormPosition(QRect& geometry) {
    MRVNRegIni ini;
    // Garbage from a hand-edited store is held to a range no screen exceeds, so that
    // the rectangle's right and bottom edges stay inside the int range.
    constexpr int kFar = 1 << 24;
    // kFar is 16777216. At the limit, left + width is 33554432, well below the int maximum of
    // 2147483647, so the sum cannot overflow.
    const auto coordinate = [&](const QString& name, int def) {
        return std::clamp(readRegInteger(&ini, INI_DEF_STANDARD, name, def), -kFar, kFar);
    };
    const int left = coordinate(INI_WINLEFT, geometry.left());
    const int top = coordinate(INI_WINTOP, geometry.top());
    const int width = coordinate(INI_WINWIDTH, geometry.width());
    const int height = coordinate(INI_WINHEIGHT, geometry.height());
    geometry = QRect(left, top, width, height);
    return true;
}

// Stores left, top, width and height, the same four values setMainFormPosition reads. The second
// argument has no effect.
bool saveMainFormPosition(const QRect& geometry, bool /*unused*/) {
    MRVNRegIni ini;
    writeRegInteger(&ini, INI_DEF_STANDARD, INI_WINLEFT, geometry.left());
    writeRegInteger(&ini, INI_DEF_STANDARD, INI_WINTOP, geometry.top());
    writeRegInteger(&ini, INI_DEF_STANDARD, INI_WINWIDTH, geometry.width());
    writeRegInteger(&ini, INI_DEF_STANDARD, INI_WINHEIGHT, geometry.height());
    ini.Commit();
    return true;
}

// Defines the two functions for one form: InputSettingForm gives setInputSettingFormPosition,
// which loads, and saveInputSettingFormPosition. The form's name becomes part of the function
// names, so it has to match the declarations.
#define MORVANE_POSITION_PAIR(form, leftName, topName)                                      \
    bool set##form##Position(QPoint& pos) { return setPosition(leftName, topName, pos); }   \
    bool save##form##Position(const QPoint& pos) {                                         \
        return savePosition(leftName, topName, pos);                                       \
    }

// Each form has its own pair of keys in the STANDARD section, so moving one window does not touch
// the place of another.
MORVANE_POSITION_PAIR(InputSettingForm, INI_WINLEFT_INPUT_SETTING, INI_WINTOP_INPUT_SETTING)
MORVANE_POSITION_PAIR(OutputSettingForm, INI_WINLEFT_OUTPUT_SETTING, INI_WINTOP_OUTPUT_SETTING)
MORVANE_POSITION_PAIR(LearnSettingForm, INI_WINLEFT_LEARN_SETTING, INI_WINTOP_LEARN_SETTING)
MORVANE_POSITION_PAIR(DataSetSettingForm, INI_WINLEFT_DATA_SET_SETTING,
                      INI_WINTOP_DATA_SET_SETTING)
MORVANE_POSITION_PAIR(NewLearnDataSetForm, INI_WINLEFT_NEW_DATA_SET_SETTING,
                      INI_WINTOP_NEW_DATA_SET_SETTING)
MORVANE_POSITION_PAIR(ClassSettingForm, INI_WINLEFT_CLASS_SETTING, INI_WINTOP_CLASS_SETTING)

#undef MORVANE_POSITION_PAIR

bool readDontShowAgain(const QString& valueName) {
    // A name never stored reads as false, so a message counts as not yet dismissed until
    // writeDontShowAgain has saved true for it.
    MRVNRegIni ini;
    return ini.ReadBool(INI_DEF_DONT_SHOW_AGAIN, valueName, false);
}

// Writing false stores an entry too, which reads the same as having none.
bool writeDontShowAgain(const QString& valueName, bool value) {
    MRVNRegIni ini;
    ini.WriteBool(INI_DEF_DONT_SHOW_AGAIN, valueName, value);
    ini.Commit();
    return true;
}

QString FormatFileVersion(const QString& version) {
    // The last dot parts release from build: "1.2.3" gives "Version 1.2 Build(3)".
    const qsizetype dot = version.lastIndexOf(u'.');
    if (dot >= 0) {
        const QString release = version.left(dot);
        const QString build = version.mid(dot + 1);
        if (!release.isEmpty() && !build.isEmpty())
            return QStringLiteral("Version ") + release + QStringLiteral(" Build(") + build +
                   u')';
    }
    // Reached when there is no dot or nothing on one side of it, as in "5", ".5" or "5.".
    return QStringLiteral("Version 0.10");
}

// QStringLiteral needs a string literal, so MORVANE_VERSION must be defined with its quotes.
QString GetFileVer() { return FormatFileVersion(QStringLiteral(MORVANE_VERSION)); }

}  // namespace MRVN
