#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

#include "recog/ExampleFiling.h"

class QStatusBar;
class QWidget;
class TClassForm;
class TImageView;
class TRunController;

// Teaching from the live picture: a right click on an object of the shown picture
// during a run (running or paused) opens a menu of the data set's classes, in class
// order, then "New class...", "Open the class folder" and "Undo last example".
// Choosing a class files the object as an example of it (the learning image as the
// export writes it, with its colours kept as the example's look), and the class
// learns it at once; the status bar says what
// happened. GUI thread only.
class TTeachMenu : public QObject {
    Q_OBJECT
public:
    TTeachMenu(QWidget* window, TRunController& controller, QStatusBar* statusBar);
    ~TTeachMenu() override;

    // A right click at `at` (pixels of the shown picture, which shows result
    // shownFrame at size shownSize), `global` on the screen.
    void popup(QPoint at, QPoint global, int shownFrame, QSize shownSize);

    // The last filing that "Undo last example" takes back, if any.
    const std::optional<MRVN::TFiledExample>& lastFiled() const { return last; }
    // A run has ended: its last filing can no longer be taken back from the menu.
    void forget() { last.reset(); }
    // The picture on which the object of the menu is outlined, and flashes once filed.
    void setView(TImageView* shownOn) { view = shownOn; }

private:
    void file(int classNo, const cv::Mat& image, const cv::Mat& colour);
    bool fileAs(int classNo, const cv::Mat& image, const cv::Mat& colour);
    void newClass(const cv::Mat& image, const cv::Mat& colour);
    void undo();
    void say(const QString& text);
    void show(QPoint at, QPoint global, int shownFrame, QSize shownSize);
    // Outlines the filed object a few times, then clears the outline.
    void flash(QRect rect);

    QWidget* window;
    TRunController& controller;
    QStatusBar* statusBar;
    TClassForm* classForm;
    TImageView* view = nullptr;
    QRect filedRect;  // the outline of the object being filed, for the flash
    std::optional<MRVN::TFiledExample> last;
};
