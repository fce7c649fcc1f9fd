/*
 * Writes pixels to the X root window and reads them back, converting between OpenCV's blue, green,
 * red channel order and pixel values packed as 0xRRGGBB. Drawing calls end with XSync, so the
 * server has handled them before another connection looks at the screen. ok() has to be checked
 * first, since the drawing and reading methods use display unchecked.
 */
#include "ScreenPainter.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>

ScreenPainter::ScreenPainter() {
    display = XOpenDisplay(nullptr);
    if (display) gc = XCreateGC(display, DefaultRootWindow(display), 0, nullptr);
}

ScreenPainter::~ScreenPainter() {
    if (!display) return;
    XFreeGC(display, gc);
    XCloseDisplay(display);
}

int ScreenPainter::screenWidth() const { return DisplayWidth(display, DefaultScreen(display)); }

int ScreenPainter::screenHeight() const { return DisplayHeight(display, DefaultScreen(display)); }

void ScreenPainter::put(const cv::Mat& bgr, int x, int y) {
    const int screen = DefaultScreen(display);
    XImage* image = XCreateImage(display, DefaultVisual(display, screen),
                                 static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap, 0,
                                 nullptr, static_cast<unsigned>(bgr.cols),
                                 static_cast<unsigned>(bgr.rows), 32, 0);
    // The buffer is allocated after XCreateImage because only then is the padded row length,
    // bytes_per_line, known. It comes from calloc because XDestroyImage later releases it together
    // with the image.
    image->data = static_cast<char*>(
        std::calloc(static_cast<size_t>(image->bytes_per_line), static_cast<size_t>(bgr.rows)));
    for (int row = 0; row < bgr.rows; ++row)
        for (int col = 0; col < bgr.cols; ++col) {
            const cv::Vec3b p = bgr.at<cv::Vec3b>(row, col);
            // Channel 2 is red and goes to the top byte: blue 20, green 40, red 60 becomes
            // 0x3C2814.
            XPutPixel(image, col, row,
                      (static_cast<unsigned long>(p[2]) << 16) |
                          (static_cast<unsigned long>(p[1]) << 8) | p[0]);
        }
    XPutImage(display, DefaultRootWindow(display), gc, image, 0, 0, x, y,
              static_cast<unsigned>(bgr.cols), static_cast<unsigned>(bgr.rows));
    XSync(display, False);
    XDestroyImage(image);
}

void ScreenPainter::fill(int x, int y, int w, int h, cv::Scalar bgr) {
    const unsigned long pixel = (static_cast<unsigned long>(bgr[2]) << 16) |
                                (static_cast<unsigned long>(bgr[1]) << 8) |
                                static_cast<unsigned long>(bgr[0]);
    XSetForeground(display, gc, pixel);
    XFillRectangle(display, DefaultRootWindow(display), gc, x, y, static_cast<unsigned>(w),
                   static_cast<unsigned>(h));
    XSync(display, False);
}

cv::Mat ScreenPainter::read(int x, int y, int w, int h) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    cv::Mat out(h, w, CV_8UC3);
    // An empty Mat tells the caller that the read failed, instead of handing over uninitialised
    // pixels.
    if (!image) return cv::Mat();
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            const unsigned long p = XGetPixel(image, col, row);
            out.at<cv::Vec3b>(row, col) = cv::Vec3b(static_cast<uchar>(p & 0xff),
                                                    static_cast<uchar>((p >> 8) & 0xff),
                                                    static_cast<uchar>((p >> 16) & 0xff));
        }
    XDestroyImage(image);
    return out;
}

// The casts wrap modulo 256: at x = 300, y = 0 with seed 0, blue is 44 and red is 2100 - 2048 =
// 52. The seed shifts green three times as far as the other two channels, so images with different
// seeds can be told apart.
cv::Mat knownPattern(int width, int height, int seed) {
    cv::Mat out(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x + seed),
                                                static_cast<uchar>(y + 3 * seed),
                                                static_cast<uchar>(x * 7 + y * 13 + seed));
    return out;
}
