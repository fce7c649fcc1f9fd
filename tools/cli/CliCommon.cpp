#include "cli/CliCommon.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "nslib/nsSearchDir.h"
#include "recog/ClassMap.h"
#include "recog/LearnData.h"
#include "recog/LearnedState.h"
#include "recog/RefinedData.h"
#include "recog/TLearnProgress.h"

namespace fs = std::filesystem;

namespace cli {

void usageError(const std::string& message) { throw CliError(kUsageError, message); }

void runtimeError(const std::string& message) { throw CliError(kRuntimeError, message); }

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
        const std::size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        if (valueOptions.count(name)) {
            if (args.values.count(name)) usageError("option '" + name + "' given twice");
            if (eq != std::string::npos) {
                args.values[name] = arg.substr(eq + 1);
            } else {
                if (i + 1 >= argv.size()) usageError("option '" + name + "' needs a value");
                args.values[name] = argv[++i];
            }
        } else if (flagOptions.count(name) && eq == std::string::npos) {
            args.flags.insert(name);
        } else {
            usageError("unknown option '" + arg + "'");
        }
    }
    return args;
}

int parseInt(const std::string& text, const std::string& what, int min, int max) {
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno == ERANGE || v < min || v > max)
        usageError(what + " must be a whole number from " + std::to_string(min) + " to " +
                   std::to_string(max) + ", not '" + text + "'");
    return static_cast<int>(v);
}

MRVN::typLearnDataSet findDataSet(const MRVN::typLearnSetting& learn, const std::string& name) {
    const std::string wanted = name.empty() ? learn.selectDataSetName : name;
    const auto it = learn.dataSets.find(wanted);
    if (it == learn.dataSets.end()) {
        std::string known;
        for (const auto& [n, unused] : learn.dataSets) known += (known.empty() ? "" : ", ") + n;
        runtimeError("unknown data set '" + wanted + "' (known: " +
                     (known.empty() ? "none; run 'morvane-cli setup' or 'morvane-cli data-set add'"
                                    : known) +
                     ")");
    }
    MRVN::typLearnDataSet dataSet;
    dataSet._copy(it->second);
    dataSet.name = it->first;
    return dataSet;
}

namespace {

// The build progress on a terminal: one line per class, rewritten per image.
// Prints nothing when standard error is not a terminal.
class TerminalProgress : public TLearnProgress {
public:
    TerminalProgress() : tty(isatty(STDERR_FILENO) != 0) {}
    void BeginBuild() override {}
    void ShowClass(const std::string& message1, const std::string& message2,
                   const std::string&) override {
        title = message1 + " " + message2;
    }
    void SetCount(const std::string& counter) override {
        if (!tty) return;
        int k = 0, n = 0;
        if (std::sscanf(counter.c_str(), "%d/%d", &k, &n) != 2 || n <= 0) return;
        constexpr int width = 30;
        const int done = k * width / n;
        std::fprintf(stderr, "\r%s [%s%s] %s", title.c_str(), std::string(done, '#').c_str(),
                     std::string(width - done, '.').c_str(), counter.c_str());
        std::fflush(stderr);
        shown = true;
    }
    void EndBuild() override {
        if (shown) std::fprintf(stderr, "\n");
        shown = false;
    }

private:
    bool tty;
    bool shown = false;
    std::string title;
};

volatile sig_atomic_t caughtSignal = 0;
const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previousActions[3];

void noteSignal(int signal) { caughtSignal = signal; }

}  // namespace

InterruptGuard::InterruptGuard() {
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
    for (int i = 0; i < 3; ++i) sigaction(kStopSignals[i], &previousActions[i], nullptr);
}

int interruptSignal() { return caughtSignal; }

int interruptedExit(int frames) {
    const int signal = interruptSignal();
    const char* name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
    std::fprintf(stderr, "morvane-cli: interrupted by %s after %d frame(s); every finished frame "
                         "is in the log\n",
                 name, frames);
    return 128 + signal;
}

