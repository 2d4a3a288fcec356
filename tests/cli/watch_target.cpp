// A program whose module list changes while it runs, for the watch.
//
//   watch_target late DELAY_MS LIBRARY [LINGER_MS]
//       idles DELAY_MS (long enough to look started), then loads LIBRARY,
//       stays LINGER_MS (default 0) and exits 0
//   watch_target argv FILE DELAY_MS LIBRARY [ARGS...]
//       writes ARGS to FILE as they came, each followed by a NUL byte,
//       idles DELAY_MS, loads LIBRARY and exits 0
//   watch_target try DELAY_MS LIBRARY [LINGER_MS]
//       as late, but a load that fails is said ("not loaded") and the
//       program goes on, as one does whose plugin is optional
//   watch_target scan DELAY_MS FOLDER [LINGER_MS]
//       as try, for each regular file in FOLDER (a program that looks for
//       its plugins in a folder built into it lists its files only)
//   watch_target command LIBRARY
//       loads LIBRARY when a line "load" comes on standard input, starts a
//       child process that loads it (and waits for it) at "fork", exits 0
//       at "quit" or at the end of input
//   watch_target busy MS LIBRARY
//       loads LIBRARY, keeps the processor busy MS, exits 5: it is never idle
//   watch_target churn MS
//       maps and unmaps anonymous memory for MS, then exits 0
//   watch_target threads
//       starts short-lived threads all the time, each from the one before,
//       until killed
//   watch_target term-ignored
//       ignores the request to end, idles until killed
//   watch_target fork LIBRARY
//       starts a child process that loads LIBRARY and exits; waits for it, exits 0
//   watch_target spawn PROGRAM [ARGS...]
//       runs PROGRAM as its child, waits for it, exits with its code
//   watch_target read FILE...
//       opens and reads each FILE, says "read", exits 0
//   watch_target openat2 READ WRITE
//       opens READ for reading and WRITE (made) for writing with openat2,
//       says "read", exits 0 (3 when a call fails)
//   watch_target nodump DELAY_MS LIBRARY
//       idles DELAY_MS, makes itself non-dumpable (as security-minded
//       programs do), idles DELAY_MS, loads LIBRARY, idles DELAY_MS again
//       and exits 0
// It prints "ready" and its process id when it has started and "loaded" after each load.
#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <linux/openat2.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static int load(const char *path)
{
    if (!dlopen(path, RTLD_NOW | RTLD_GLOBAL)) {
        std::fprintf(stderr, "watch_target: %s\n", dlerror());
        return 3;
    }
    std::puts("loaded");
    std::fflush(stdout);
    return 0;
}

