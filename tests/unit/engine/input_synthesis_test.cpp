// Packet encoding and the pixel-to-absolute scaling.
#include "engine/input_synthesis.h"

#include "support/sim_test.h"

namespace {

// Checks how pixels become absolute coordinates and how messages and buttons become packet fields.
// Scaling depends on the simulated desktop's screen size, and tests that set none expect the
// values for 1920x1080. The mouse packets of RecordingPacket carry coordinates scaled the same
// way.
class InputSynthesisTest : public SimTest {};

TEST_F(InputSynthesisTest, ScalesWithTheFactorRoundedFirstAndTruncatesTowardZero) {
  struct Case {
    int width, height;
    std::int64_t coordinate;  // signed, or unsigned when above INT32_MAX
    Axis axis;
    LONG expected;
  };
  // The factor is 65535 / (size - 1) and the product is cut to a whole number: at width 1920,
  // 65535 / 1919 is about 34.1506, times 960 about 32784.6, giving 32784. A result too large for
  // LONG, and the zero divisor of a one-pixel screen, are expected as LONG's minimum.
  const Case cases[] = {
      {1920, 1080, 960, Axis::X, 32784},
      {1920, 1080, 540, Axis::Y, 32797},
      {1920, 1080, 1919, Axis::X, 65535},
      {1920, 1080, 0, Axis::X, 0},
      {1920, 1080, 1920, Axis::X, 65569},    // right of the screen: unclamped
      {1920, 1080, -100, Axis::X, -3415},    // toward zero, not toward minus infinity
      {1680, 1050, 1679, Axis::X, 65534},    // 65535 * 1679 / 1679 would give 65535
      {1920, 1080, 4294967196, Axis::X, std::numeric_limits<LONG>::min()},  // -100 stored unsigned
      {1, 1, 0, Axis::X, std::numeric_limits<LONG>::min()},                 // a one-pixel screen
  };
  for (const Case& c : cases) {
    desktop().SetScreenSize(c.width, c.height);
    // The cast chooses the overload, so values above INT32_MAX take the unsigned one.
    const LONG got = c.coordinate > std::numeric_limits<std::int32_t>::max()
                         ? ScaleToAbsolute(static_cast<std::uint32_t>(c.coordinate), c.axis)
                         : ScaleToAbsolute(static_cast<std::int32_t>(c.coordinate), c.axis);
    EXPECT_EQ(got, c.expected) << c.width << "x" << c.height << " at " << c.coordinate;
  }
}

TEST_F(InputSynthesisTest, TheSameBitsScaleDifferentlySignedAndUnsigned) {
  EXPECT_EQ(ScaleToAbsolute(std::int32_t{-100}, Axis::X), -3415);
  EXPECT_EQ(ScaleToAbsolute(std::uint32_t{4294967196u}, Axis::X), std::numeric_limits<LONG>::min());
}

TEST_F(InputSynthesisTest, ScreenSizeIsReadAtEveryCall) {
  EXPECT_EQ(ScaleToAbsolute(std::int32_t{1919}, Axis::X), 65535);
  desktop().SetScreenSize(3840, 2160);
  // 65535 / 3839 * 1919 is about 32758.96, cut to 32758.
  EXPECT_EQ(ScaleToAbsolute(std::int32_t{1919}, Axis::X), 32758);
}

TEST_F(InputSynthesisTest, RecordingEventsBecomeOnePacketEach) {
  struct Case {
    std::uint32_t message;
    DWORD type;
    DWORD flags;
  };
  const Case cases[] = {
      {256, INPUT_KEYBOARD, 0},
      {257, INPUT_KEYBOARD, KEYEVENTF_KEYUP},
      {513, INPUT_MOUSE, 0x8003},
      {514, INPUT_MOUSE, 0x8005},
      {516, INPUT_MOUSE, 0x8009},
      {517, INPUT_MOUSE, 0x8011},
      {512, INPUT_MOUSE, 0x8009},  // anything unlisted replays as a right press
  };
  for (const Case& c : cases) {
    ActionRecord r;
    // Serves twice: as key code 65 in the keyboard cases, and as a pixel in the mouse cases, where
    // 65 * 65535 / 1919 is about 2219.8, giving dx 2219.
    r.x = 65;
    r.y = 540;
    r.message = c.message;
    const INPUT p = RecordingPacket(r);
    EXPECT_EQ(p.type, c.type) << c.message;
    if (c.type == INPUT_KEYBOARD) {
      EXPECT_EQ(p.ki.wVk, 65);
      EXPECT_EQ(p.ki.wScan, 0);
      EXPECT_EQ(p.ki.dwFlags, c.flags);
    } else {
      EXPECT_EQ(p.mi.dwFlags, c.flags) << c.message;
      EXPECT_EQ(p.mi.dx, 2219);
      EXPECT_EQ(p.mi.dy, 32797);
      EXPECT_EQ(p.mi.mouseData, 0u);
    }
  }
}

TEST_F(InputSynthesisTest, KeyCodesKeepTheirLow16Bits) {
  ActionRecord r;
  r.x = 0x12341;
  r.message = 256;
  EXPECT_EQ(RecordingPacket(r).ki.wVk, 0x2341);
}

TEST_F(InputSynthesisTest, ClickFlagsByButtonAndMessage) {
  // A click is press and release in one packet: 0x8007 joins the 0x8003 and 0x8005 of the table
  // above, and 0x8019 joins 0x8009 and 0x8011. Button 0 gives the first; 1 and -3 both give the
  // second.
  EXPECT_EQ(RepeatClickFlags(0), 0x8007u);
  EXPECT_EQ(RepeatClickFlags(1), 0x8019u);
  EXPECT_EQ(RepeatClickFlags(-3), 0x8019u);
  EXPECT_EQ(SequenceClickFlags(513), 0x8007u);
  EXPECT_EQ(SequenceClickFlags(516), 0x8019u);
  // 514 selects neither button, leaving just the bits 0x8001 that those flags share.
  EXPECT_EQ(SequenceClickFlags(514), 0x8001u);
}

}  // namespace
