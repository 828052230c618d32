// guest-x11-tool: the little that a window manager and a screen grabber would do, for the guest test,
// which runs the program under a bare Xvfb.
//   guest-x11-tool intern                  creates the atoms WM_PROTOCOLS and WM_DELETE_WINDOW
//   guest-x11-tool close WINDOW            asks the window to close, as a title bar's close button does
//   guest-x11-tool shot WINDOW FILE.png    saves the window's pixels
//   guest-x11-tool same SHOT.png X Y REFERENCE.png
//                                          whether SHOT holds REFERENCE's pixels with its top left at X, Y
//   guest-x11-tool crop SHOT.png X Y WIDTH HEIGHT OUT.png
//                                          writes that part of SHOT (how a reference is made from a shot)
// WINDOW is an X window id, decimal or 0x-hex (as xdotool prints it). Exit code 0 on success (for
// "same": the pixels are the same). "same" and "crop" need no display.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

int fail (const char* what)
{
    std::fprintf (stderr, "guest-x11-tool: %s\n", what);
    return 1;
}

bool parseWindow (const char* text, Window& window)
{
    char* end = nullptr;
    const auto value = std::strtoul (text, &end, 0);

    if (end == text || *end != '\0' || value == 0)
        return false;

    window = (Window) value;
    return true;
}

// JUCE asks the window manager for a close message only when WM_DELETE_WINDOW already exists on the
// server (it looks the atom up without creating it). With no window manager nobody has made it, so the
// test makes both atoms before the program starts; Xvfb's -noreset keeps them after this client ends.
int intern (Display* display)
{
    const auto protocols = XInternAtom (display, "WM_PROTOCOLS", False);
    const auto deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);
    XSync (display, False);
    return protocols != None && deleteWindow != None ? 0 : fail ("the atoms could not be made");
}

int close (Display* display, Window window)
{
    const auto protocols = XInternAtom (display, "WM_PROTOCOLS", True);
    const auto deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", True);

    if (protocols == None || deleteWindow == None)
        return fail ("WM_PROTOCOLS or WM_DELETE_WINDOW does not exist (run \"intern\" before the program)");

    Atom* atoms = nullptr;
    int count = 0;
    bool takesDelete = false;

    if (XGetWMProtocols (display, window, &atoms, &count) != 0)
    {
        for (int i = 0; i < count; ++i)
            takesDelete = takesDelete || atoms[i] == deleteWindow;

        XFree (atoms);
    }

    if (! takesDelete)
        return fail ("the window does not take WM_DELETE_WINDOW");

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) deleteWindow;
    event.xclient.data.l[1] = CurrentTime;

    if (XSendEvent (display, window, False, NoEventMask, &event) == 0)
        return fail ("the close message could not be sent");

    XSync (display, False);
    return 0;
}

int shot (Display* display, Window window, const char* fileName)
{
    XWindowAttributes attributes {};

    if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return fail ("the window is not on the screen");

    // XDestroyImage is a macro, not a function that a smart pointer could hold.
    const auto destroyImage = [] (XImage* i) { XDestroyImage (i); };
    std::unique_ptr<XImage, decltype (destroyImage)> image (
        XGetImage (display, window, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height,
                   AllPlanes, ZPixmap),
        destroyImage);

    if (image == nullptr)
        return fail ("the window's pixels could not be read");

    // Xvfb's 24-bit screens are TrueColor: each pixel's channels sit under the image's masks.
    const auto channel = [] (unsigned long pixel, unsigned long mask)
    {
        int shift = 0;

        while (mask != 0 && (mask & 1) == 0)
        {
            mask >>= 1;
            ++shift;
        }

        return (png_byte) (((pixel >> shift) & mask) * 255 / (mask != 0 ? mask : 1));
    };

    const auto width = attributes.width;
    const auto height = attributes.height;
    std::vector<png_byte> rgb ((size_t) width * (size_t) height * 3);

    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const auto pixel = XGetPixel (image.get(), x, y);
            auto* out = &rgb[((size_t) y * (size_t) width + (size_t) x) * 3];
            out[0] = channel (pixel, image->red_mask);
            out[1] = channel (pixel, image->green_mask);
            out[2] = channel (pixel, image->blue_mask);
        }
    }

    std::unique_ptr<FILE, int (*) (FILE*)> file (std::fopen (fileName, "wb"), std::fclose);

    if (file == nullptr)
        return fail ("the picture file could not be opened");

    auto* png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    auto* info = png != nullptr ? png_create_info_struct (png) : nullptr;

    if (info == nullptr)
    {
        png_destroy_write_struct (&png, nullptr);
        return fail ("libpng could not start");
    }

    // libpng reports errors by longjmp; nothing with a destructor is created between here and the end.
    if (setjmp (png_jmpbuf (png)) != 0)
    {
        png_destroy_write_struct (&png, &info);
        return fail ("the picture could not be written");
    }

    png_init_io (png, file.get());
    png_set_IHDR (png, info, (png_uint_32) width, (png_uint_32) height, 8, PNG_COLOR_TYPE_RGB,
                  PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info (png, info);

    for (int y = 0; y < height; ++y)
        png_write_row (png, &rgb[(size_t) y * (size_t) width * 3]);

    png_write_end (png, nullptr);
    png_destroy_write_struct (&png, &info);
    return 0;
}

