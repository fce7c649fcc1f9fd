// A developer's tool for pictures and measurements on an X display (used by
// scripts/still-screen-cpu.sh and scripts/readme-screenshot.sh):
//   screen_tool show MOVIE [--at X Y] [--frame N]
//       shows the movie in a frameless window at X, Y (default 0, 0), looping at
//       its own frame rate, or only its frame N (counted from 0): a still screen
//   screen_tool grab WINDOW_ID FILE [X Y W H]
//       writes what the X window with that id shows to FILE (PNG); with a
//       rectangle, only that part of it (the root window and a rectangle: a
//       window together with a menu that it opened)
//   screen_tool frame MOVIE N FILE
//       writes frame N of the movie (counted from 0) to FILE (PNG), for showing
//       it as a background picture (scripts/wayland-run-screenshot.sh)
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

namespace {

int usage() {
    std::fputs("usage: screen_tool show MOVIE [--at X Y] [--frame N]\n"
               "       screen_tool grab WINDOW_ID FILE [X Y W H]\n"
               "       screen_tool frame MOVIE N FILE\n",
               stderr);
    return 2;
}

QPixmap toPixmap(const cv::Mat& bgr) {
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    const QImage image(rgb.data, rgb.cols, rgb.rows, static_cast<qsizetype>(rgb.step),
                       QImage::Format_RGB888);
    return QPixmap::fromImage(image.copy());
}

int show(const std::vector<std::string>& args) {
    if (args.empty()) return usage();
    int x = 0, y = 0, still = -1;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--at" && i + 2 < args.size()) {
            x = std::atoi(args[i + 1].c_str());
            y = std::atoi(args[i + 2].c_str());
            i += 2;
        } else if (args[i] == "--frame" && i + 1 < args.size()) {
            still = std::atoi(args[++i].c_str());
        } else {
            return usage();
        }
    }
    // Every frame is read once: the sample movies are short.
    cv::VideoCapture movie(args[0]);
    if (!movie.isOpened()) {
        std::fprintf(stderr, "screen_tool: cannot open '%s'\n", args[0].c_str());
        return 1;
    }
    const double fps = movie.get(cv::CAP_PROP_FPS) > 0 ? movie.get(cv::CAP_PROP_FPS) : 15.0;
    std::vector<QPixmap> frames;
    cv::Mat frame;
    for (int n = 0; movie.read(frame); ++n)
        if (still < 0 || n == still) frames.push_back(toPixmap(frame));
    if (frames.empty()) {
        std::fprintf(stderr, "screen_tool: no frame %d in '%s'\n", still, args[0].c_str());
        return 1;
    }

    QLabel window;
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    window.setWindowTitle(QStringLiteral("screen_tool"));
    window.setPixmap(frames[0]);
    window.setFixedSize(frames[0].size());
    window.move(x, y);
    window.show();
    std::size_t next = 1;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        window.setPixmap(frames[next]);
        next = (next + 1) % frames.size();
    });
    if (frames.size() > 1) timer.start(static_cast<int>(1000.0 / fps));
    return QApplication::exec();
}

int grab(const std::vector<std::string>& args) {
    if (args.size() != 2 && args.size() != 6) return usage();
    const WId id = static_cast<WId>(std::strtoull(args[0].c_str(), nullptr, 0));
    int part[4] = {0, 0, -1, -1};
    for (std::size_t k = 2; k < args.size(); ++k) part[k - 2] = std::atoi(args[k].c_str());
    QScreen* screen = QGuiApplication::primaryScreen();
    const QPixmap shot =
        screen ? screen->grabWindow(id, part[0], part[1], part[2], part[3]) : QPixmap();
    if (shot.isNull() || !shot.save(QString::fromStdString(args[1]), "PNG")) {
        std::fprintf(stderr, "screen_tool: cannot grab window %s into '%s'\n", args[0].c_str(),
                     args[1].c_str());
        return 1;
    }
    return 0;
}

int writeFrame(const std::vector<std::string>& args) {
    if (args.size() != 3) return usage();
    cv::VideoCapture movie(args[0]);
    const int wanted = std::atoi(args[1].c_str());
    cv::Mat frame;
    for (int n = 0; n <= wanted; ++n)
        if (!movie.read(frame)) frame = cv::Mat();
    if (frame.empty() || !cv::imwrite(args[2], frame)) {
        std::fprintf(stderr, "screen_tool: cannot write frame %s of '%s' to '%s'\n",
                     args[1].c_str(), args[0].c_str(), args[2].c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    // Needs no display.
    if (command == "frame") return writeFrame(args);
    QApplication app(argc, argv);
    if (command == "show") return show(args);
    if (command == "grab") return grab(args);
    return usage();
}
