// Plays a movie on the root window of the X display, over and over, until it is
// ended by a signal: the changing picture that scripts/soak.sh captures.
//   morvane_screen_player MOVIE [LEFT TOP]

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <opencv2/videoio.hpp>
#include <thread>

#include "ScreenPainter.h"

namespace {

volatile std::sig_atomic_t stop = 0;

void onSignal(int) { stop = 1; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: %s MOVIE [LEFT TOP]\n", argv[0]);
        return 2;
    }
    const int left = argc == 4 ? std::atoi(argv[2]) : 0;
    const int top = argc == 4 ? std::atoi(argv[3]) : 0;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    ScreenPainter screen;
    if (!screen.ok()) {
        std::fprintf(stderr, "%s: no X display\n", argv[0]);
        return 1;
    }
    cv::VideoCapture movie(argv[1]);
    if (!movie.isOpened()) {
        std::fprintf(stderr, "%s: cannot read the movie %s\n", argv[0], argv[1]);
        return 1;
    }
    cv::Mat frame;
    while (!stop) {
        if (!movie.read(frame)) {
            movie.set(cv::CAP_PROP_POS_FRAMES, 0);  // from the start again
            continue;
        }
        screen.put(frame, left, top);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));  // about 25 frames a second
    }
    return 0;
}
