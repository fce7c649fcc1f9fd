// morvane-cli: the command-line companion of Morvane. It runs the program's own
// segmentation, labelling and log on image files, movies or the live desktop,
// without a window, and edits the learning data sets in the settings store.

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "platform/FrameMemory.h"

namespace {

// Adjacent literals join into one string, so each line needs its own \n. The text is printed with
// fputs, where a percent sign has no special meaning. Nothing ties it to the option lists that the
// commands pass to parseArgs: an option added only there works without being documented, and one
// added only here is refused as unknown. The last paragraph restates the values of ExitCode and
// interruptedExit, so a change to either belongs here as well.
const char kUsage[] =
    "Usage: morvane-cli COMMAND [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  detect [--data-set NAME] [--format FORMAT] [--log FILE] [--out PATH]\n"
    "         [--annotate DIR] [--export DIR] [--allow-missing-classes] [--jobs N]\n"
    "         INPUT...\n"
    "      Find and name the objects in images, folders of images (name order) and\n"
    "      movies. Frames are numbered from 1 over all inputs; every frame is used.\n"
    "      Each input is cut anew, as it would be alone; a movie's frames carry what\n"
    "      the frames before them left (smoothing, candidate cache).\n"
    "  evaluate --truth FILE_OR_DIR [--data-set NAME] [--report DIR] [--format FORMAT]\n"
    "           [--log FILE] [--out PATH] [--allow-missing-classes] [--jobs N] INPUT...\n"
    "      Detect as detect does and score the names against ground truth: a YOLO\n"
    "      folder (.txt files and classes.txt, obj.names or data.yaml), a COCO JSON\n"
    "      file or a Pascal VOC folder (.xml files). Prints precision, recall and F1\n"
    "      per class, the confusion matrix, the misses (not boxed, boxed but\n"
    "      Unknown, wrong class) and false labels (background, duplicate, wrong\n"
    "      class) by cause and, last, the overall line.\n"
    "  capture --rect \"LEFT TOP RIGHT BOTTOM\" --frames N [--every-pass] [--data-set NAME]\n"
    "          [--source auto|x11|portal] [--log FILE] [--annotate DIR] [--export DIR]\n"
    "          [--allow-missing-classes] [--clip-to-shared]\n"
    "      The same on a rectangle of the desktop, for N new pictures (a still\n"
    "      screen gives none); with --every-pass every capture pass is a frame.\n"
    "      The desktop is read through X11 or, in a Wayland session, the desktop\n"
    "      portal's screen cast (--source; default: as stored, else auto). A\n"
    "      rectangle reaching beyond the monitors the portal shares is refused\n"
    "      (exit status 2); with --clip-to-shared only its shared part is captured.\n"
    "  learn [--data-set NAME] [--rebuild]\n"
    "      Load the learned data of a data set, building what is missing (or all\n"
    "      of it with --rebuild) from the example images.\n"
    "  data-set list\n"
    "      The data sets: name, folder, minimum score, classes, \"selected\", and\n"
    "      \"refined\" for a data set in the refined recognition mode.\n"
    "  data-set add NAME DIR CLASS...\n"
    "      A new data set in DIR with these classes, class 0 first (usually Unknown);\n"
    "      DIR and a folder per class are made, with missing parents.\n"
    "  data-set mode NAME classic|refined\n"
    "      How the data set names objects: classic (the sum of each class's examples)\n"
    "      or refined (example by example, by shape and silhouette, with sizes;\n"
    "      its cut also looks inside windows and frames, cuts objects against their\n"
    "      local ground and joins the pieces of one object).\n"
    "  data-set import NAME --truth FILE_OR_DIR [--dir DIR] INPUT...\n"
    "      Teach a data set from labelled pictures: the truth (as evaluate reads\n"
    "      it) says what is where; each labelled object's best candidate of the\n"
    "      cut (box overlap at least 0.5) is filed into its class folder as an\n"
    "      example, with a small colour picture in look/. Missing classes are\n"
    "      added; a new NAME is made in DIR (default: NAME in the working folder)\n"
    "      with class 0 Unknown first. Objects without a candidate or off the\n"
    "      picture are listed, not filed; then the learned data is built.\n"
    "  setup [--data DIR]\n"
    "      Store the sample movies folder and the SAMPLE data set when they are\n"
    "      missing; values you already have are kept.\n"
    "\n"
    "Options:\n"
    "  --data-set NAME  the data set to use (default: the one selected in Morvane)\n"
    "  --format FORMAT  how the detections are written: csv (the log, the default),\n"
    "                   jsonl (one JSON object per frame), coco (one COCO file),\n"
    "                   yolo or voc (one label file per frame, for labelling tools)\n"
    "  --log FILE       append the csv or jsonl lines to FILE (default: standard\n"
    "                   output; evaluate writes no log without it)\n"
    "  --out PATH       the COCO file, or the folder of the yolo or voc files\n"
    "  --truth PATH     the ground truth that evaluate scores against\n"
    "  --report DIR     write confusion.png, false_labels.png and misses.png (crops\n"
    "                   in a part per cause) and summary.json to DIR\n"
    "  --annotate DIR   write the annotated frames to DIR as annotated_NNNNNN.png, in\n"
    "                   the names and colours of the data set in use\n"
    "  --export DIR     write the objects as learning images to DIR\n"
    "  --jobs N         how many inputs detect and evaluate work on at once (default:\n"
    "                   the number of processor cores); the output is the same for any N\n"
    "  --allow-missing-classes\n"
    "                   go on when a class's learned data is damaged, unreadable or\n"
    "                   missing (that class scores 0) instead of failing\n"
    "  --help           this text\n"
    "  --version        the version\n"
    "\n"
    "Log lines: time,frame,object,class number,class name,left,top,right,bottom\n"
    "Exit status: 0 success, 1 failure (the reason is on standard error), 2 bad usage,\n"
    "128 + the signal's number when SIGINT, SIGTERM or SIGHUP stopped detect, evaluate\n"
    "or capture (after the frame it was on; every finished frame is in the log).\n";

}  // namespace

