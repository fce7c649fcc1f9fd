/*
 * Turns argument lists into checked values, ends commands through exceptions, notes stop signals
 * and reports the loading of learned data. Errors travel as CliError, so destructors on the way
 * run before main prints the message. A command that can be stopped holds an InterruptGuard, polls
 * interruptSignal between steps and returns interruptedExit; the three work on signal state kept
 * in globals here. Loading feeds its progress through TerminalProgress into a ProgressBar, and its
 * per-class results through a callback that prints and counts.
 */
#include "cli/CliCommon.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "recog/LearnData.h"
#include "recog/LearnedState.h"
#include "recog/RefinedData.h"
#include "recog/TLearnProgress.h"

namespace cli {

void usageError(const std::string& message) { throw CliError(kUsageError, message); }

void runtimeError(const std::string& message) { throw CliError(kRuntimeError, message); }

// An option given with an empty value, such as "--log=", yields that empty text and not def. Flags
// are kept in their own set and are not found here; has() looks in both.
std::string Args::value(const std::string& name, const std::string& def) const {
    const auto it = values.find(name);
    return it == values.end() ? def : it->second;
}

Args parseArgs(const std::vector<std::string>& argv, const std::set<std::string>& valueOptions,
               const std::set<std::string>& flagOptions) {
    Args args;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        // A lone "-" and an empty argument count as positional. "-5" is refused as an unknown
        // option unless it follows "--".
        if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            if (!optionsEnded && arg.size() > 1 && arg[0] == '-')
                usageError("unknown option '" + arg + "'");
            args.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Only the first '=' splits, so "--log=a=b" gives the value "a=b". Without one, find
        // returns npos and substr keeps the whole argument.
        const std::size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        if (valueOptions.count(name)) {
            if (args.values.count(name)) usageError("option '" + name + "' given twice");
            if (eq != std::string::npos) {
                args.values[name] = arg.substr(eq + 1);
            } else {
                if (i + 1 >= argv.size()) usageError("option '" + name + "' needs a value");
                // The next argument is taken whatever it looks like, so a value may begin with a
                // dash, as in --rect "-800 0 -1 599". Advancing i keeps the loop from reading it
                // again as an argument.
                args.values[name] = argv[++i];
            }
        } else if (flagOptions.count(name) && eq == std::string::npos) {
            args.flags.insert(name);
        } else {
            // A flag written with a value, such as "--rebuild=1", ends here too.
            usageError("unknown option '" + arg + "'");
        }
    }
    return args;
}

void printTruthNotes(const std::vector<std::string>& notes) {
    constexpr std::size_t kNotesShown = 20;
    for (std::size_t k = 0; k < notes.size() && k < kNotesShown; ++k)
        std::fprintf(stderr, "morvane-cli: %s\n", notes[k].c_str());
    if (notes.size() > kNotesShown)
        std::fprintf(stderr, "morvane-cli: %zu more such note(s) on the truth\n",
                     notes.size() - kNotesShown);
}

int parseInt(const std::string& text, const std::string& what, int min, int max) {
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would fail
    // a good number.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // Empty text needs its own test: strtol would return 0 with end on the terminator, which looks
    // like a complete number. The range is checked while v is still a long, so the cast below
    // cannot lose digits.
    if (text.empty() || *end != '\0' || errno == ERANGE || v < min || v > max)
        usageError(what + " must be a whole number from " + std::to_string(min) + " to " +
                   std::to_string(max) + ", not '" + text + "'");
    return static_cast<int>(v);
}

namespace {

// The build progress on a terminal: one line per class, rewritten per image.
class TerminalProgress : public TLearnProgress {
public:
    void BeginBuild() override {}
    void ShowClass(const std::string& message1, const std::string& message2,
                   const std::string&) override {
        // Only kept here; the bar is drawn once SetCount brings numbers to go with it.
        title = message1 + " " + message2;
    }
    void SetCount(const std::string& counter) override {
        int k = 0, n = 0;
        // Expects text such as "3/12". Anything else, or a total of 0, leaves the bar as it was.
        if (std::sscanf(counter.c_str(), "%d/%d", &k, &n) != 2 || n <= 0) return;
        bar.show(title, k, n);
    }
    void EndBuild() override { bar.end(); }

private:
    ProgressBar bar;
    std::string title;
};

// A signal handler may write only a few kinds of object; volatile sig_atomic_t is one of them.
// There is a single slot, and one set of saved actions, hence one guard at a time.
volatile sig_atomic_t caughtSignal = 0;
const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Entry i belongs to kStopSignals[i], so both arrays and the loops over them must keep the same
// length.
struct sigaction previousActions[3];

void noteSignal(int signal) { caughtSignal = signal; }

}  // namespace

ProgressBar::ProgressBar() : tty(isatty(STDERR_FILENO) != 0) {}

