#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "settings/RegistryIni.h"
#include "settings/SettingsRecords.h"

// The settings store: section and value names, the load and save functions of
// the records, window positions and the version text. Every function opens its
// own store object and closes it before returning; nothing is cached. All of them
// are called on the GUI thread (or the one thread of a window-less program).
// Loads never fail (a missing or unreadable file gives the defaults); saves throw
// MRVN::StoreError when the file cannot be written.

// Root key of the store; on this platform it is the settings file itself.
extern const QString INI_REG_ROOT;

extern const QString INI_DEF_STANDARD;
extern const QString INI_DEF_INPUT;
extern const QString INI_DEF_OUTPUT;
extern const QString INI_DEF_LEARN;

extern const QString INI_SAMPLE_MOVIE_DIR;
extern const QString INI_WINLEFT;
extern const QString INI_WINTOP;
extern const QString INI_WINWIDTH;
extern const QString INI_WINHEIGHT;
extern const QString INI_WINLEFT_INPUT_SETTING;
extern const QString INI_WINTOP_INPUT_SETTING;
extern const QString INI_WINLEFT_OUTPUT_SETTING;
extern const QString INI_WINTOP_OUTPUT_SETTING;
extern const QString INI_WINLEFT_LEARN_SETTING;
extern const QString INI_WINTOP_LEARN_SETTING;
extern const QString INI_WINLEFT_DATA_SET_SETTING;
extern const QString INI_WINTOP_DATA_SET_SETTING;
extern const QString INI_WINLEFT_NEW_DATA_SET_SETTING;
extern const QString INI_WINTOP_NEW_DATA_SET_SETTING;
extern const QString INI_WINLEFT_CLASS_SETTING;
extern const QString INI_WINTOP_CLASS_SETTING;

extern const QString INI_INPUT_MAX_IMAGE;
extern const QString INI_INPUT_MAX_PICTURE_PIXELS;
extern const QString INI_INPUT_MAX_OBJ_DETECT;
extern const QString INI_INPUT_MAX_OBJ_DETECT_THREAD;
extern const QString INI_INPUT_LAST_SELECTION;
extern const QString INI_INPUT_SKIP_UNCHANGED_FRAMES;
extern const QString INI_INPUT_CAPTURE_SOURCE;
extern const QString INI_INPUT_PORTAL_RESTORE_TOKEN;

extern const QString INI_OUTPUT_TYPE;
extern const QString INI_OUTPUT_DIR;
extern const QString INI_OUTPUT_IMAGE_FILE_NAME;
extern const QString INI_OUTPUT_MOVIE_FILE_NAME;
extern const QString INI_OUTPUT_FPS;
extern const QString INI_OUTPUT_USE_LOGFILE;
extern const QString INI_OUTPUT_LOGFILE_NAME;
extern const QString INI_OUTPUT_MAX_IMAGE;
extern const QString INI_OUTPUT_SHOW_UNKNOWN_LABELS;

extern const QString INI_IS_REBUILD_LEANDATA;
extern const QString INI_SAVE_DIRCTORY_LEANDATA;
extern const QString INI_SAVE_FILE_NAME_LEANDATA;
extern const QString INI_SELECT_DATA_SET_NAME;
extern const QString INI_DIRCTORY_LEANDATA;
extern const QString INI_MINIMUM_PROBABILITY;
// The data set's recognition mode, "refined"; absent for the classic mode.
extern const QString INI_RECOGNITION_MODE;
extern const QString INI_CLASS_NAME_LEANDATA;
extern const QString INI_CLASS_COLOR_R_LEANDATA;
extern const QString INI_CLASS_COLOR_G_LEANDATA;
extern const QString INI_CLASS_COLOR_B_LEANDATA;
extern const QString INI_CLASS_STRING_COLOR_R_LEANDATA;
extern const QString INI_CLASS_STRING_COLOR_G_LEANDATA;
extern const QString INI_CLASS_STRING_COLOR_B_LEANDATA;

// Section of the "do not show this message again" choices.
extern const QString INI_DEF_DONT_SHOW_AGAIN;

// Extension of the learned-data files.
extern const std::string MNExt;
// One-line notice drawn at the bottom right of every displayed frame.
extern const std::string ARDWYN_LOGO_STRING;

