// The pick's picture on GNOME: the Screenshot portal's URI, its PNG file, and which part of the
// picture each output's window paints.
#include "platform/portal/screen_picture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/wayland_client/picture_windows.h"

namespace {

using platform::OutputRect;
using platform::portal::LocalPathOfUri;
using platform::portal::ReadPng;
using platform::wayland::PictureOfOutput;
using platform::wayland::ScreenPicture;

constexpr std::uint32_t kGrey = 0xff808080;

TEST(ScreenPictureUri, OnlyLocalFilesWithTheirEscapesDecoded) {
  struct Case {
    const char* uri;
    const char* path;
  };
  const Case cases[] = {
      {"file:///root/Screenshot.png", "/root/Screenshot.png"},
      // GNOME 48 names them with spaces and the date.
      {"file:///home/u/Pictures/Screenshot%20from%202027-01-02.png", "/home/u/Pictures/Screenshot from 2027-01-02.png"},
      {"file:///home/%ED%95%9C/a.png", "/home/\xed\x95\x9c/a.png"},
      {"file://otherhost/a.png", ""},
      {"https://example.org/a.png", ""},
      {"file:///a%2", ""},
      {"file:///a%zz.png", ""},
      {"file:///a%00b", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LocalPathOfUri(c.uri), c.path) << c.uri;
}

// 2x1 RGBA: opaque red, then 0,128,255.
constexpr unsigned char kTwoPixels[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xf4, 0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00, 0x11, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x9f, 0xa1, 0xe1, 0xff, 0x7f, 0x00, 0x11, 0x79, 0x04,
    0x7d, 0x19, 0x04, 0xd2, 0xd2, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

class ScreenPicturePng : public testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/tapora-png-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    for (const std::string& f : files_) unlink(f.c_str());
    rmdir(dir_.c_str());
  }
  std::string Write(const char* name, const void* data, std::size_t size) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    files_.push_back(path);
    return path;
  }
  std::string dir_;
  std::vector<std::string> files_;
};

TEST_F(ScreenPicturePng, PixelsComeAsWlShmWordsInOrder) {
  const std::optional<ScreenPicture> picture = ReadPng(Write("two.png", kTwoPixels, sizeof kTwoPixels));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 2);
  EXPECT_EQ(picture->height, 1);
  EXPECT_EQ(picture->pixels, (std::vector<std::uint32_t>{0xffff0000, 0xff0080ff}));
}

TEST_F(ScreenPicturePng, WhatIsNoPngGivesNoPicture) {
  EXPECT_FALSE(ReadPng(Write("text.png", "not a picture", 13)));
  // Cut inside the image data.
  EXPECT_FALSE(ReadPng(Write("cut.png", kTwoPixels, 50)));
  EXPECT_FALSE(ReadPng(dir_ + "/missing.png"));
}

// A 4x2 picture of two outputs side by side, each pixel numbered by its place.
ScreenPicture Numbered(std::int32_t width, std::int32_t height) {
  ScreenPicture p{width, height, {}};
  for (std::int32_t i = 0; i < width * height; ++i) p.pixels.push_back(0xff000000u | static_cast<std::uint32_t>(i));
  return p;
}

TEST(PictureOfOutput, EachOutputPaintsItsOwnPartOfTheLayout) {
  const ScreenPicture picture = Numbered(4, 2);
  const OutputRect box{0, 0, 4, 2};
  EXPECT_EQ(PictureOfOutput(&picture, box, {0, 0, 2, 2}, 2, 2),
            (std::vector<std::uint32_t>{0xff000000, 0xff000001, 0xff000004, 0xff000005}));
  EXPECT_EQ(PictureOfOutput(&picture, box, {2, 0, 2, 2}, 2, 2),
            (std::vector<std::uint32_t>{0xff000002, 0xff000003, 0xff000006, 0xff000007}));
  // A layout whose corner is not 0,0 (an output left of the primary one).
  EXPECT_EQ(PictureOfOutput(&picture, {-2, 0, 4, 2}, {-2, 0, 2, 2}, 2, 2),
            (std::vector<std::uint32_t>{0xff000000, 0xff000001, 0xff000004, 0xff000005}));
}

TEST(PictureOfOutput, APictureInDevicePixelsIsScaledToTheLogicalOutput) {
  // A screenshot of scale-2 outputs has twice the pixels of the logical layout.
  const ScreenPicture picture = Numbered(8, 4);
  EXPECT_EQ(PictureOfOutput(&picture, {0, 0, 4, 2}, {2, 0, 2, 2}, 2, 2),
            (std::vector<std::uint32_t>{0xff000004, 0xff000006, 0xff000014, 0xff000016}));
  // And a buffer of device pixels over a logical output.
  EXPECT_EQ(PictureOfOutput(&picture, {0, 0, 4, 2}, {0, 0, 1, 1}, 2, 2),
            (std::vector<std::uint32_t>{0xff000000, 0xff000001, 0xff000008, 0xff000009}));
}

TEST(PictureOfOutput, WithoutAUsablePictureItIsGreyNeverBlack) {
  const ScreenPicture picture = Numbered(4, 2);
  const std::vector<std::uint32_t> grey(4, kGrey);
  EXPECT_EQ(PictureOfOutput(nullptr, {0, 0, 4, 2}, {0, 0, 2, 2}, 2, 2), grey);
  // Pixels missing for its size.
  ScreenPicture torn = picture;
  torn.pixels.pop_back();
  EXPECT_EQ(PictureOfOutput(&torn, {0, 0, 4, 2}, {0, 0, 2, 2}, 2, 2), grey);
  // An output the picture does not reach (it appeared after the screenshot).
  EXPECT_EQ(PictureOfOutput(&picture, {0, 0, 4, 2}, {4, 0, 2, 2}, 2, 2), grey);
  EXPECT_TRUE(PictureOfOutput(&picture, {0, 0, 4, 2}, {0, 0, 2, 2}, 0, 0).empty());
  // A picture's transparent pixels are painted opaque: mutter shows black behind any other.
  ScreenPicture clear{1, 1, {0x00123456}};
  EXPECT_EQ(PictureOfOutput(&clear, {0, 0, 1, 1}, {0, 0, 1, 1}, 1, 1), (std::vector<std::uint32_t>{0xff123456}));
}

}  // namespace
