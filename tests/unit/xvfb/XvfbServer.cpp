/*
 * Starts an Xvfb process, learns its display number through a pipe and publishes it in DISPLAY;
 * the destructor stops the process. After a failure m_pid is -1, so running() is false.
 */
#include "XvfbServer.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

XvfbServer::XvfbServer() {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return;
    // Xvfb picks a free display itself and writes its number once it accepts clients.
    const std::string fd = std::to_string(pipeEnds[1]);
    const char* argv[] = {"Xvfb",    "-displayfd", fd.c_str(),   "-nolisten", "tcp",
                          "-screen", "0",          "640x480x24", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child needs only the write end, which it inherits under the number given in argv.
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned =
        posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With this copy open, read() would never see the end of the pipe if Xvfb exited without
    // reporting.
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        static_cast<void>(std::fprintf(stderr, "cannot start Xvfb\n"));
        return;
    }
    m_pid = pid;
    std::string number;
    char c = 0;
    ssize_t got = 0;
    // Reads up to the newline, the end or an error, and retries after a signal: "99\n" becomes
    // ":99".
    while ((got = read(pipeEnds[0], &c, 1)) == 1 || (got < 0 && errno == EINTR)) {
        if (got == 1 && c == '\n')
            break;
        if (got == 1)
            number += c;
    }
    close(pipeEnds[0]);
    if (number.empty()) {
        static_cast<void>(std::fprintf(stderr, "Xvfb did not report a display\n"));
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        return;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
}

XvfbServer::~XvfbServer() {
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    // Waits for the exit, so that no zombie remains.
    waitpid(m_pid, nullptr, 0);
}
