#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A second Xvfb server of the test's own, for set-ups the shared test display
// cannot give: missing extensions, or a server that goes away mid-run.
class PrivateXServer {
public:
    // extraArgs are passed to Xvfb, e.g. {"-extension", "MIT-SHM"} to leave one out.
    PrivateXServer(const std::string& screen, const std::vector<std::string>& extraArgs);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool ok() const { return !name.empty(); }
    const std::string& displayName() const { return name; }
    // Ends the server at once (as a crashed or disconnected display would).
    void kill();

private:
    pid_t pid = -1;
    std::string name;
};

// Points DISPLAY at another server for its lifetime.
class DisplayOverride {
public:
    explicit DisplayOverride(const char* display);  // null unsets DISPLAY
    ~DisplayOverride();

private:
    std::string old;
    bool hadOld = false;
};
