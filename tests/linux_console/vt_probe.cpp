// vt_probe: what the Linux console test asks the guest's virtual consoles,
// through the same ioctls a program uses. Built statically for the guest.
//   vt_probe mode TTY             the keyboard mode (KDGKBMODE): raw, xlate,
//                                 mediumraw, unicode or off
//   vt_probe setmode TTY MODE     sets it (KDSKBMODE), as kbd_mode does
//   vt_probe leds TTY             the keyboard's lock flags (KDGKBLED):
//                                 "num", "caps", "scroll", or "none"
//   vt_probe active               the number of the console shown (VT_GETSTATE)
//   vt_probe raw TTY MILLISECONDS the bytes the keyboard sends in K_RAW during
//                                 that time, in hex; the mode is put back
//   vt_probe as UID PROGRAM...    runs PROGRAM as user and group UID, with no
//                                 other groups
//   vt_probe run STATUS PROGRAM...  runs PROGRAM as a login shell does,
//                                 on standard input's terminal (taken as the
//                                 controlling one of a new session): in a
//                                 process group of its own in the foreground,
//                                 this process waiting beside it, also while
//                                 it is stopped. Writes "exit N" or
//                                 "signal N" to STATUS when it ends, and
//                                 stays, holding the session, until killed:
//                                 a session leader's end hangs the terminal
//                                 up, and the console then resets its
//                                 settings, which would hide a program that
//                                 does not put them back.
#include <fcntl.h>
#include <grp.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct ModeName {
    int mode;
    const char* name;
};

const ModeName kModeNames[] = {
    {K_RAW, "raw"}, {K_XLATE, "xlate"}, {K_MEDIUMRAW, "mediumraw"}, {K_UNICODE, "unicode"}, {K_OFF, "off"},
};

int fail(const char* what) {
    std::perror(what);
    return 1;
}

int open_tty(const char* path) {
    int fd = open(path, O_RDWR | O_NOCTTY);
    if (fd < 0) std::perror(path);
    return fd;
}

int print_mode(int fd) {
    int mode = -1;
    if (ioctl(fd, KDGKBMODE, &mode) != 0) return fail("KDGKBMODE");
    for (const ModeName& m : kModeNames) {
        if (m.mode == mode) {
            std::printf("%s\n", m.name);
            return 0;
        }
    }
    std::printf("unknown %d\n", mode);
    return 0;
}

int set_mode(int fd, const char* name) {
    for (const ModeName& m : kModeNames) {
        if (std::strcmp(m.name, name) != 0) continue;
        if (ioctl(fd, KDSKBMODE, m.mode) != 0) return fail("KDSKBMODE");
        return 0;
    }
    std::fprintf(stderr, "no keyboard mode %s\n", name);
    return 2;
}

int print_leds(int fd) {
    char flags = 0;
    if (ioctl(fd, KDGKBLED, &flags) != 0) return fail("KDGKBLED");
    bool any = false;
    if (flags & LED_NUM) any = std::printf("num ") > 0;
    if (flags & LED_CAP) any = std::printf("caps ") > 0;
    if (flags & LED_SCR) any = std::printf("scroll ") > 0;
    std::printf(any ? "\n" : "none\n");
    return 0;
}

int print_active(int fd) {
    vt_stat state{};
    if (ioctl(fd, VT_GETSTATE, &state) != 0) return fail("VT_GETSTATE");
    std::printf("%d\n", state.v_active);
    return 0;
}

long long now_milliseconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Reads what the keyboard sends in K_RAW for a while, with the terminal in
// non-canonical mode so that every byte comes at once; both put back after.
int print_raw_bytes(int fd, int milliseconds) {
    int mode = -1;
    termios saved;
    if (ioctl(fd, KDGKBMODE, &mode) != 0) return fail("KDGKBMODE");
    if (tcgetattr(fd, &saved) != 0) return fail("tcgetattr");
    termios raw = saved;
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    ioctl(fd, KDSKBMODE, K_RAW);
    long long until = now_milliseconds() + milliseconds;
    for (long long left; (left = until - now_milliseconds()) > 0;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        unsigned char bytes[64];
        ssize_t n = read(fd, bytes, sizeof bytes);
        for (ssize_t i = 0; i < n; ++i) std::printf("%02x ", bytes[i]);
    }
    std::printf("\n");
    ioctl(fd, KDSKBMODE, mode);
    tcsetattr(fd, TCSAFLUSH, &saved);
    return 0;
}

// The session leader stays in its own process group, so the program's
// group is not orphaned: a SIGTSTP stops it, as under a shell. The terminal
// is taken from the session of an earlier run, which is then killed
// without hanging it up.
int run_as_job(const char* statusPath, char** program) {
    if (setsid() < 0) return fail("setsid");
    if (ioctl(STDIN_FILENO, TIOCSCTTY, 1) != 0) return fail("TIOCSCTTY");
    pid_t child = fork();
    if (child < 0) return fail("fork");
    if (child == 0) {
        setpgid(0, 0);
        signal(SIGTTOU, SIG_IGN);
        tcsetpgrp(STDIN_FILENO, getpid());
        signal(SIGTTOU, SIG_DFL);
        execv(program[0], program);
        std::perror(program[0]);
        _exit(127);
    }
    setpgid(child, child);
    tcsetpgrp(STDIN_FILENO, child);
    int status = 0;
    while (waitpid(child, &status, WUNTRACED) == child && WIFSTOPPED(status)) {
    }
    FILE* out = std::fopen(statusPath, "w");
    if (out == nullptr) return fail(statusPath);
    if (WIFSIGNALED(status)) {
        std::fprintf(out, "signal %d\n", WTERMSIG(status));
    } else {
        std::fprintf(out, "exit %d\n", WEXITSTATUS(status));
    }
    std::fclose(out);
    for (;;) pause();
}

int run_as_user(const char* uid, char** program) {
    int id = std::atoi(uid);
    if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) return fail("setuid");
    execv(program[0], program);
    return fail(program[0]);
}

int usage() {
    std::fprintf(stderr,
                 "usage: vt_probe mode TTY | setmode TTY MODE | leds TTY | active | raw TTY MILLISECONDS | as UID "
                 "PROGRAM... | run STATUS PROGRAM...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const char* what = argv[1];
    if (std::strcmp(what, "active") == 0) {
        int fd = open_tty("/dev/tty0");
        return fd < 0 ? 1 : print_active(fd);
    }
    if (argc < 3) return usage();
    if (std::strcmp(what, "run") == 0) return argc < 4 ? usage() : run_as_job(argv[2], argv + 3);
    if (std::strcmp(what, "as") == 0) return argc < 4 ? usage() : run_as_user(argv[2], argv + 3);
    int fd = open_tty(argv[2]);
    if (fd < 0) return 1;
    if (std::strcmp(what, "mode") == 0) return print_mode(fd);
    if (std::strcmp(what, "leds") == 0) return print_leds(fd);
    if (std::strcmp(what, "setmode") == 0 && argc == 4) return set_mode(fd, argv[3]);
    if (std::strcmp(what, "raw") == 0 && argc == 4) return print_raw_bytes(fd, std::atoi(argv[3]));
    return usage();
}
