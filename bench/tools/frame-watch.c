/* Runs one program that shows moving pictures and measures it from outside,
 * the same way whatever the program: bench/peers.sh runs every program
 * through it.
 *
 * It starts the program, finds its top-level window (_NET_WM_PID), watches
 * XDamage on it and its child windows, and counts paint bursts: damage
 * separated by a quiet gap counts as one frame shown, so a program that
 * draws a frame in several pieces counts once. The first picture is the
 * first burst after which rows through the window have saturated colours (a
 * waiting screen of black, grey and a line of text has few). From then on it
 * measures for --seconds: the frames shown, the program's and the X server's
 * CPU (utime + stime of /proc/PID/stat, all threads), and at the end the
 * program's private memory (Private_Dirty of /proc/PID/smaps_rollup: what it
 * wrote; clean pages are file pages, such as a mapped recording or a library
 * only this program maps, that the system drops and reads again at will). Then it ends the program and prints one line of
 * key=value pairs.
 *
 * Build: cc -O2 -o frame-watch frame-watch.c -lXdamage -lXfixes -lX11
 * Usage: frame-watch [--seconds S] [--size WxH] [--at X,Y] [--xpid PID]
 *                    [--gap MS] [--saturated PERCENT] [--timeout S] [--verbose]
 *                    -- PROGRAM [ARG...]
 * --verbose prints every damage event and picture check to stderr.
 * Exit: 0 measured, 1 no picture or the program ended, 2 usage or X errors.
 */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kMaxWindows = 256 };

typedef struct {
    Window window;
    Damage damage;
    int program; /* the program's window or one of its children */
} Watched;

static Display* dpy;
static Atom netWmPid;
static Watched watched[kMaxWindows];
static int watchedCount;
static volatile sig_atomic_t stopRequested;

static double NowMs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

/* Windows come and go while they are watched; a request on one that is gone
 * fails, which is no fault of the measurement. */
static int IgnoreXError(Display* display, XErrorEvent* error)
{
    (void)display;
    (void)error;
    return 0;
}

static void OnStopSignal(int sig)
{
    (void)sig;
    stopRequested = 1;
}

static Watched* Find(Window window)
{
    for (int i = 0; i < watchedCount; ++i) {
        if (watched[i].window == window) return &watched[i];
    }
    return NULL;
}

static void Watch(Window window, int program)
{
    Watched* known = Find(window);
    if (known) {
        known->program |= program;
        return;
    }
    if (watchedCount == kMaxWindows) return;
    /* SubstructureNotify brings the window's new children, so that they are
     * watched too. */
    XSelectInput(dpy, window, StructureNotifyMask | SubstructureNotifyMask);
    watched[watchedCount].window = window;
    watched[watchedCount].damage = XDamageCreate(dpy, window, XDamageReportRawRectangles);
    watched[watchedCount].program = program;
    ++watchedCount;
}

static void WatchTree(Window window)
{
    Watch(window, 1);
    Window root, parent, *children = NULL;
    unsigned int count = 0;
    if (!XQueryTree(dpy, window, &root, &parent, &children, &count)) return;
    for (unsigned int i = 0; i < count; ++i) WatchTree(children[i]);
    if (children) XFree(children);
}

static int IsProgramWindow(Window window)
{
    const Watched* known = Find(window);
    return known && known->program;
}

static long WindowPid(Window window)
{
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = NULL;
    long pid = -1;
    if (XGetWindowProperty(dpy, window, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                           &after, &data) == Success &&
        data && items == 1 && format == 32) {
        pid = (long)*(unsigned long*)data;
    }
    if (data) XFree(data);
    return pid;
}

/* A window of the program's that shows something: not its toolkit's hidden
 * or one-pixel helpers. */
static int IsShownWindowOf(Window window, pid_t pid)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(dpy, window, &attributes) && attributes.map_state == IsViewable &&
           attributes.class == InputOutput && attributes.width > 32 && attributes.height > 32 &&
           WindowPid(window) == pid;
}

/* The program's window among the windows under root (its own top-level, or
 * inside a window manager's frame). */
