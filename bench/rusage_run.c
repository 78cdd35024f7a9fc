/* Runs a program and says what it took.
 *
 *   rusage_run PROGRAM [ARGUMENT...]
 *
 * Prints "measured WALL_NS CPU_NS PEAK_KIB" on standard error once the program has ended: the
 * wall time from just before the start to its end, the user and system time of all its threads,
 * and its peak resident set. This process is small, so the peak is the program's own, not that
 * of the process it was started from. Exits with the program's status. */
#define _DEFAULT_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long ns_of(struct timeval tv) { return tv.tv_sec * 1000000000LL + tv.tv_usec * 1000LL; }

int main(int argc, char** argv) {
    if (argc < 2) {
        fputs("usage: rusage_run PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t child = fork();
    if (child < 0) {
        perror("fork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[1], argv + 1);
        perror(argv[1]);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) < 0) {
        perror("wait4");
        return 2;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    const long long wall = (end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec);
    fprintf(stderr, "measured %lld %lld %ld\n", wall, ns_of(usage.ru_utime) + ns_of(usage.ru_stime), usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