void ProgressBar::show(const std::string& title, int done, int total) {
    if (!tty || total <= 0) return;
    constexpr int width = 30;
    // Capping done at total keeps the count of dots from going negative. For 5 of 12, 5 * 30 / 12
    // gives 12 '#' and 18 dots.
    const int filled = std::min(done, total) * width / total;
    std::fprintf(stderr, "\r%s [%s%s] %d/%d", title.c_str(), std::string(filled, '#').c_str(),
                 std::string(width - filled, '.').c_str(), done, total);
    std::fflush(stderr);
    shown = true;
}

void ProgressBar::end() {
    // The bar leaves the cursor on its own line, so later messages would run into it without this
    // newline. Clearing shown makes a second call print nothing.
    if (shown) std::fprintf(stderr, "\n");
    shown = false;
}

InterruptGuard::InterruptGuard() {
    // Cleared before the handlers go in; done afterwards, it could wipe out a signal that had just
    // arrived.
    caughtSignal = 0;
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    // The first signal is noted; the handler then falls back to the default, so a
    // second one ends the program at once. Interrupted system calls go on.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    for (int i = 0; i < 3; ++i) sigaction(kStopSignals[i], &action, &previousActions[i]);
}

InterruptGuard::~InterruptGuard() {
    // The noted signal is left in place, so interruptSignal still answers after the guard is gone.
    for (int i = 0; i < 3; ++i) sigaction(kStopSignals[i], &previousActions[i], nullptr);
}

int interruptSignal() { return caughtSignal; }

int interruptedExit(int frames) {
    // Call this only when a signal was noted: with 0 it would name SIGHUP and return 128. SIGINT,
    // number 2, gives 130.
    const int signal = interruptSignal();
    const char* name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
    std::fprintf(stderr, "morvane-cli: interrupted by %s after %d frame(s); every finished frame "
                         "is in the log\n",
                 name, frames);
    return 128 + signal;
}

int loadLearnedData(MRVN::typLearnDataSet& dataSet, bool rebuild, bool verbose, int* notWritten) {
    TerminalProgress progress;
    const auto note = [](const std::string& text) {
        std::fprintf(stderr, "morvane-cli: %s\n", text.c_str());
    };
    int failures = 0;
    // Reset here, so the caller gets the count of this call alone.
    if (notWritten) *notWritten = 0;
    const auto told = [&](int c, const MRVN::TClassLearnedData& loaded) {
        const std::string name = dataSet.classes[static_cast<std::size_t>(c)].name;
        const MRVN::TLearnDataReport& report = loaded.report;
        // Class 0 often has no examples: only a learn run mentions it.
        const std::vector<std::string> lines = MRVN::LearnedDataNotes(dataSet, c, report, verbose);
        // The examples' notes first, then the refined data, then the class itself.
        std::size_t k = 0;
        // Relies on LearnedDataNotes putting one line per entry of report.notes first. k then
        // carries on, so the remaining lines follow the refined data line without repeats.
        for (; k < report.notes.size(); ++k) note(lines[k]);
        if (verbose && loaded.refinedLoaded)
            std::printf("%s: refined data %zu example(s)\n", name.c_str(),
                        MRVN::TLearnedLock()->RefinedClasses[c].examples.size());
        for (; k < lines.size(); ++k) note(lines[k]);
        if (verbose && (report.state == MRVN::LearnDataState::Loaded ||
                        report.state == MRVN::LearnDataState::Built))
            std::printf("%s: %s %s\n", name.c_str(),
                        report.state == MRVN::LearnDataState::Built ? "built" : "loaded",
                        MRVN::LearnDataFilePath(dataSet, name).c_str());
        if (report.state == MRVN::LearnDataState::NotWritten && notWritten) ++*notWritten;
        if (MRVN::LearnDataUnusable(report.state)) ++failures;
    };
    try {
        MRVN::LoadLearnedData(dataSet, rebuild, &progress, told);
    } catch (const MRVN::LearnDataError& e) {
        // Rethrown as a CliError so that the message names both the class and the data set. Other
        // exceptions pass through unchanged.
        runtimeError("cannot learn class '" + e.className + "' of data set '" + dataSet.name +
                     "': " + e.what());
    }
    return failures;
}

void loadLearnedDataForLabelling(MRVN::typLearnDataSet& dataSet, bool allowMissing) {
    const int failures = loadLearnedData(dataSet, false, false);
    // The check comes after all classes were loaded, so the user has seen the notes on each bad
    // class before the command fails.
    if (failures > 0 && !allowMissing)
        runtimeError(std::to_string(failures) + " class(es) of data set '" + dataSet.name +
                     "' have no usable learned data; mend it (morvane-cli learn --rebuild) or "
                     "run with --allow-missing-classes to go on without them");
    if (failures > 0)
        std::fprintf(stderr, "morvane-cli: going on without %d class(es): they score 0\n",
                     failures);
}

}  // namespace cli
