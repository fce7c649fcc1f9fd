/*
 * Draws the sample shapes, single example images, movie frames and training scenes. Shapes start
 * as outlines in unit coordinates, which are scaled to a box, turned and filled; circles go
 * through an ellipse call instead. Sizes, places and colours come from an Rng seeded from the
 * caller's indices, so any frame or scene can be drawn alone and in any order. The sequence of
 * draws is part of the result: a draw added or removed in the middle changes what follows it in
 * that image.
 */
#include "sample/SampleShapes.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

namespace sample {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Indexed by class number, so the rows must stay in the order of enum Shape. The colours are RGB,
// while the drawing code below works in OpenCV's BGR.
const std::array<ClassInfo, kClassCount> kClasses = {{
    {"Unknown", {128, 128, 128}, {255, 255, 255}},
    {"Circle", {230, 25, 75}, {255, 255, 255}},
    {"Square", {60, 180, 75}, {0, 0, 0}},
    {"Triangle", {0, 130, 200}, {255, 255, 255}},
    {"Star", {255, 225, 25}, {0, 0, 0}},
    {"Arrow", {145, 30, 180}, {255, 255, 255}},
}};

// Outline of a shape in unit coordinates (-1 .. 1 on both axes, y down).
std::vector<cv::Point2d> unitOutline(Shape shape) {
    switch (shape) {
        case Shape::Square:
            return {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        case Shape::Triangle:
            return {{0, -1}, {1, 1}, {-1, 1}};
        case Shape::Star: {
            std::vector<cv::Point2d> points;
            for (int k = 0; k < 10; ++k) {
                // Ten corners, 36 degrees apart, alternate between the tips at radius 1 and the
                // notches at 0.42. The first angle is -90 degrees, which is the top because y
                // points down. The lowest tips (k = 4 and 6) lie at y = sin 54 = 0.809, and the
                // stretch below takes them to 1.809 / 1.809 * 2 - 1 = 1.
                const double r = (k % 2 == 0) ? 1.0 : 0.42;
                const double a = -kPi / 2 + k * kPi / 5;
                points.emplace_back(r * std::cos(a), r * std::sin(a));
            }
            // The star's points reach y = -1 at the top but only about 0.81 at the
            // bottom; stretch it to fill the box like the other shapes.
            for (auto& p : points) p.y = (p.y + 1.0) / 1.809 * 2.0 - 1.0;
            return points;
        }
        case Shape::Arrow:
            return {{-1, -0.32}, {0.15, -0.32}, {0.15, -1}, {1, 0},
                    {0.15, 1},   {0.15, 0.32},  {-1, 0.32}};
        case Shape::Circle:
        case Shape::Unknown:
            break;
    }
    // An empty outline tells drawShapeWith that there is no polygon to fill, which is how Unknown
    // ends up drawing nothing.
    return {};
}

// Scales first and turns afterwards, so a shape in an oblong box keeps its form instead of being
// skewed. With y pointing down a positive angle turns clockwise: at 90 degrees the unit point (1,
// 0) lands below the centre. Corners of a turned shape can fall outside box.
void fillOutline(cv::Mat& image, const std::vector<cv::Point2d>& unit, const cv::Rect& box,
                 double angleDeg, const cv::Scalar& colour, int lineType) {
    const double cx = box.x + box.width / 2.0;
    const double cy = box.y + box.height / 2.0;
    const double a = angleDeg * kPi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    std::vector<cv::Point> points;
    for (const auto& p : unit) {
        const double x = p.x * box.width / 2.0;
        const double y = p.y * box.height / 2.0;
        points.emplace_back(cvRound(cx + c * x - s * y), cvRound(cy + s * x + c * y));
    }
    cv::fillPoly(image, std::vector<std::vector<cv::Point>>{points}, colour, lineType);
}

void drawShapeWith(cv::Mat& image, Shape shape, const cv::Rect& box, double angleDeg,
                   const cv::Scalar& colour, int lineType) {
    if (shape == Shape::Circle) {
        const cv::Point2f centre(box.x + box.width / 2.0f, box.y + box.height / 2.0f);
        // RotatedRect takes full side lengths, not half axes, and its angle also runs clockwise,
        // so circles turn the same way as the polygons.
        cv::ellipse(image,
                    cv::RotatedRect(centre, cv::Size2f(static_cast<float>(box.width),
                                                       static_cast<float>(box.height)),
                                    static_cast<float>(angleDeg)),
                    colour, cv::FILLED, lineType);
        return;
    }
    const auto unit = unitOutline(shape);
    if (!unit.empty()) fillOutline(image, unit, box, angleDeg, colour, lineType);
}

// Clutter that the Unknown class learns: irregular blobs, long bars, letters.
void drawClutter(cv::Mat& image, Rng& rng, int k) {
    const int w = image.cols, h = image.rows;
    switch (k % 3) {
        case 0: {  // irregular blob
            // Corners go round the centre in equal steps with a jitter of at most 0.2 radians.
            // Even with 10 corners the step is 0.63, more than the 0.4 by which two neighbours can
            // approach each other, so the corners keep their order and the outline does not cross
            // itself. The 4 pixels taken off the radius keep the blob off the image border.
            const int n = rng.range(6, 10);
            std::vector<cv::Point> points;
            for (int i = 0; i < n; ++i) {
                const double a = 2 * kPi * i / n + rng.real(-0.2, 0.2);
                const double r = rng.real(0.35, 1.0);
                points.emplace_back(cvRound(w / 2.0 + r * std::cos(a) * (w / 2.0 - 4)),
                                    cvRound(h / 2.0 + r * std::sin(a) * (h / 2.0 - 4)));
            }
            cv::fillPoly(image, std::vector<std::vector<cv::Point>>{points}, cv::Scalar(255));
            break;
        }
        case 1: {  // bar, plain or bent
            const int thick = std::max(3, std::min(w, h) / rng.range(5, 8));
            cv::rectangle(image, cv::Rect(4, h / 2 - thick / 2, w - 8, thick), cv::Scalar(255),
                          cv::FILLED);
            // Half of the bars get an upright at the left end, which crosses the first bar and
            // makes one connected object of the two.
            if (rng.range(0, 1) == 1)
                cv::rectangle(image, cv::Rect(4, 4, thick, h - 8), cv::Scalar(255), cv::FILLED);
            break;
        }
        default: {  // letter or digit
            static const char glyphs[] = "ABEFGHKLMNPRSTUVWXYZ0234567";
            // sizeof counts the terminating zero as well, so the last glyph is at sizeof - 2: 27
            // glyphs give a size of 28 and indices 0 to 26.
            const std::string text(1, glyphs[rng.range(0, static_cast<int>(sizeof glyphs) - 2)]);
            const int font = rng.range(0, 1) ? cv::FONT_HERSHEY_SIMPLEX : cv::FONT_HERSHEY_DUPLEX;
            const double scale = std::min(w, h) / 24.0;
            const int thickness = std::max(2, cvRound(scale * rng.real(1.5, 3.0)));
            int baseline = 0;
            const cv::Size size = cv::getTextSize(text, font, scale, thickness, &baseline);
            // putText takes the left end of the baseline, not the top corner, hence h +
            // size.height to centre the glyph vertically.
            cv::putText(image, text, cv::Point((w - size.width) / 2, (h + size.height) / 2), font,
                        scale, cv::Scalar(255), thickness, cv::LINE_8);
            break;
        }
    }
}

// Expects one channel, as findNonZero does. An image without any set pixel comes back whole. The
// clone gives the result its own pixels, so it does not hold on to the larger canvas.
cv::Mat cropToObject(const cv::Mat& image) {
    std::vector<cv::Point> points;
    cv::findNonZero(image, points);
    if (points.empty()) return image.clone();
    return image(cv::boundingRect(points)).clone();
}

// A vertical gradient from one BGR colour to another.
cv::Mat gradient(cv::Size size, cv::Vec3d top, cv::Vec3d bottom) {
    cv::Mat out(size, CV_8UC3);
    for (int y = 0; y < size.height; ++y) {
        // The first row gets exactly top and the last exactly bottom. The lower limit of 1 avoids
        // dividing by zero for an image one row high, which is then filled with top.
        const double t = static_cast<double>(y) / std::max(1, size.height - 1);
        const cv::Vec3d c = top * (1 - t) + bottom * t;
        out.row(y).setTo(cv::Scalar(c[0], c[1], c[2]));
    }
    return out;
}

void drawText(cv::Mat& image, const std::string& text, cv::Point at, double scale,
              const cv::Scalar& colour) {
    cv::putText(image, text, at, cv::FONT_HERSHEY_SIMPLEX, scale, colour, 1, cv::LINE_AA);
}

// The background of a movie: a desktop with a task bar, and in the busy movie an
// open window with text and a few desktop icons.
cv::Mat desktop(int movie, bool busy) {
    cv::Mat image = gradient({kMovieWidth, kMovieHeight}, {110, 70, 30}, {70, 35, 15});
    const int barTop = kMovieHeight - 24;
    image(cv::Rect(0, barTop, kMovieWidth, 24)).setTo(cv::Scalar(48, 48, 48));
    drawText(image, "Start", {8, barTop + 17}, 0.5, {230, 230, 230});
    drawText(image, movie == 0 ? "09:41" : "14:05", {kMovieWidth - 54, barTop + 17}, 0.5,
             {230, 230, 230});
    if (!busy) return image;

    const cv::Rect window(380, 20, 240, 170);
    image(window).setTo(cv::Scalar(236, 236, 236));
    image(cv::Rect(window.x, window.y, window.width, 20)).setTo(cv::Scalar(120, 80, 40));
    drawText(image, "Notes - Editor", {window.x + 6, window.y + 14}, 0.42, {255, 255, 255});
    static const char* lines[] = {"Shapes to watch:", "circle, square,", "triangle, star",
                                  "and arrow.",       "Learn new ones",  "from exports."};
    for (int i = 0; i < 6; ++i)
        drawText(image, lines[i], {window.x + 10, window.y + 42 + 22 * i}, 0.45, {30, 30, 30});
    for (int i = 0; i < 3; ++i) {
        const cv::Point corner(16, 200 + 40 * i);
        image(cv::Rect(corner.x, corner.y, 8, 8)).setTo(cv::Scalar(200, 200, 200));
        drawText(image, i == 0 ? "Home" : i == 1 ? "Trash" : "Docs",
                 {corner.x + 12, corner.y + 9}, 0.35, {240, 240, 240});
    }
    return image;
}

struct Mover {
    Shape shape;
    cv::Size size;
    cv::Point2d start;
    cv::Point2d velocity;  // pixels per frame
    double wobble;         // amplitude of the vertical wave
    cv::Scalar colour;
};

// Gives one shape to each of five lanes above the task bar, starting the classes at a different
// one per movie. A lane is (360 - 24) / 5 = 67 pixels high; a shape starts 5 below its top, is at
// most 54 high and sways by up to 3, so it ends by 62 and cannot touch the next lane. The movie
// number is the seed, so reordering movies() changes their content.
std::vector<Mover> moversOf(int movie) {
    static const cv::Scalar palette[] = {{40, 40, 230},  {30, 160, 250}, {40, 220, 240},
                                         {60, 200, 60},  {220, 200, 40}, {200, 60, 200},
                                         {240, 240, 240}};
    Rng rng(1000 + static_cast<uint64_t>(movie));
    std::vector<Mover> movers;
    const int lanes = 5;
    const int laneHeight = (kMovieHeight - 24) / lanes;
    for (int lane = 0; lane < lanes; ++lane) {
        Mover m;
        m.shape = static_cast<Shape>(1 + (lane + movie) % (kClassCount - 1));
        const int side = rng.range(40, 54);
        const double aspect = rng.real(0.8, 1.25);
        m.size = cv::Size(cvRound(side * aspect), std::min(laneHeight - 10, side));
        m.start = cv::Point2d(rng.range(10, kMovieWidth - 80), lane * laneHeight + 5);
        m.velocity = cv::Point2d(rng.real(1.5, 3.5) * (rng.range(0, 1) ? 1 : -1), 0);
        m.wobble = rng.real(0.0, 3.0);
        m.colour = palette[rng.range(0, 6)];
        movers.push_back(m);
    }
    return movers;
}

// Position along a path that bounces between lo and hi.
double bounce(double start, double velocity, int frame, double lo, double hi) {
    const double span = hi - lo;
    double p = std::fmod(start - lo + velocity * frame, 2 * span);
    if (p < 0) p += 2 * span;
    return lo + (p <= span ? p : 2 * span - p);
}

}  // namespace

const ClassInfo& classInfo(int classNo) {
    if (classNo < 0 || classNo >= kClassCount) throw std::out_of_range("sample class number");
    return kClasses[static_cast<std::size_t>(classNo)];
}

// The 64-bit product wraps round, which is well defined for unsigned types. The upper 31 bits are
// returned, because the low bits of such a generator repeat after short periods.
uint32_t Rng::next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state >> 33);
}

