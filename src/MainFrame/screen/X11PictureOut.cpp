// The video panel's picture put straight into the window through the X
// server's shared-memory images, as video players do: drawn into a shared
// segment, it is copied into the window by the server once, instead of being
// uploaded, drawn into the toolkit's back buffer and copied again. Puts go on
// the toolkit's own connection, so they keep their order with its paints.
// Two segments take turns; the server says when it has read one.
#include "PictureOut.h"

#include <array>
#include <chrono>
#include <utility>

#include <wx/dcgraph.h>
#include <wx/graphics.h>
#include <wx/window.h>

#include <cairo.h>
#include <gtk/gtk.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <gdk/gdkx.h>

namespace {

// One shared image and whether the server may still read it.
struct Segment {
    XShmSegmentInfo info{};
    XImage* image = nullptr;
    bool attached = false;
    bool busy = false;
    std::chrono::steady_clock::time_point putAt;
};

// A put the server has not said it read by then never will be (its
// window went meanwhile): the segment is taken back after a round trip.
constexpr std::chrono::milliseconds kLostCompletion{500};

class X11PictureOut final : public PictureOut {
public:
    X11PictureOut(wxWindow& panel, std::function<void()> again)
        : panel(panel), again(std::move(again))
    {
        gdk_window_add_filter(nullptr, &X11PictureOut::Filter, this);
    }

    ~X11PictureOut() override
    {
        gdk_window_remove_filter(nullptr, &X11PictureOut::Filter, this);
        ReleaseSegments();
        if (display != nullptr && gc != nullptr) XFreeGC(display, gc);
        if (fontOptions != nullptr) cairo_font_options_destroy(fontOptions);
    }

    Shown Show(const Painter& paint) override
    {
        if (unusable) return Shown::Toolkit;
        auto* widget = static_cast<GtkWidget*>(panel.GetHandle());
        if (widget == nullptr || !gtk_widget_get_mapped(widget)) return Shown::Toolkit;
        GtkWidget* top = gtk_widget_get_toplevel(widget);
        GdkWindow* window = gtk_widget_get_window(top);
        if (window == nullptr || !Prepare(window)) return Shown::Toolkit;

        const int scale = gdk_window_get_scale_factor(window);
        const wxSize area = panel.GetSize();
        const wxSize pixels(area.x * scale, area.y * scale);
        if (pixels.x < 1 || pixels.y < 1) return Shown::Toolkit;
        int x = 0;
        int y = 0;
        if (!gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y)) return Shown::Toolkit;
        if (pixels != size) {
            ReleaseSegments();
            size = pixels;
        }

        Segment* free = nullptr;
        for (Segment& segment : segments) {
            if (!segment.busy) {
                free = &segment;
                break;
            }
        }
        if (free == nullptr) {
            const auto now = std::chrono::steady_clock::now();
            Segment& oldest = segments[0].putAt < segments[1].putAt ? segments[0] : segments[1];
            if (now - oldest.putAt < kLostCompletion) {
                owed = true;
                return Shown::Later;
            }
            XSync(display, False);
            oldest.busy = false;
            free = &oldest;
        }
        if (!free->attached && !Attach(*free)) return Shown::Toolkit;

        Draw(*free->image, scale, area, paint);
        XShmPutImage(display, xid, gc, free->image, 0, 0, x * scale, y * scale, size.x, size.y,
                     True);
        free->busy = true;
        free->putAt = std::chrono::steady_clock::now();
        XFlush(display);
        return Shown::Now;
    }

private:
    // The display, window, drawing state and event number, once: false when
    // this window's server cannot take shared images of our pixel layout.
    bool Prepare(GdkWindow* window)
    {
        if (!GDK_IS_X11_WINDOW(window)) return Refuse();
        const Window id = gdk_x11_window_get_xid(window);
        if (display != nullptr && id == xid) return true;
        GdkDisplay* gdkDisplay = gdk_window_get_display(window);
        Display* x = gdk_x11_display_get_xdisplay(gdkDisplay);
        if (display == nullptr) {
            if (!XShmQueryExtension(x)) return Refuse();
            // 32-bit pixels of 8-bit red, green and blue at cairo's places.
            GdkVisual* gdkVisual = gdk_window_get_visual(window);
            Visual* visual = gdk_x11_visual_get_xvisual(gdkVisual);
            if (gdk_visual_get_depth(gdkVisual) != 24 || visual->red_mask != 0xff0000 ||
                visual->green_mask != 0xff00 || visual->blue_mask != 0xff)
                return Refuse();
            display = x;
            this->gdkDisplay = gdkDisplay;
            this->visual = visual;
            completion = XShmGetEventBase(display) + ShmCompletion;
        }
        ReleaseSegments();
        if (gc != nullptr) XFreeGC(display, gc);
        xid = id;
        // Text as the toolkit draws it on this window: the server's font
        // settings (hinting, antialiasing) come with its surfaces.
        if (fontOptions != nullptr) cairo_font_options_destroy(fontOptions);
        cairo_surface_t* similar =
            gdk_window_create_similar_surface(window, CAIRO_CONTENT_COLOR, 1, 1);
        fontOptions = cairo_font_options_create();
        cairo_surface_get_font_options(similar, fontOptions);
        cairo_surface_destroy(similar);
        gc = XCreateGC(display, xid, 0, nullptr);
        return gc != nullptr || Refuse();
    }

