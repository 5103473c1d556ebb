/*
 * Checks the scripted device that other tests rely on: it records a screen and a time at each key
 * wait, moves its clock without real waiting, and stops a program that would run forever.
 */
#include <gtest/gtest.h>

#include "console/script_device.h"
#include "console/text_console.h"

namespace gq {
namespace {

TEST(ScriptDevice, RecordsTheScreenAtEveryWaitAndAdvancesItsClock) {
  ScriptDevice device;
  device.type({plain_key('a')});
  device.type_at(500, plain_key('b'));
  TextConsole console(device);
  console.write_char('1');
  console.read_key();
  console.write_char('2');
  console.delay_ms(90);
  console.read_key();
  ASSERT_EQ(device.waits().size(), 2u);
  EXPECT_EQ(device.waits()[0].frame.cells[0], '1');
  EXPECT_EQ(device.waits()[0].at_ms, 0);
  EXPECT_EQ(device.waits()[1].frame.cells[2], '2');
  EXPECT_EQ(device.waits()[1].frame.cursor, (Cursor{3, 1}));
  // The second wait starts at 90 ms, after the delay, and the clock then jumps to the key's
  // arrival at 500.
  EXPECT_EQ(device.waits()[1].at_ms, 90);
  EXPECT_EQ(device.now_ms(), 500);
  EXPECT_EQ(device.delays_ms(), std::vector<int>{90});
}

TEST(ScriptDevice, AnAnimationOnAFinishedScriptEventuallyEnds) {
  ScriptDevice device;
  TextConsole console(device);
  EXPECT_THROW(
      for (;;) {
        console.write_char('x');
        console.delay_ms(90);
      },
      ProgramExit);
}

}  // namespace
}  // namespace gq
