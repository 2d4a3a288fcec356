// A busy program for the watch benchmark: loads every "*.so" in a folder (so
// that each full read of its module list is long), then works for a fixed
// amount of work, mapping and unmapping memory all the time (so that its
// address space changes at every check of the watch, the costliest case),
// and writes the time the work took and its processor time, in seconds, to
// standard output. With OPEN_EVERY it also opens, reads and closes one of
// those libraries every OPEN_EVERY rounds, as a program reading its data
// files does.
//   bench_busy FOLDER ROUNDS [OPEN_EVERY]
#include "harness.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4)
        return 2;
    const long openEvery = argc == 4 ? std::atol(argv[3]) : 0;
    std::vector<std::string> paths;
    bench::sharedObjectsIn(argv[1], paths);
    for (const std::string &p : paths)
        if (!::dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL))
            return 3;

    const long rounds = std::atol(argv[2]);
    const auto start = std::chrono::steady_clock::now();
    unsigned long long sum = 0;
    for (long r = 0; r < rounds; ++r) {
        const std::size_t size = 256 * 1024 + std::size_t(r % 7) * 4096;
        void *p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return 4;
        auto *bytes = static_cast<unsigned char *>(p);
        for (std::size_t i = 0; i < size; i += 64)
            bytes[i] = static_cast<unsigned char>(i + r);
        for (std::size_t i = 0; i < size; i += 64)
            sum = sum * 1099511628211ull + bytes[i];
        ::munmap(p, size);
        if (openEvery > 0 && r % openEvery == 0) {
            const int fd = ::open(paths[std::size_t(r / openEvery) % paths.size()].c_str(),
                                  O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return 5;
            char head[64];
            if (::read(fd, head, sizeof head) > 0)
                sum += static_cast<unsigned char>(head[0]);
            ::close(fd);
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    const double cpu = double(self.ru_utime.tv_sec + self.ru_stime.tv_sec)
        + double(self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e6;
    std::printf("%.6f %.6f %llu\n", seconds, cpu, sum & 1);
    return 0;
}
