#pragma once

#include <QApplication>

// The application object of the program. An exception that escapes an event
// handler (a settings file that cannot be written, an image-library error) is
// shown in an error box instead of ending the program. GUI thread only.
class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