int loadLearnedData(MRVN::typLearnDataSet& dataSet, bool rebuild, bool verbose,
                    TLearnProgress* progress, std::vector<std::string>* notes, int* notWritten) {
    TerminalProgress terminal;
    if (!progress) progress = &terminal;
    const auto note = [&](const std::string& text) {
        if (notes)
            notes->push_back(text);
        else
            std::fprintf(stderr, "morvane-cli: %s\n", text.c_str());
    };
    int failures = 0;
    if (notWritten) *notWritten = 0;
    for (int c = 0; c < static_cast<int>(dataSet.classes.size()); ++c) {
        const std::string name = dataSet.classes[static_cast<std::size_t>(c)].name;
        const std::string file = MRVN::LearnDataFilePath(dataSet, name);
        std::error_code ec;
        const bool build = rebuild || !fs::exists(fs::symlink_status(file, ec));
        MRVN::TLearnDataReport report;
        try {
            MRVN::LoadClassLearnData(dataSet, c, name, rebuild, progress, &report);
        } catch (const std::exception& e) {
            runtimeError("cannot learn class '" + name + "' of data set '" + dataSet.name +
                         "': " + e.what());
        }
        for (const MRVN::TExampleNote& example : report.notes)
            note("class '" + name + "': example " + example.file + " " + example.note);
        // The refined mode's data is kept beside the learned data and built with it.
        if (dataSet.recognitionMode == MRVN::RecognitionMode::Refined) {
            const bool refinedOk = MRVN::LoadClassRefinedData(dataSet, c, name, build, progress);
            if (verbose && refinedOk)
                std::printf("%s: refined data %zu example(s)\n", name.c_str(),
                            MRVN::TLearnedLock()->RefinedClasses[c].examples.size());
        }
        switch (report.state) {
            case MRVN::LearnDataState::Loaded:
            case MRVN::LearnDataState::Built:
                if (verbose)
                    std::printf("%s: %s %s\n", name.c_str(),
                                report.state == MRVN::LearnDataState::Built ? "built" : "loaded",
                                file.c_str());
                break;
            case MRVN::LearnDataState::NoExamples:
                // Class 0 often has none: only a learn run mentions it.
                if (verbose || c != 0)
                    // "it has no example images in ...": said of the class.
                    note("class '" + name + "' " +
                         MRVN::DescribeLearnData(dataSet, name, report).substr(3));
                break;
            case MRVN::LearnDataState::NotWritten:
                note("class '" + name + "': " + MRVN::DescribeLearnData(dataSet, name, report));
                if (notWritten) ++*notWritten;
                break;
            default:
                note("class '" + name + "': " + MRVN::DescribeLearnData(dataSet, name, report));
                ++failures;
        }
    }
    MRVN::MakeSPClassMap(dataSet);
    return failures;
}

void loadLearnedDataForLabelling(MRVN::typLearnDataSet& dataSet, bool allowMissing) {
    const int failures = loadLearnedData(dataSet, false, false);
    if (failures > 0 && !allowMissing)
        runtimeError(std::to_string(failures) + " class(es) of data set '" + dataSet.name +
                     "' have no usable learned data; mend it (morvane-cli learn --rebuild) or "
                     "run with --allow-missing-classes to go on without them");
    if (failures > 0)
        std::fprintf(stderr, "morvane-cli: going on without %d class(es): they score 0\n",
                     failures);
}

std::string findDataDir() {
    std::vector<fs::path> candidates;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) candidates.push_back(exe.parent_path().parent_path() / "share" / "morvane");
#ifdef MORVANE_BUILD_DATA_DIR
    candidates.emplace_back(MORVANE_BUILD_DATA_DIR);
#endif
    for (const fs::path& dir : candidates) {
        if (fs::is_directory(dir / "sample", ec)) return fs::weakly_canonical(dir, ec).string();
    }
    return {};
}

}  // namespace cli
