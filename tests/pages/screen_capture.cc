// SPDX-License-Identifier: MIT
// The screen of $DISPLAY as the compositor shows it, or a rectangle of it,
// written to standard output as a binary PPM (P6): what `import -window
// root` reads, in one X request of no more than the pixels asked for, so
// that the look tests can capture several times a second.
//
//   tkv-screen-capture > screen.ppm
//   tkv-screen-capture X Y WIDTH HEIGHT > part.ppm   (clipped to the screen)

#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

struct FreeDeleter {
  // xcb hands out its replies and errors from malloc.
  void operator()(void* p) const {
    std::free(p);  // NOLINT(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
  }
};

struct ConnectionDeleter {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

int fail(const char* why) {
  std::fprintf(stderr, "tkv-screen-capture: %s\n",
               why);  // NOLINT(cppcoreguidelines-pro-type-vararg)
  return 1;
}

// The root window's visual: its masks say where each channel lies in a pixel.
const xcb_visualtype_t* root_visual(const xcb_screen_t* screen) {
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id == screen->root_visual) return v.data;
    }
  }
  return nullptr;
}

// The 8-bit value of a channel given by its mask (8 bits wide in the
// 24-bit true-colour visuals Xvfb offers).
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
  return static_cast<std::uint8_t>((pixel & mask) >> std::countr_zero(mask));
}

// A whole number from the command line, or -1.
int whole(const char* arg) {
  char* end = nullptr;
  const long v = std::strtol(arg, &end, 10);
  return (end == arg || *end != '\0' || v < 0 || v > 1 << 16) ? -1 : static_cast<int>(v);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 1 && argc != 5) return fail("usage: tkv-screen-capture [X Y WIDTH HEIGHT]");
  int screen_number = 0;
  const std::unique_ptr<xcb_connection_t, ConnectionDeleter> c(
      xcb_connect(nullptr, &screen_number));
  if (xcb_connection_has_error(c.get())) return fail("cannot open the display");
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  const xcb_screen_t* screen = it.data;
  const xcb_visualtype_t* visual = root_visual(screen);
  if (!visual || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR || visual->bits_per_rgb_value != 8) {
    return fail("the root window is not 8-bit true colour");
  }
  int x = 0;
  int y = 0;
  int width = screen->width_in_pixels;
  int height = screen->height_in_pixels;
  if (argc == 5) {
    const std::span<char*> args(argv, static_cast<std::size_t>(argc));
    const int x0 = whole(args[1]);
    const int y0 = whole(args[2]);
    const int w = whole(args[3]);
    const int h = whole(args[4]);
    if (x0 < 0 || y0 < 0 || w < 0 || h < 0) return fail("X Y WIDTH HEIGHT are whole numbers");
    x = std::min(x0, width);
    y = std::min(y0, height);
    width = std::min(w, width - x);
    height = std::min(h, height - y);
  }
  if (width == 0 || height == 0) return fail("the rectangle lies outside the screen");

  xcb_generic_error_t* error = nullptr;
  const std::unique_ptr<xcb_get_image_reply_t, FreeDeleter> image(xcb_get_image_reply(
      c.get(),
      xcb_get_image(c.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<std::int16_t>(x),
                    static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(height), ~0U),
      &error));
  const std::unique_ptr<xcb_generic_error_t, FreeDeleter> dropped(error);
  if (!image || dropped) return fail("the server refused the image");
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (static_cast<std::size_t>(xcb_get_image_data_length(image.get())) != pixels * 4) {
    return fail("not 32 bits a pixel");
  }

  // 32-bit pixels in the server's byte order, which is this machine's for a
  // local Xvfb.
  const std::uint8_t* data = xcb_get_image_data(image.get());
  std::vector<std::uint8_t> rgb(pixels * 3);
  for (std::size_t i = 0; i < pixels; ++i) {
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, data + i * 4, sizeof pixel);
    rgb[i * 3] = channel(pixel, visual->red_mask);
    rgb[i * 3 + 1] = channel(pixel, visual->green_mask);
    rgb[i * 3 + 2] = channel(pixel, visual->blue_mask);
  }
  const std::string header =
      "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  if (std::fwrite(header.data(), 1, header.size(), stdout) != header.size() ||
      std::fwrite(rgb.data(), 1, rgb.size(), stdout) != rgb.size() || std::fflush(stdout) != 0) {
    return fail("cannot write the image");
  }
  return 0;
}