struct Picture
{
    png_uint_32 width = 0, height = 0;
    std::vector<png_byte> rgb;
};

bool load (const char* fileName, Picture& picture)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;

    if (png_image_begin_read_from_file (&image, fileName) == 0)
        return false;

    image.format = PNG_FORMAT_RGB;
    picture.width = image.width;
    picture.height = image.height;
    picture.rgb.resize (PNG_IMAGE_SIZE (image));

    if (png_image_finish_read (&image, nullptr, picture.rgb.data(), 0, nullptr) == 0)
    {
        png_image_free (&image);
        return false;
    }

    return true;
}

// The same program on the same fonts and X server draws the same text into the same pixels, so a
// part of a screenshot is compared exactly; the count of differing pixels says how far off it is.
int same (const char* shotName, const char* xText, const char* yText, const char* referenceName)
{
    Picture shot, reference;

    if (! load (shotName, shot) || ! load (referenceName, reference))
        return fail ("a picture could not be read");

    const auto x = std::strtoul (xText, nullptr, 10);
    const auto y = std::strtoul (yText, nullptr, 10);

    if (x + reference.width > shot.width || y + reference.height > shot.height)
        return fail ("the reference does not fit into the screenshot there");

    unsigned long differing = 0;

    for (png_uint_32 row = 0; row < reference.height; ++row)
        for (png_uint_32 column = 0; column < reference.width; ++column)
            differing += std::memcmp (&shot.rgb[((y + row) * shot.width + x + column) * 3],
                                      &reference.rgb[(row * reference.width + column) * 3], 3) != 0 ? 1 : 0;

    std::printf ("%lu of %lu pixels differ\n", differing, (unsigned long) (reference.width * reference.height));
    return differing == 0 ? 0 : 1;
}

int crop (const char* shotName, const char* xText, const char* yText, const char* widthText,
          const char* heightText, const char* outName)
{
    Picture shot;

    if (! load (shotName, shot))
        return fail ("the picture could not be read");

    const auto x = std::strtoul (xText, nullptr, 10);
    const auto y = std::strtoul (yText, nullptr, 10);
    const auto width = std::strtoul (widthText, nullptr, 10);
    const auto height = std::strtoul (heightText, nullptr, 10);

    if (width == 0 || height == 0 || x + width > shot.width || y + height > shot.height)
        return fail ("that part is not inside the picture");

    std::vector<png_byte> part (width * height * 3);

    for (unsigned long row = 0; row < height; ++row)
        std::memcpy (&part[row * width * 3], &shot.rgb[((y + row) * shot.width + x) * 3], width * 3);

    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32) width;
    image.height = (png_uint_32) height;
    image.format = PNG_FORMAT_RGB;

    if (png_image_write_to_file (&image, outName, 0, part.data(), 0, nullptr) == 0)
        return fail ("the part could not be written");

    return 0;
}

} // namespace

int main (int argc, char* argv[])
{
    if (argc < 2)
        return fail ("usage: guest-x11-tool intern | close WINDOW | shot WINDOW FILE.png | same SHOT.png X Y REFERENCE.png"
                     " | crop SHOT.png X Y WIDTH HEIGHT OUT.png");

    if (std::strcmp (argv[1], "same") == 0)
        return argc == 6 ? same (argv[2], argv[3], argv[4], argv[5])
                         : fail ("usage: guest-x11-tool same SHOT.png X Y REFERENCE.png");

    if (std::strcmp (argv[1], "crop") == 0)
        return argc == 8 ? crop (argv[2], argv[3], argv[4], argv[5], argv[6], argv[7])
                         : fail ("usage: guest-x11-tool crop SHOT.png X Y WIDTH HEIGHT OUT.png");

    std::unique_ptr<Display, int (*) (Display*)> display (XOpenDisplay (nullptr), XCloseDisplay);

    if (display == nullptr)
        return fail ("no X display (DISPLAY)");

    const auto command = std::strcmp (argv[1], "intern") == 0 ? 0
                       : std::strcmp (argv[1], "close") == 0  ? 1
                       : std::strcmp (argv[1], "shot") == 0   ? 2
                                                              : -1;
    Window window = 0;

    if (command == 0 && argc == 2)
        return intern (display.get());

    if (command == 1 && argc == 3 && parseWindow (argv[2], window))
        return close (display.get(), window);

    if (command == 2 && argc == 4 && parseWindow (argv[2], window))
        return shot (display.get(), window, argv[3]);

    return fail ("usage: guest-x11-tool intern | close WINDOW | shot WINDOW FILE.png | same SHOT.png X Y REFERENCE.png"
                 " | crop SHOT.png X Y WIDTH HEIGHT OUT.png");
}
