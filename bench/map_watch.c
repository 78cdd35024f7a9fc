/* Starts a program under X and says when its first top-level window is mapped.
 *
 *   map_watch PROGRAM [ARGUMENT...]
 *
 * Prints "start NS" (CLOCK_REALTIME just before the program is started), "pid PID", then
 * "mapped MS" (milliseconds from the start) once a window whose _NET_WM_PID is the program's
 * is mapped, or "mapped none" after 30 s. Then it waits for the program and exits with its
 * status; SIGTERM and SIGINT are passed on to it. */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

static pid_t child = -1;

static void pass_on(int sig) {
    if (child > 0) kill(child, sig);
}

static double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), NULL);
    xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
    free(r);
    return a;
}

static long window_pid(xcb_connection_t* c, xcb_window_t w, xcb_atom_t pid_atom) {
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, pid_atom, XCB_ATOM_CARDINAL, 0, 1), NULL);
    long pid = -1;
    if (r && xcb_get_property_value_length(r) == 4) pid = *(uint32_t*)xcb_get_property_value(r);
    free(r);
    return pid;
}

/* Waits for the mapping of a window of the child; milliseconds since started, or -1. */
static double wait_for_map(xcb_connection_t* c, xcb_atom_t pid_atom, double started) {
    const double deadline = started + 30000;
    struct pollfd pfd = {xcb_get_file_descriptor(c), POLLIN, 0};
    for (;;) {
        xcb_generic_event_t* ev;
        while ((ev = xcb_poll_for_event(c)) != NULL) {
            if ((ev->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                xcb_map_notify_event_t* map = (xcb_map_notify_event_t*)ev;
                const double at = now_ms();
                if (!map->override_redirect && window_pid(c, map->window, pid_atom) == child) {
                    free(ev);
                    return at - started;
                }
            }
            free(ev);
        }
        if (xcb_connection_has_error(c)) return -1;
        const double left = deadline - now_ms();
        if (left <= 0) return -1;
        if (poll(&pfd, 1, (int)left + 1) < 0 && errno != EINTR) return -1;
    }
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: map_watch PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    xcb_connection_t* c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "map_watch: cannot open the display\n");
        return 2;
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_void_cookie_t set = xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask);
    free(xcb_request_check(c, set));
    const xcb_atom_t pid_atom = atom(c, "_NET_WM_PID");

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = pass_on;
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGINT, &sa, NULL);

    struct timespec wall;
    clock_gettime(CLOCK_REALTIME, &wall);
    const double started = now_ms();
    child = fork();
    if (child == 0) {
        close(xcb_get_file_descriptor(c));
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    printf("start %lld\npid %ld\n", (long long)wall.tv_sec * 1000000000LL + wall.tv_nsec, (long)child);
    fflush(stdout);

    const double mapped = wait_for_map(c, pid_atom, started);
    if (mapped < 0)
        printf("mapped none\n");
    else
        printf("mapped %.1f\n", mapped);
    fflush(stdout);
    xcb_disconnect(c);

    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
