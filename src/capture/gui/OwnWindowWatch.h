#pragma once

#include <QObject>

class QEvent;

// Watches the program's menus and dialogs as they appear, move and go, and
// publishes where they are (nsOwnWindows), so that the capture does not take
// a picture with one of them over the rectangle for a new picture. The range
// selection window is left out: no run captures while it is shown. Installed
// on the application once by the main window. GUI thread.
class TOwnWindowWatch : public QObject {
public:
    explicit TOwnWindowWatch(QObject* parent);
    ~TOwnWindowWatch() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void publish() const;
};
