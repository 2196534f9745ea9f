// listing_launch: runs one command for the benchmark and reports its wall time,
// its peak resident memory, its exit status and the CPU time it took in user
// and in system mode.
//
//   listing_launch INPUT SCREEN FOLDER COMMAND [ARGUMENT...]
//
// The command runs in FOLDER with INPUT as standard input and SCREEN as
// standard output; the launcher prints "SECONDS PEAK_KIB STATUS USER_S SYSTEM_S"
// on its own standard output. The peak that Linux reports for a child counts the memory
// of the process it was forked from too, so the fork is done here, from a
// process far smaller than the programs measured, and not from the driver.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: listing_launch INPUT SCREEN FOLDER COMMAND [ARGUMENT...]\n");
        return 2;
    }
    int input = open(argv[1], O_RDONLY | O_CLOEXEC);
    int screen = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (input < 0 || screen < 0) {
        std::perror("listing_launch");
        return 2;
    }
    timespec start {}, end {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child = fork();
    if (child == 0) {
        if (dup2(input, 0) < 0 || dup2(screen, 1) < 0 || chdir(argv[3]) != 0) _exit(126);
        execv(argv[4], argv + 4);
        _exit(127);
    }
    if (child < 0) {
        std::perror("listing_launch");
        return 2;
    }
    int status = 0;
    rusage usage {};
    if (wait4(child, &status, 0, &usage) != child) {
        std::perror("listing_launch");
        return 2;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    double seconds = static_cast<double>(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) * 1e-9;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    auto cpu_seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    std::printf("%.6f %ld %d %.6f %.6f\n", seconds, usage.ru_maxrss, code, cpu_seconds(usage.ru_utime),
                cpu_seconds(usage.ru_stime));
    return 0;
}
