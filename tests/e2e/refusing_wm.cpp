// A window manager that says it knows full screen and never grants it: it maps windows and
// lets them move and resize as they ask, advertises the full-screen and keep-above states,
// and drops every request to change a window's state. Stands in for the window managers
// that refuse full screen to some windows.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>

namespace {

bool otherManager = false;

int OnStartError(Display*, XErrorEvent* error) {
    if (error->error_code == BadAccess) otherManager = true;
    return 0;
}

// Windows vanish between a request and our answer; that is never fatal here.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "refusing_wm: no display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    XSetErrorHandler(OnStartError);
    XSelectInput(display, root, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(display, False);
    if (otherManager) {
        std::fprintf(stderr, "refusing_wm: another window manager runs\n");
        return 1;
    }
    XSetErrorHandler(IgnoreErrors);

    const Window check = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
    const Atom checkAtom = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    XChangeProperty(display, root, checkAtom, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&check), 1);
    XChangeProperty(display, check, checkAtom, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&check), 1);
    const char name[] = "refusing-wm";
    XChangeProperty(display, check, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name), sizeof name - 1);
    Atom supported[] = {XInternAtom(display, "_NET_SUPPORTED", False),
                        XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False),
                        XInternAtom(display, "_NET_WM_STATE", False),
                        XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False),
                        XInternAtom(display, "_NET_WM_STATE_ABOVE", False)};
    XChangeProperty(display, root, supported[0], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(supported), sizeof supported / sizeof supported[0]);
    XFlush(display);

    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
            case MapRequest:
                XMapWindow(display, event.xmaprequest.window);
                XSetInputFocus(display, event.xmaprequest.window, RevertToPointerRoot, CurrentTime);
                break;
            case ConfigureRequest: {
                const XConfigureRequestEvent& asked = event.xconfigurerequest;
                XWindowChanges changes{};
                changes.x = asked.x;
                changes.y = asked.y;
                changes.width = asked.width;
                changes.height = asked.height;
                changes.border_width = asked.border_width;
                changes.sibling = asked.above;
                changes.stack_mode = asked.detail;
                XConfigureWindow(display, asked.window, static_cast<unsigned>(asked.value_mask), &changes);
                break;
            }
            default:
                // State requests (_NET_WM_STATE client messages) and everything else: refused.
                break;
        }
        XFlush(display);
    }
}
