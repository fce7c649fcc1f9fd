#pragma once

#include <string>

// What the learned-data build shows while it reads the example images of a class.
// The GUI implements it with the progress window and the main window (which it
// disables for the whole build); window-less callers pass no progress at all.
// Called on the GUI thread only. After BeginBuild, EndBuild is always called once,
// also when the build fails or an exception leaves it.
class TLearnProgress {
public:
    virtual ~TLearnProgress() = default;

    // The build of one class starts: disable the main window.
    virtual void BeginBuild() = 0;
    // The example images are listed: set the three texts and show the window. The
    // builder pumps the window messages right after.
    virtual void ShowClass(const std::string& message1, const std::string& message2,
                           const std::string& waitMessage) = 0;
    // Image k of n is being read: the counter text "k/n". Messages are pumped after.
    virtual void SetCount(const std::string& counter) = 0;
    // The build is over: enable the main window and close the progress window.
    virtual void EndBuild() = 0;
};