int Rng::range(int lo, int hi) {
    // Needs hi >= lo, since the width is the divisor of the remainder. For range(5, 8) a draw of
    // 10 gives 10 % 4 = 2 and so 7. Equal bounds still use up a draw.
    return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1));
}

// next() stays below 2^31 = 2147483648, so the factor runs from 0 to just under 1 and hi itself is
// left out.
double Rng::real(double lo, double hi) { return lo + (hi - lo) * (next() / 2147483648.0); }

void drawShape(cv::Mat& image, Shape shape, const cv::Rect& box, double angleDeg,
               const cv::Scalar& colour) {
    drawShapeWith(image, shape, box, angleDeg, colour, cv::LINE_AA);
}

cv::Mat exampleImage(Shape shape, int k) {
    Rng rng(static_cast<uint64_t>(static_cast<int>(shape)) * 7919 + static_cast<uint64_t>(k));
    const int side = rng.range(24, 96);
    const double aspect = rng.real(0.7, 1.4);
    const int w = std::max(12, cvRound(side * aspect));
    const int h = side;
    // The border of 8 pixels leaves room for corners that a turn of up to 6 degrees pushes out of
    // the box; cropToObject removes what is left of it. LINE_8 keeps the pixels at 0 or 255, where
    // smoothed edges would add greys.
    cv::Mat canvas = cv::Mat::zeros(h + 16, w + 16, CV_8UC1);
    if (shape == Shape::Unknown)
        drawClutter(canvas, rng, k);
    else
        drawShapeWith(canvas, shape, cv::Rect(8, 8, w, h), rng.real(-6.0, 6.0), cv::Scalar(255),
                      cv::LINE_8);
    return cropToObject(canvas);
}