static Window FindProgramWindow(Window window, pid_t pid, int depth)
{
    if (depth > 0 && IsShownWindowOf(window, pid)) return window;
    if (depth == 3) return None;
    Window root, parent, *children = NULL, found = None;
    unsigned int count = 0;
    if (!XQueryTree(dpy, window, &root, &parent, &children, &count)) return None;
    for (unsigned int i = 0; i < count && found == None; ++i) {
        found = FindProgramWindow(children[i], pid, depth + 1);
    }
    if (children) XFree(children);
    return found;
}

/* Server timestamps are milliseconds of the server's own clock; one property
 * change pairs one of them with this process's clock. */
static double CalibrateServerTime(Window probe, Time* serverAt)
{
    XSelectInput(dpy, probe, PropertyChangeMask);
    XChangeProperty(dpy, probe, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    (const unsigned char*)"frame-watch", 11);
    const double before = NowMs();
    XEvent event;
    do {
        XWindowEvent(dpy, probe, PropertyChangeMask, &event);
    } while (event.type != PropertyNotify);
    *serverAt = event.xproperty.time;
    return (before + NowMs()) / 2;
}

static double ToLocalMs(Time serverTime, Time serverAt, double localAt)
{
    return localAt + (int32_t)((uint32_t)serverTime - (uint32_t)serverAt);
}

/* Percent of the pixels of three rows (at 30, 50 and 70 % of the height)
 * whose channels differ by 64 or more: high for a picture in colour, low for
 * black, grey and a line of text. */
static int SaturatedPercent(Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(dpy, window, &attributes) || attributes.map_state != IsViewable) {
        return 0;
    }
    const Visual* visual = attributes.visual;
    long saturated = 0, total = 0;
    for (int fifth = 3; fifth <= 7; fifth += 2) {
        XImage* row = XGetImage(dpy, window, 0, attributes.height * fifth / 10, attributes.width, 1,
                                AllPlanes, ZPixmap);
        if (!row) continue;
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(row, x, 0);
            const int r = (int)((pixel & visual->red_mask) >> __builtin_ctzl(visual->red_mask));
            const int g = (int)((pixel & visual->green_mask) >> __builtin_ctzl(visual->green_mask));
            const int b = (int)((pixel & visual->blue_mask) >> __builtin_ctzl(visual->blue_mask));
            const int high = r > g ? (r > b ? r : b) : (g > b ? g : b);
            const int low = r < g ? (r < b ? r : b) : (g < b ? g : b);
            if (high - low >= 64) ++saturated;
            ++total;
        }
        XDestroyImage(row);
    }
    return total ? (int)(saturated * 100 / total) : 0;
}

/* utime + stime in seconds, or -1 when the process cannot be read. */
static double CpuSeconds(long pid)
{
    if (pid <= 0) return -1;
    char path[64], text[1024];
    snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    FILE* file = fopen(path, "r");
    if (!file) return -1;
    const size_t length = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    text[length] = '\0';
    /* The command name may hold spaces; the fields after it start at ") ". */
    const char* fields = strrchr(text, ')');
    unsigned long utime, stime;
    if (!fields || sscanf(fields + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime,
                          &stime) != 2) {
        return -1;
    }
    return (double)(utime + stime) / sysconf(_SC_CLK_TCK);
}

static long PrivateKib(pid_t pid)
{
    char path[64], line[256];
    snprintf(path, sizeof path, "/proc/%d/smaps_rollup", pid);
    FILE* file = fopen(path, "r");
    if (!file) return -1;
    long total = 0, kib;
    while (fgets(line, sizeof line, file)) {
        if (sscanf(line, "Private_Dirty: %ld", &kib) == 1) {
            total += kib;
        }
    }
    fclose(file);
    return total;
}

static void Adopt(Window window, int width, int height, int atX, int atY)
{
    WatchTree(window);
    if (width > 0) XResizeWindow(dpy, window, width, height);
    if (atX >= 0) XMoveWindow(dpy, window, atX, atY);
    XFlush(dpy);
}