// Takes the first argument as the command and hands it the rest; the command reads its own options
// and its return value becomes the exit status. A command that cannot go on throws instead, and
// the handlers at the end turn the exception into a message and a status. By then the stack has
// unwound, so guards such as those in captureCommand have already ended the frame source and
// restored the signal handlers.
int main(int argc, char* argv[]) {
    nsPlatform::KeepFrameMemory();
    // The program name is left out, which makes the command the first element.
    std::vector<std::string> args(argv + 1, argv + argc);
    // The whole line is searched before a command is chosen, so "capture --help" prints the text
    // instead of complaining that --rect is missing. The option found first wins: "--version
    // --help" prints the version. A match counts even where a command would take it as an option's
    // value, as in "--log --help".
    for (const std::string& a : args) {
        // The same mark ends the options in parseArgs, so in "detect -- --help" the last word
        // stays an input name.
        if (a == "--") break;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return cli::kOk;
        }
        if (a == "--version") {
            std::printf("morvane-cli %s\n", MORVANE_VERSION);
            return cli::kOk;
        }
    }
    // Running without arguments is bad usage: the same text as for --help, but on standard error
    // and with status 2, so a script can tell the two apart. It also guards the front() call
    // below, which needs a non-empty list.
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return cli::kUsageError;
    }
    const std::string command = args.front();
    // The command name has to go, since parseArgs would file it as a positional argument and
    // capture, for one, refuses those.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    try {
        if (command == "detect") return cli::detectCommand(rest);
        if (command == "evaluate") return cli::evaluateCommand(rest);
        // Not just 0, 1 or 2 can come back: a capture stopped by SIGTERM, number 15, returns 143
        // and the process exits with it.
        if (command == "capture") return cli::captureCommand(rest);
        if (command == "learn") return cli::learnCommand(rest);
        if (command == "data-set") return cli::dataSetCommand(rest);
        if (command == "setup") return cli::setupCommand(rest);
        // Throws into the handler just below, so an unknown command ends like other usage errors.
        // usageError is [[noreturn]], so no return statement has to follow.
        cli::usageError("unknown command '" + command + "'");
    } catch (const cli::CliError& e) {
        // This handler must stay ahead of the one for std::exception. CliError derives from it
        // through std::runtime_error, so in the other order a usage error would exit with 1 and
        // lose its hint.
        std::fprintf(stderr, "morvane-cli: %s\n", e.what());
        // The hint is for a mistyped command line only; after a runtime failure the help text
        // would not explain anything.
        if (e.exitCode == cli::kUsageError)
            std::fputs("Try 'morvane-cli --help'.\n", stderr);
        return e.exitCode;
    } catch (const std::exception& e) {
        // Catches what libraries and the core throw, such as std::bad_alloc. Left uncaught, it
        // would end the program through std::terminate instead of with a message and status 1.
        std::fprintf(stderr, "morvane-cli: %s\n", e.what());
        return cli::kRuntimeError;
    }
}