const std::vector<MovieInfo>& movies() {
    static const std::vector<MovieInfo> list = {
        {"shapes.avi", 150, 15, false},
        {"shapes.mp4", 150, 15, false},
        {"desktop.avi", 300, 15, true},
    };
    return list;
}

// Positions are computed from the frame number, not carried over from the frame before. The random
// draws do not depend on objects, so the picture is the same with or without the list. A movie
// number outside movies() throws std::out_of_range.
cv::Mat movieFrame(int movie, int frame, std::vector<SceneObject>* objects) {
    const MovieInfo& info = movies().at(static_cast<std::size_t>(movie));
    cv::Mat image = desktop(movie, info.busy);
    if (objects) objects->clear();
    for (const Mover& m : moversOf(movie)) {
        const double x =
            bounce(m.start.x, m.velocity.x, frame, 6, kMovieWidth - 6 - m.size.width);
        const double y = m.start.y + m.wobble * std::sin(frame * 0.15);
        const cv::Rect box(cvRound(x), cvRound(y), m.size.width, m.size.height);
        drawShape(image, m.shape, box, 0.0, m.colour);
        if (objects) objects->push_back({m.shape, box});
    }
    if (info.busy) {
        // A progress bar that fills and empties: a moving distractor.
        const int fill = 10 + (frame * 4) % 200;
        image(cv::Rect(400, 200, 200, 10)).setTo(cv::Scalar(90, 90, 90));
        image(cv::Rect(400, 200, fill, 10)).setTo(cv::Scalar(80, 200, 80));
    }
    return image;
}

