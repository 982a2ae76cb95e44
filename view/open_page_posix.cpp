// The POSIX side of opening a page: $BROWSER or xdg-open, spawned in a
// session of its own with no handle of ours, so that neither a CTRL+C at the
// terminal nor a pipe that reads our output waits on it.
#include "open_page.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include "utf8_path.h"

extern char** environ;

bool openPage(const std::string& path, std::string& error) {
    const char* browser = std::getenv("BROWSER");
    const std::string program = browser != nullptr && *browser != '\0' ? browser : "xdg-open";
    std::error_code unknown;
    std::string full = utf8FromPath(std::filesystem::absolute(pathFromUtf8(path), unknown));
    if (unknown) full = path;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Nothing blocked, and what we ignore or catch at its default again.
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    for (const int one : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD}) sigaddset(&signals, one);
    posix_spawnattr_setsigdefault(&attributes, &signals);

    std::vector<std::string> arguments{program, full};
    std::vector<char*> argv{&arguments[0][0], &arguments[1][0], nullptr};
    pid_t pid = 0;
    const int failure = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failure != 0) {
        error = "cannot start " + program + ": " + std::strerror(failure);
        return false;
    }
    return true;
}