namespace MRVN {

// The store object on the root key.
class MRVNRegIni : public TRegistryIniFile {
public:
    MRVNRegIni();
};

bool loadSystemSetting(typSystemSetting& setting);
bool loadInputSetting(typInputSetting& setting);
bool saveInputSetting(const typInputSetting& setting);
// The text form of a capture source, as stored and as the command line takes it:
// "auto", "x11", "portal", "null". parse: false, `source` unchanged, for any other text.
const char* captureSourceName(CaptureSource source);
bool parseCaptureSource(const std::string& text, CaptureSource& source);
// The desktop portal's restore token of the last screen cast, which lets the next
// run skip the portal's question; empty when none. Any thread (each call opens the
// store on its own). Saving an empty token removes the value.
QString loadPortalRestoreToken();
bool savePortalRestoreToken(const QString& token);
bool loadOutputSetting(typOutputSetting& setting);
bool saveOutputSetting(const typOutputSetting& setting);
// Whether the window's picture marks the objects named Unknown (class 0, or no
// class of the data set): as the data set's mode suggests (classic shows them,
// refined hides them), always or never. Only the drawing follows it; the log and
// the exports do not. Stored as "auto", "shown" or "hidden"; an absent or unknown
// value reads as ByMode.
enum class UnknownLabels : int32_t { ByMode = 0, Shown = 1, Hidden = 2 };
UnknownLabels loadUnknownLabels();
bool saveUnknownLabels(UnknownLabels choice);
bool ShowsUnknownLabels(UnknownLabels choice, RecognitionMode mode);
bool loadLearnSetting(typLearnSetting& setting);
bool saveMainLearnSetting(const typLearnSetting& setting);

// A data set or class name the store accepts: valid UTF-8, not empty, not "." or
// "..", no "/" or "\" (which would address other sections and folders) and no
// control character such as a tab or a line end (which would break listings).
// Names read back from the store are held to the same rule before they are used.
bool isValidStoreName(const std::string& name);
// Text the store can hold exactly: valid UTF-8. A folder whose name holds other
// bytes cannot be stored (it would come back as another folder).
bool isStorableText(const std::string& text);

// Writes one data set under `name` and replaces its classes (also classes another
// program saved meanwhile); then creates the data set folder and one folder per
// class, with missing parents (failures to create them are ignored here:
// makeDataSetFolders reports them). Returns false and writes and makes nothing when
// the name or a class name is refused or the folder is not storable text. Throws
// StoreError when the store cannot be written; no folder is made then.
bool saveLearnDataSetSetting(std::string name, typLearnDataSet& dataSet);
// The same for a new data set: throws StoreConflict, writing nothing, when a data
// set of that name exists at the moment of writing. The existence check and the
// write are made under the store's lock, so of two programs adding the same name at
// once exactly one succeeds.
bool addLearnDataSetSetting(std::string name, typLearnDataSet& dataSet);
// Stores only the recognition mode of an existing data set (its other values, its
// classes and its folders stay as they are). False, writing nothing, when the name
// is refused or no such data set is stored. Throws StoreError like every save.
bool saveRecognitionMode(const std::string& name, RecognitionMode mode);

// The most pixels a picture (an input image, a movie frame, an example) may have;
// larger ones are refused before they are decoded. 100 megapixels unless the store
// says otherwise (a value of 0 or less counts as unset).
constexpr std::int64_t kDefaultMaxPicturePixels = 100'000'000;
std::int64_t loadMaxPicturePixels();

// Creates the folder with every missing parent. Empty when it is a folder
// afterwards, otherwise why not (the system's reason). An empty path (the working
// folder) needs nothing.
std::string makeFolder(const std::string& path);
// The same for a data set's folder and the folder of each of its classes (whose
// name the store accepts): "[folder]: reason" for the first one that cannot be
// made, or empty when all are folders afterwards.
std::string makeDataSetFolders(const typLearnDataSet& dataSet);
// Removes one data set with its classes; folders on disk stay. False (nothing
// removed) when the name is refused.
bool deleteLearnDataSetSetting(std::string name);

// Integers held as text: "%d" when written, C _wtoi rules when read; a missing
// value gives the default.
int readRegInteger(TRegistryIniFile* ini, const QString& section, const QString& name, int def);
bool writeRegInteger(TRegistryIniFile* ini, const QString& section, const QString& name,
                     int value);

// Window positions. A set* function reads each coordinate with the current
// value as default and assigns it; a save* function writes the current values.
bool setMainFormPosition(QRect& geometry);
bool saveMainFormPosition(const QRect& geometry, bool unused = false);
bool setInputSettingFormPosition(QPoint& pos);
bool saveInputSettingFormPosition(const QPoint& pos);
bool setOutputSettingFormPosition(QPoint& pos);
bool saveOutputSettingFormPosition(const QPoint& pos);
bool setLearnSettingFormPosition(QPoint& pos);
bool saveLearnSettingFormPosition(const QPoint& pos);
bool setDataSetSettingFormPosition(QPoint& pos);
bool saveDataSetSettingFormPosition(const QPoint& pos);
bool setNewLearnDataSetFormPosition(QPoint& pos);
bool saveNewLearnDataSetFormPosition(const QPoint& pos);
bool setClassSettingFormPosition(QPoint& pos);
bool saveClassSettingFormPosition(const QPoint& pos);

// "do not show this message again" choices of nsLib::MessageBoxCheck.
bool readDontShowAgain(const QString& valueName);
bool writeDontShowAgain(const QString& valueName, bool value);

// "Version <release> Build(<build>)" from the program's four-part version.
QString GetFileVer();
// The formatting rules of GetFileVer for a given version string.
QString FormatFileVersion(const QString& version);

}  // namespace MRVN