namespace {

cv::Vec3d randomColour(Rng& rng) {
    return {static_cast<double>(rng.range(0, 255)), static_cast<double>(rng.range(0, 255)),
            static_cast<double>(rng.range(0, 255))};
}

// The usual luma weights, blue first to match BGR order: full blue counts as 29, full green as
// 150.
double luminance(const cv::Vec3d& bgr) { return 0.114 * bgr[0] + 0.587 * bgr[1] + 0.299 * bgr[2]; }

}  // namespace

cv::Mat trainingScene(int k, std::vector<SceneObject>* objects) {
    Rng rng(90001 + static_cast<uint64_t>(k) * 131);
    const cv::Size size(rng.range(560, 720), rng.range(320, 420));
    // Flat, vertical or horizontal gradient backgrounds, light or dark.
    const cv::Vec3d a = randomColour(rng), b = randomColour(rng);
    cv::Mat image;
    switch (rng.range(0, 2)) {
        case 0: image = cv::Mat(size, CV_8UC3, cv::Scalar(a[0], a[1], a[2])); break;
        case 1: image = gradient(size, a, b); break;
        default: {
            // A horizontal gradient is a vertical one made with width and height swapped and then
            // transposed, which brings it back to size.
            cv::Mat turned = gradient({size.height, size.width}, a, b);
            cv::transpose(turned, image);
            break;
        }
    }
    // Clutter: a window with text lines, a few words on the background.
    const cv::Rect window(rng.range(0, size.width - 200), rng.range(0, size.height - 120),
                          rng.range(140, 200), rng.range(80, 120));
    image(window).setTo(cv::Scalar(rng.range(200, 250), rng.range(200, 250), rng.range(200, 250)));
    image(cv::Rect(window.x, window.y, window.width, 18)).setTo(cv::Scalar(rng.range(40, 140), 60, 40));
    static const char* words[] = {"File", "Edit", "View", "Help", "Open", "Save", "notes.txt",
                                  "Trash", "Documents", "12:30", "Settings", "Search"};
    for (int line = 0; line < 3; ++line)
        drawText(image, words[rng.range(0, 11)], {window.x + 8, window.y + 38 + 20 * line},
                 rng.real(0.35, 0.5), {30, 30, 30});
    // Judged by colour a alone: the whole background if it is flat, otherwise its top or left end.
    const double backLight = luminance(a);
    const cv::Scalar wordColour = backLight > 128 ? cv::Scalar(20, 20, 20) : cv::Scalar(235, 235, 235);
    for (int w = 0; w < 3; ++w)
        drawText(image, words[rng.range(0, 11)],
                 {rng.range(0, size.width - 80), rng.range(14, size.height - 4)}, rng.real(0.35, 0.6),
                 wordColour);

    // The shapes: every class once or twice, never overlapping each other or the window.
    if (objects) objects->clear();
    std::vector<cv::Rect> taken = {window};
    const int count = rng.range(5, 8);
    for (int n = 0; n < count; ++n) {
        // Steps through the five drawable classes from a start that shifts with k. Five shapes
        // cover each class once, and eight give three classes a second one. A shape that finds no
        // free place in 40 attempts is left out, so count is an upper limit.
        const Shape shape = static_cast<Shape>(1 + (n + k) % (kClassCount - 1));
        for (int attempt = 0; attempt < 40; ++attempt) {
            const int side = rng.range(28, 84);
            const double aspect = rng.real(0.75, 1.33);
            const cv::Size box(std::max(14, cvRound(side * aspect)), side);
            const cv::Rect place(rng.range(4, size.width - box.width - 4),
                                 rng.range(4, size.height - box.height - 4), box.width, box.height);
            // The candidate is tested with a margin of 6 and stored with it too, so the unturned
            // boxes of two shapes are at least 12 pixels apart, and at least 6 from the window.
            const cv::Rect margin(place.x - 6, place.y - 6, place.width + 12, place.height + 12);
            if (std::any_of(taken.begin(), taken.end(),
                            [&](const cv::Rect& r) { return (r & margin).area() > 0; }))
                continue;
            // A colour that stands out from the background under the shape.
            const cv::Scalar under = cv::mean(image(place));
            const double underLight = luminance({under[0], under[1], under[2]});
            cv::Vec3d colour = randomColour(rng);
            for (int tries = 0; tries < 20 && std::abs(luminance(colour) - underLight) < 70; ++tries)
                colour = randomColour(rng);
            // If 21 random colours all fail, near black or near white is used. Split at 128, this
            // leaves a difference of at least 108 on light ground and 112 on dark.
            if (std::abs(luminance(colour) - underLight) < 70)
                colour = underLight > 128 ? cv::Vec3d(20, 20, 20) : cv::Vec3d(240, 240, 240);
            const double angle = rng.real(-8.0, 8.0);
            drawShape(image, shape, place, angle, cv::Scalar(colour[0], colour[1], colour[2]));
            taken.push_back(margin);
            // A turned shape reaches a little beyond its box: the truth is what was drawn.
            cv::Mat drawn = cv::Mat::zeros(size, CV_8UC1);
            // Repeats the same drawing on an empty mask, so the box takes in the smoothed edge
            // pixels and leaves out whatever falls beyond the image border.
            drawShape(drawn, shape, place, angle, cv::Scalar(255));
            std::vector<cv::Point> points;
            cv::findNonZero(drawn, points);
            if (objects) objects->push_back({shape, cv::boundingRect(points)});
            break;
        }
    }
    return image;
}

}  // namespace sample