// Loads the library in a child process of its own and waits for it: the
// child's wait status, -1 when it could not be started or waited for.
static int loadInChild(const char *path)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(load(path));
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    return status;
}

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    std::printf("ready %d\n", int(getpid()));
    std::fflush(stdout);
    if (mode == "argv" && argc >= 5) {
        FILE *file = std::fopen(argv[2], "wb");
        if (!file)
            return 3;
        for (int i = 5; i < argc; ++i)
            std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, file);
        if (std::fclose(file) != 0)
            return 3;
        usleep(useconds_t(std::atoi(argv[3])) * 1000);
        return load(argv[4]);
    }
    if (mode == "late" && argc >= 4) {
        usleep(useconds_t(std::atoi(argv[2])) * 1000);
        if (int r = load(argv[3]))
            return r;
        if (argc >= 5)
            usleep(useconds_t(std::atoi(argv[4])) * 1000);
        return 0;
    }
    if (mode == "try" && argc >= 4) {
        usleep(useconds_t(std::atoi(argv[2])) * 1000);
        if (load(argv[3]) != 0) {
            std::puts("not loaded");
            std::fflush(stdout);
        }
        if (argc >= 5)
            usleep(useconds_t(std::atoi(argv[4])) * 1000);
        return 0;
    }
    if (mode == "scan" && argc >= 4) {
        usleep(useconds_t(std::atoi(argv[2])) * 1000);
        DIR *folder = opendir(argv[3]);
        if (!folder)
            return 3;
        while (const dirent *entry = readdir(folder)) {
            const std::string path = std::string(argv[3]) + "/" + entry->d_name;
            struct stat status;
            if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
                continue;
            if (load(path.c_str()) != 0) {
                std::puts("not loaded");
                std::fflush(stdout);
            }
        }
        closedir(folder);
        if (argc >= 5)
            usleep(useconds_t(std::atoi(argv[4])) * 1000);
        return 0;
    }
    if (mode == "command" && argc >= 3) {
        char line[256];
        while (std::fgets(line, sizeof line, stdin)) {
            if (std::strncmp(line, "load", 4) == 0) {
                if (int r = load(argv[2]))
                    return r;
            } else if (std::strncmp(line, "fork", 4) == 0) {
                if (loadInChild(argv[2]) < 0)
                    return 4;
            } else if (std::strncmp(line, "quit", 4) == 0) {
                break;
            }
        }
        return 0;
    }
    if (mode == "busy" && argc >= 4) {
        if (int r = load(argv[3]))
            return r;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(argv[2]));
        volatile unsigned long spin = 0;
        while (std::chrono::steady_clock::now() < end)
            ++spin;
        return 5;
    }
    if (mode == "churn" && argc >= 3) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(argv[2]));
        for (unsigned long r = 0; std::chrono::steady_clock::now() < end; ++r) {
            const std::size_t size = (64 + r % 64) * 4096;
            void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED)
                return 4;
            static_cast<char *>(p)[0] = 1;
            usleep(200);
            munmap(p, size);
        }
        return 0;
    }
    if (mode == "openat2" && argc >= 4) {
        open_how reading{};
        reading.flags = O_RDONLY | O_CLOEXEC;
        open_how writing{};
        writing.flags = O_WRONLY | O_CREAT | O_CLOEXEC;
        writing.mode = 0600;
        const long in = syscall(SYS_openat2, AT_FDCWD, argv[2], &reading, sizeof reading);
        const long out = syscall(SYS_openat2, AT_FDCWD, argv[3], &writing, sizeof writing);
        if (in < 0 || out < 0)
            return 3;
        close(int(in));
        close(int(out));
        std::puts("read");
        std::fflush(stdout);
        return 0;
    }
    if (mode == "nodump" && argc >= 4) {
        usleep(useconds_t(std::atoi(argv[2])) * 1000);
        if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
            return 4;
        usleep(useconds_t(std::atoi(argv[2])) * 1000);
        if (int r = load(argv[3]))
            return r;
        usleep(useconds_t(std::atoi(argv[2])) * 1000);
        return 0;
    }
    if (mode == "threads") {
        // Each thread starts the next and ends: the watch sees new threads
        // while the one that started them is already going.
        struct Chain
        {
            static void *next(void *)
            {
                pthread_t t;
                if (pthread_create(&t, nullptr, next, nullptr) == 0)
                    pthread_detach(t);
                return nullptr;
            }
        };
        for (int i = 0; i < 4; ++i)
            Chain::next(nullptr);
        for (;;)
            pause();
    }
    if (mode == "term-ignored") {
        signal(SIGTERM, SIG_IGN);
        for (;;)
            pause();
    }
    if (mode == "fork" && argc >= 3) {
        const int status = loadInChild(argv[2]);
        return status < 0 || !WIFEXITED(status) ? 4 : WEXITSTATUS(status);
    }
    if (mode == "spawn" && argc >= 3) {
        const pid_t child = fork();
        if (child == 0) {
            execv(argv[2], argv + 2);
            _exit(127);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child)
            return 4;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 4;
    }
    if (mode == "read" && argc >= 3) {
        for (int i = 2; i < argc; ++i) {
            const int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return 3;
            char buffer[256];
            while (read(fd, buffer, sizeof buffer) > 0) {
            }
            close(fd);
        }
        std::puts("read");
        std::fflush(stdout);
        return 0;
    }
    std::fprintf(stderr, "watch_target: unknown mode\n");
    return 2;
}