static void EndProgram(pid_t pid)
{
    /* Its own process group: whatever it started ends with it. */
    kill(-pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, NULL, WNOHANG) == pid) return;
        usleep(10000);
    }
    kill(-pid, SIGKILL);
    waitpid(pid, NULL, 0);
}

static int Usage(void)
{
    fprintf(stderr,
            "usage: frame-watch [--seconds S] [--size WxH] [--at X,Y] [--xpid PID] "
            "[--gap MS] [--saturated PERCENT] [--timeout S] [--verbose] -- PROGRAM [ARG...]\n");
    return 2;
}

int main(int argc, char** argv)
{
    double seconds = 20, gapMs = 4, timeoutS = 30;
    int width = 0, height = 0, atX = -1, atY = -1, saturatedNeeded = 20;
    long xPid = 0;
    int verbose = 0, first = 1;
    for (; first < argc && strcmp(argv[first], "--") != 0; ++first) {
        if (!strcmp(argv[first], "--verbose")) {
            verbose = 1;
            continue;
        }
        const char* value = first + 1 < argc ? argv[first + 1] : NULL;
        if (!value) return Usage();
        const char* option = argv[first];
        if (!strcmp(option, "--seconds")) {
            seconds = atof(value);
        } else if (!strcmp(option, "--gap")) {
            gapMs = atof(value);
        } else if (!strcmp(option, "--timeout")) {
            timeoutS = atof(value);
        } else if (!strcmp(option, "--xpid")) {
            xPid = atol(value);
        } else if (!strcmp(option, "--saturated")) {
            saturatedNeeded = atoi(value);
        } else if (!strcmp(option, "--size")) {
            if (sscanf(value, "%dx%d", &width, &height) != 2) return Usage();
        } else if (!strcmp(option, "--at")) {
            if (sscanf(value, "%d,%d", &atX, &atY) != 2) return Usage();
        } else {
            return Usage();
        }
        ++first;
    }
    if (first + 1 >= argc) return Usage();
    char** program = argv + first + 1;

    dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fprintf(stderr, "frame-watch: cannot open display\n");
        return 2;
    }
    int damageEvent, damageError;
    if (!XDamageQueryExtension(dpy, &damageEvent, &damageError)) {
        fprintf(stderr, "frame-watch: the X server has no DAMAGE extension\n");
        return 2;
    }
    XSetErrorHandler(IgnoreXError);
    fcntl(ConnectionNumber(dpy), F_SETFD, FD_CLOEXEC);
    netWmPid = XInternAtom(dpy, "_NET_WM_PID", False);
    const Window root = DefaultRootWindow(dpy);
    const Window probe = XCreateSimpleWindow(dpy, root, 0, 0, 1, 1, 0, 0, 0);
    Time serverAt;
    const double localAt = CalibrateServerTime(probe, &serverAt);
    /* Every new top-level is watched from its creation, before it can paint;
     * the program's own is picked once it is mapped. */
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XSync(dpy, False);

    struct sigaction action = {0};
    action.sa_handler = OnStopSignal;
    sigaction(SIGTERM, &action, NULL);
    sigaction(SIGINT, &action, NULL);
    sigaction(SIGHUP, &action, NULL);
    /* A reader of its output that goes away must not end it before it has
     * ended its program. */
    signal(SIGPIPE, SIG_IGN);

    const double execMs = NowMs();
    const pid_t pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        setpgid(0, 0);
        /* A watcher killed outright takes its program with it. */
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execvp(program[0], program);
        fprintf(stderr, "frame-watch: cannot run %s: %s\n", program[0], strerror(errno));
        _exit(127);
    }
    setpgid(pid, pid);

    Window window = None;
    double burstLast = -1;
    int burstChecked = 1;
    double startupMs = -1, spanStart = -1, spanEnd = -1;
    double cpuProgram0 = 0, cpuX0 = 0;
    long frames = 0;
    const char* failure = NULL;

    while (!failure) {
        if (stopRequested) failure = "stopped";
        if (waitpid(pid, NULL, WNOHANG) == pid) {
            failure = "the program ended";
            break;
        }
        const double now = NowMs();
        if (spanStart >= 0 && now >= spanEnd) break;
        if (spanStart < 0 && now - execMs > timeoutS * 1e3) failure = "no picture in time";
        if (failure) break;

        /* Its map is normally seen as an event; this finds a window mapped
         * some other way. */
        if (window == None) {
            window = FindProgramWindow(root, pid, 0);
            if (window != None) Adopt(window, width, height, atX, atY);
        }
        /* The window shows a burst's result once the burst has gone quiet. */
        if (window != None && spanStart < 0 && !burstChecked && now - burstLast >= gapMs) {
            burstChecked = 1;
            const int percent = SaturatedPercent(window);
            if (verbose)
                fprintf(stderr, "picture check at %.0f ms: %d %% saturated\n", now - execMs,
                        percent);
            if (percent >= saturatedNeeded) {
                startupMs = burstLast - execMs;
                spanStart = NowMs();
                spanEnd = spanStart + seconds * 1e3;
                cpuProgram0 = CpuSeconds(pid);
                cpuX0 = CpuSeconds(xPid);
            }
        }

        struct pollfd fd = {ConnectionNumber(dpy), POLLIN, 0};
        if (!XPending(dpy)) poll(&fd, 1, window == None || burstChecked ? 20 : (int)gapMs + 1);
        while (XPending(dpy)) {
            XEvent event;
            XNextEvent(dpy, &event);
            if (event.type == CreateNotify) {
                Watch(event.xcreatewindow.window, IsProgramWindow(event.xcreatewindow.parent));
            } else if (event.type == MapNotify) {
                /* Picked as it is mapped, before the damage of its first
                 * paint is read. */
                if (window == None && IsShownWindowOf(event.xmap.window, pid)) {
                    window = event.xmap.window;
                    Adopt(window, width, height, atX, atY);
                }
            } else if (event.type == damageEvent + XDamageNotify) {
                const XDamageNotifyEvent* damage = (const XDamageNotifyEvent*)&event;
                if (verbose) {
                    fprintf(stderr, "damage 0x%lx at %lu ms: %dx%d+%d+%d%s\n", damage->drawable,
                            damage->timestamp, damage->area.width, damage->area.height,
                            damage->area.x, damage->area.y,
                            IsProgramWindow(damage->drawable) ? "" : " (not the program's)");
                }
                if (window == None || !IsProgramWindow(damage->drawable)) continue;
                const double at = ToLocalMs(damage->timestamp, serverAt, localAt);
                if (burstLast < 0 || at - burstLast > gapMs) {
                    /* A frame counts in the span where its burst begins. */
                    if (spanStart >= 0 && at >= spanStart && at < spanEnd) ++frames;
                }
                burstLast = at;
                burstChecked = 0;
            }
        }
    }

    const double spanS = (NowMs() - spanStart) / 1e3;
    const double cpuProgram = CpuSeconds(pid) - cpuProgram0;
    const double cpuX = xPid > 0 ? CpuSeconds(xPid) - cpuX0 : -1;
    const long privateKib = PrivateKib(pid);
    int geometryX = 0, geometryY = 0;
    unsigned int geometryW = 0, geometryH = 0;
    if (window != None) {
        XWindowAttributes attributes;
        Window child;
        if (XGetWindowAttributes(dpy, window, &attributes)) {
            geometryW = attributes.width;
            geometryH = attributes.height;
            XTranslateCoordinates(dpy, window, root, 0, 0, &geometryX, &geometryY, &child);
        }
    }
    if (!failure || strcmp(failure, "the program ended") != 0) EndProgram(pid);
    if (failure) {
        fprintf(stderr, "frame-watch: %s: %s (window %s)\n", program[0], failure,
                window == None ? "not found" : "found");
        return 1;
    }
    printf("startup_ms=%.0f frames=%ld span_s=%.3f cpu_program_s=%.2f cpu_x_s=%.2f "
           "private_kib=%ld window=%ux%u+%d+%d\n",
           startupMs, frames, spanS, cpuProgram, cpuX, privateKib, geometryW, geometryH, geometryX,
           geometryY);
    return 0;
}
