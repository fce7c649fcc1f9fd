/*
 * Runs an Xvfb child process whose display number comes back through a pipe, and swaps the DISPLAY
 * variable for the length of a scope. The constructor blocks until the number has arrived, the
 * pipe closes, or ten seconds pass without a byte; on failure the name stays empty, which ok()
 * reports. After kill() the pid is -1, so the destructor's own call does nothing.
 */
#include "PrivateXServer.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

PrivateXServer::PrivateXServer(const std::string& screen,
                               const std::vector<std::string>& extraArgs) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::vector<std::string> args = {"Xvfb",    "-displayfd", std::to_string(fds[1]),
                                     "-screen", "0",          screen,
                                     "-nolisten", "tcp",      "-noreset"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
    const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copy of the write end. Otherwise read() would see no end of file
    // when Xvfb exits without writing a number, and the loop would wait out its timeout.
    close(fds[1]);
    if (rc != 0) {
        pid = -1;
        close(fds[0]);
        return;
    }
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    pollfd fd{fds[0], POLLIN, 0};
    while (poll(&fd, 1, 10000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (!number.empty()) name = ":" + number;
}

PrivateXServer::~PrivateXServer() { kill(); }

void PrivateXServer::kill() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    // Collects the ended child so that it does not remain as a zombie.
    waitpid(pid, nullptr, 0);
    pid = -1;
}

DisplayOverride::DisplayOverride(const char* display) {
    if (const char* current = std::getenv("DISPLAY")) {
        hadOld = true;
        old = current;
    }
    if (display)
        setenv("DISPLAY", display, 1);
    else
        unsetenv("DISPLAY");
}

DisplayOverride::~DisplayOverride() {
    if (hadOld)
        setenv("DISPLAY", old.c_str(), 1);
    else
        unsetenv("DISPLAY");
}