    bool Refuse()
    {
        unusable = true;
        return false;
    }

    // A shared image of the current size, attached to the server; a server
    // that cannot attach it (another machine's) leaves the toolkit to paint.
    bool Attach(Segment& segment)
    {
        segment.image =
            XShmCreateImage(display, visual, 24, ZPixmap, nullptr, &segment.info,
                            static_cast<unsigned>(size.x), static_cast<unsigned>(size.y));
        if (segment.image == nullptr) return Refuse();
        if (segment.image->bits_per_pixel != 32 || segment.image->byte_order != LSBFirst ||
            segment.image->bytes_per_line !=
                cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, size.x)) {
            FreeImage(segment);
            return Refuse();
        }
        const std::size_t bytes = static_cast<std::size_t>(segment.image->bytes_per_line) *
                                  static_cast<std::size_t>(size.y);
        segment.info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (segment.info.shmid < 0) {
            FreeImage(segment);
            return false;
        }
        void* memory = shmat(segment.info.shmid, nullptr, 0);
        if (memory == reinterpret_cast<void*>(-1)) {
            shmctl(segment.info.shmid, IPC_RMID, nullptr);
            FreeImage(segment);
            return false;
        }
        segment.info.shmaddr = static_cast<char*>(memory);
        segment.image->data = segment.info.shmaddr;
        segment.info.readOnly = False;
        gdk_x11_display_error_trap_push(gdkDisplay);
        XShmAttach(display, &segment.info);
        const int error = gdk_x11_display_error_trap_pop(gdkDisplay);
        // Gone once both sides let go of it, whatever happens to the program.
        shmctl(segment.info.shmid, IPC_RMID, nullptr);
        if (error != 0) {
            shmdt(segment.info.shmaddr);
            FreeImage(segment);
            return Refuse();
        }
        segment.attached = true;
        return true;
    }

    void FreeImage(Segment& segment)
    {
        if (segment.image != nullptr) {
            segment.image->data = nullptr;
            XDestroyImage(segment.image);
        }
        segment = Segment();
    }

    // The segments go once the server has read them all.
    void ReleaseSegments()
    {
        bool any = false;
        for (Segment& segment : segments) {
            if (!segment.attached) continue;
            XShmDetach(display, &segment.info);
            any = true;
        }
        if (!any) return;
        XSync(display, False);
        for (Segment& segment : segments) {
            if (!segment.attached) continue;
            shmdt(segment.info.shmaddr);
            FreeImage(segment);
        }
        owed = false;
    }

    // The panel drawn into the image through the toolkit's own graphics
    // context, scaled as the toolkit scales its own paints.
    void Draw(XImage& image, int scale, wxSize area, const Painter& paint)
    {
        cairo_surface_t* surface = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(image.data), CAIRO_FORMAT_RGB24, size.x, size.y,
            image.bytes_per_line);
        // Scaled as the toolkit scales its window surfaces, so that text is
        // laid out and hinted as in its own paints.
        cairo_surface_set_device_scale(surface, scale, scale);
        cairo_t* context = cairo_create(surface);
        if (fontOptions != nullptr) cairo_set_font_options(context, fontOptions);
        {
            wxGraphicsContext* graphics =
                wxGraphicsRenderer::GetCairoRenderer()->CreateContextFromNativeContext(context);
            // Lines of one pixel on pixel centres, as the toolkit draws them
            // at scale 1 (at 2 a line of one unit covers two whole pixels).
            graphics->EnableOffset(scale <= 1);
            wxGCDC dc(graphics);
            // The bitmap's own surface, as the toolkit's paint draws it: a
            // graphics context would convert it to another surface first.
            paint(dc, area, scale, [context](const wxBitmap& picture) {
                cairo_save(context);
                picture.Draw(context, 0, 0, false);
                cairo_restore(context);
            });
        }
        cairo_destroy(context);
        cairo_surface_flush(surface);
        cairo_surface_destroy(surface);
    }

    static GdkFilterReturn Filter(GdkXEvent* native, GdkEvent* /*event*/, gpointer data)
    {
        auto* self = static_cast<X11PictureOut*>(data);
        const auto* event = static_cast<const XEvent*>(native);
        if (self->display == nullptr || event->type != self->completion) return GDK_FILTER_CONTINUE;
        const auto* done = reinterpret_cast<const XShmCompletionEvent*>(event);
        for (Segment& segment : self->segments) {
            if (segment.attached && segment.info.shmseg == done->shmseg) segment.busy = false;
        }
        if (self->owed) {
            self->owed = false;
            self->panel.CallAfter(self->again);
        }
        return GDK_FILTER_REMOVE;
    }

    wxWindow& panel;
    std::function<void()> again;
    bool unusable = false;
    GdkDisplay* gdkDisplay = nullptr;
    Display* display = nullptr;
    Visual* visual = nullptr;
    Window xid = 0;
    GC gc = nullptr;
    int completion = -1;
    cairo_font_options_t* fontOptions = nullptr;
    wxSize size{0, 0};
    std::array<Segment, 2> segments;
    bool owed = false;  // a picture was held back while both were busy
};

}  // namespace

std::unique_ptr<PictureOut> MakePictureOut(wxWindow& panel, std::function<void()> again)
{
    return std::make_unique<X11PictureOut>(panel, std::move(again));
}
