#pragma once

#include <opencv2/core.hpp>
#include <string>

struct _XDisplay;
struct _XGC;

// Draws known pixels straight onto the root window of the test display through
// a connection of its own, so the capture code reads exactly what was drawn.
class ScreenPainter {
public:
    ScreenPainter();
    ~ScreenPainter();
    ScreenPainter(const ScreenPainter&) = delete;
    ScreenPainter& operator=(const ScreenPainter&) = delete;

    bool ok() const { return display != nullptr; }
    int screenWidth() const;
    int screenHeight() const;

    // A BGR image with its top-left corner at (x, y) of the screen.
    void put(const cv::Mat& bgr, int x, int y);
    void fill(int x, int y, int w, int h, cv::Scalar bgr);
    // The screen's pixels in a rectangle, as BGR (read back through XGetImage).
    cv::Mat read(int x, int y, int w, int h);

private:
    _XDisplay* display = nullptr;
    _XGC* gc = nullptr;
};

// An image whose every pixel differs from its neighbours: blue = x, green = y,
// red = a mix of both (all modulo 256).
cv::Mat knownPattern(int width, int height, int seed = 0);
