#pragma once

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "settings/SettingsRecords.h"

// Pieces that every morvane-cli command shares. The command line runs on one
// thread (the "GUI thread" of the core classes, without any window); the core's
// message pump is not installed, so its pump calls do nothing.
namespace cli {

// What a reader of ground truth left out or changed (GroundTruth::notes) on standard
// error, one line each: the first few, then how many more.
void printTruthNotes(const std::vector<std::string>& notes);

// Exit codes of the program.
enum ExitCode : int { kOk = 0, kRuntimeError = 1, kUsageError = 2 };

// Ends a command: main() prints the message on standard error, prefixed with the
// program name, and exits with the code.
class CliError : public std::runtime_error {
public:
    CliError(ExitCode code, const std::string& message)
        : std::runtime_error(message), exitCode(code) {}
    ExitCode exitCode;
};

[[noreturn]] void usageError(const std::string& message);
[[noreturn]] void runtimeError(const std::string& message);

// The arguments of one command: options that take a value, flags, and the rest.
// "--name value" and "--name=value" are both accepted; "--" ends the options.
struct Args {
    std::map<std::string, std::string> values;
    std::set<std::string> flags;
    std::vector<std::string> positional;

    bool has(const std::string& name) const { return values.count(name) || flags.count(name); }
    std::string value(const std::string& name, const std::string& def = "") const;
};

// Unknown options, a missing value and a repeated option are usage errors.
Args parseArgs(const std::vector<std::string>& argv, const std::set<std::string>& valueOptions,
               const std::set<std::string>& flagOptions);

// A whole decimal number in [min, max], else a usage error naming the option.
int parseInt(const std::string& text, const std::string& what, int min, int max);

// Loads (or, with rebuild, builds) the learned data of every class of the data set
// and points the class map at it (MRVN::LoadLearnedData), showing a progress bar on
// a terminal. One line per class that has no usable learned data, and one per
// example image that was skipped or written under another name, goes to standard
// error; verbose adds what was loaded or built on standard output. Returns the
// number of classes whose learned data is unusable for another reason than having
// no examples (MRVN::LearnDataUnusable). A class that was built but whose file
// cannot be written is usable for this command; it is counted in *notWritten when
// given.
int loadLearnedData(MRVN::typLearnDataSet& dataSet, bool rebuild, bool verbose,
                    int* notWritten = nullptr);

// For the commands that label frames: loadLearnedData, and a runtime error when a
// class's learned data is unusable, unless allowMissing (--allow-missing-classes)
// lets the command go on without it (such a class scores 0).
void loadLearnedDataForLabelling(MRVN::typLearnDataSet& dataSet, bool allowMissing);

// A progress bar on standard error, rewritten in place: "TITLE [####....] k/n".
// Shows nothing when standard error is not a terminal.
class ProgressBar {
public:
    ProgressBar();
    void show(const std::string& title, int done, int total);
    // Ends the line of a bar that was shown.
    void end();

private:
    bool tty;
    bool shown = false;
};

// While one lives, SIGINT, SIGTERM and SIGHUP do not end the program: the signal is
// noted and the command stops at its next check, after the frame it is on, with
// its own exit status. A second such signal ends the program at once. One at a time.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;
};

// The signal caught since the guard was made; 0 for none. Async-signal-safe.
int interruptSignal();
// The exit status of a command that a signal stopped (128 + its number), after one
// line on standard error saying so and how far it got.
int interruptedExit(int frames);

}  // namespace cli
