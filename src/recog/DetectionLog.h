#pragma once

#include <map>
#include <string>

#include "segment/TContour.h"
#include "settings/SettingsRecords.h"

// The detection log: one line "time,frame,ordinal,class,name,left,top,right,bottom"
// with CR LF per candidate, written the same way by the window and the command line.
namespace MRVN {

// The time stamp of a line: local time as "yyyy/MM/dd HH:mm:ss:zzz". Any thread.
std::string LogTimeStamp();

// Appends the lines of one frame to text: every candidate in slot order, the
// ordinal counting from 0. False when a class number other than 0 is no class of
// the data set; the lines before it are appended and *badClass, when given, is set
// to the number. Any thread.
bool FormatLogLines(int frameNo, const typLearnDataSet& dataSet,
                    const std::map<int, TContour>& candidates, std::string& text,
                    int* badClass = nullptr);

// An open log. The lines of a frame go to the file in one write, so that no line
// the program finished is left cut in the middle when it ends, and a line cut by an
// earlier end (a crash, a full disk) is never continued by the next run's lines.
// One thread at a time.
class TDetectionLog {
public:
    TDetectionLog() = default;
    ~TDetectionLog();
    TDetectionLog(const TDetectionLog&) = delete;
    TDetectionLog& operator=(const TDetectionLog&) = delete;

    // Opens path for appending, creating it when missing. When the file does not
    // end with a line end, one is written first. False, with *why set, when the
    // file cannot be opened.
    bool Open(const std::string& path, std::string* why = nullptr);
    // Writes to a descriptor that stays the caller's (standard output).
    void Attach(int fd);
    bool IsOpen() const { return fd >= 0; }
    // Writes the text whole; false, with *why set, when the system refuses it.
    bool Append(const std::string& text, std::string* why = nullptr);
    void Close();

private:
    int fd = -1;
    bool owned = false;
};

// Keeps a log file from growing without end: once the lines to be appended would
// take it beyond limitBytes, the log is moved aside to "<path>.1" (the older ones one
// number up, "<path>.<keptFiles>" the oldest kept) and the lines start a new file of
// the same name. limitBytes 0: the log grows as it always did. keptFiles 0: the old
// lines are dropped.
struct LogRotation {
    long long limitBytes = 0;
    int keptFiles = 0;
};

// Appends whole lines to the log at path, opened and closed within the call, moving
// the log aside first when rotation asks for it. The lines go into one file in one
// write, so no line is ever cut across two files; lines longer than the limit on
// their own make a file of their own. A log that cannot be moved aside is appended
// to as it is (nothing is lost). False, with *why set, when the log cannot be opened
// or written. One thread at a time per path.
bool AppendToLog(const std::string& path, const std::string& text, const LogRotation& rotation,
                 std::string* why = nullptr);

}  // namespace MRVN
