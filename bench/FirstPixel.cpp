// first_pixel X Y RRGGBB COMMAND [ARGUMENT...]: starts the command and prints the
// milliseconds from its start until the screen's pixel at X,Y has the colour, that is until
// the program's first frame is on the screen; then ends the command. Exits 1 when the pixel
// never changes within 60 s. The display is the one in DISPLAY (Xvfb draws every window into
// the root window's pixels, so reading the root reads what a user would see).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

unsigned long PixelAt(Display* display, int x, int y) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return ~0UL;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

void End(pid_t child) {
    kill(-child, SIGTERM);
    for (int i = 0; i < 50 && waitpid(child, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(-child, SIGKILL);
    waitpid(child, nullptr, 0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: first_pixel X Y RRGGBB COMMAND [ARGUMENT...]\n");
        return 2;
    }
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
    const unsigned long colour = std::strtoul(argv[3], nullptr, 16);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "first_pixel: cannot open the display\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0); // the command and the processes it starts end together
        execvp(argv[4], argv + 4);
        _exit(127);
    }
    setpgid(child, child); // whichever of the two runs first
    const auto limit = start + std::chrono::seconds(60);
    while (PixelAt(display, x, y) != colour) {
        if (std::chrono::steady_clock::now() > limit || waitpid(child, nullptr, WNOHANG) != 0) {
            std::fprintf(stderr, "first_pixel: the pixel never showed the colour\n");
            End(child);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto shown = std::chrono::steady_clock::now();
    std::printf("%lld\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(shown - start).count()));
    End(child);
    XCloseDisplay(display);
    return 0;
}
