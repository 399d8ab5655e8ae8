#include "platform/portal/screen_picture.h"

#include <png.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include "platform/portal/current_desktop.h"
#include "platform/portal/portal_bus.h"

namespace platform::portal {
namespace {

constexpr const char* kScreenshot = "org.freedesktop.portal.Screenshot";

// GNOME's portal takes screenshots through gnome-shell: under bare mutter its request is never
// answered.
bool ShellAbsent(PortalBus& bus) {
  if (!GnomeDesktop()) return false;
  sd_bus_message* reply = nullptr;
  int has = 0;
  const int r = sd_bus_call_method(bus.bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "NameHasOwner", nullptr, &reply, "s", "org.gnome.Shell");
  const bool read = r >= 0 && sd_bus_message_read(reply, "b", &has) >= 0;
  sd_bus_message_unref(reply);
  return read && has == 0;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string LocalPathOfUri(const std::string& uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.rfind(kScheme, 0) != 0) return "";
  std::string path;
  for (std::size_t i = kScheme.size(); i < uri.size(); ++i) {
    const char c = uri[i];
    if (c == '%') {
      const int high = i + 2 < uri.size() ? HexDigit(uri[i + 1]) : -1;
      const int low = high >= 0 ? HexDigit(uri[i + 2]) : -1;
      if (low < 0) return "";
      path.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      path.push_back(c);
    }
  }
  // file://host/path names another machine's file; only the local one is ours.
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return "";
  return path;
}

std::optional<wayland::ScreenPicture> ReadPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return std::nullopt;
  // BGRA bytes are 0xAARRGGBB words on a little-endian machine, as wl_shm's XRGB8888 wants them.
  image.format = PNG_FORMAT_BGRA;
  // Far beyond any screen's size: a broken or hostile file does not make us allocate gigabytes.
  constexpr png_uint_32 kLargest = 32768;
  if (image.width == 0 || image.height == 0 || image.width > kLargest || image.height > kLargest) {
    png_image_free(&image);
    return std::nullopt;
  }
  wayland::ScreenPicture picture;
  picture.width = static_cast<std::int32_t>(image.width);
  picture.height = static_cast<std::int32_t>(image.height);
  picture.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
  if (png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  if (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__) {
    for (std::uint32_t& p : picture.pixels) p = __builtin_bswap32(p);
  }
  return picture;
}

std::optional<wayland::ScreenPicture> TakeScreenPicture(std::chrono::milliseconds patience) {
  const std::unique_ptr<PortalBus> bus = PortalBus::Open(nullptr);
  if (!bus || bus->Version(kScreenshot) == 0 || ShellAbsent(*bus)) return std::nullopt;
  const std::time_t asked = std::time(nullptr);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  std::string why;
  const Response response =
      bus->Request(kScreenshot, "Screenshot", {{'s', ""}}, {{"interactive", false}},
                   [deadline] { return std::chrono::steady_clock::now() < deadline; }, &why);
  if (response.code != 0u) {
    if (response.code == 1u) return std::nullopt;  // the user said no: not worth a line each pick
    std::fprintf(stderr, "Tapora: no picture of the screen for the pick%s%s\n", why.empty() ? "" : ": ", why.c_str());
    return std::nullopt;
  }
  const auto it = response.results.find("uri");
  const std::string* uri = it != response.results.end() ? std::get_if<std::string>(&it->second) : nullptr;
  const std::string path = uri != nullptr ? LocalPathOfUri(*uri) : "";
  if (path.empty()) return std::nullopt;
  std::optional<wayland::ScreenPicture> picture = ReadPng(path);
  // The portal wrote it for this request (in the user's pictures folder, under a name of its own
  // that no file had); a file older than the request is someone else's and stays.
  struct stat st{};
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime + 1 >= asked) unlink(path.c_str());
  return picture;
}

}  // namespace platform::portal
