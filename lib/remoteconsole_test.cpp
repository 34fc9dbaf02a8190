/*
 * Tests remoteconsolet through recordingconsole, which overrides sendmsg to keep each message as a
 * string. This lets tests compare messages byte for byte and read the shadow back with line. Each
 * test opens a console, 80x24 unless width and height are set first. It clears sent where the "c"
 * from open or an "s" from setcursor would get in the way, then checks messages, cells and cursor.
 */
#include "remoteconsole.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A remote console that keeps every message it sends.
class recordingconsole : public remoteconsolet {
public:
  std::vector<std::string> sent;
  // The (pointer, length) constructor keeps embedded zero bytes, such as the 0 in "a".
  void sendmsg(const char *message, size_t length) override { sent.emplace_back(message, length); }
  // Requires an open console, since cell returns nullptr otherwise.
  std::string line(unsigned y) {
    std::string s;
    for (unsigned x = 1; x <= width; ++x) s += static_cast<char>(cell(x, y)[0]);
    return s;
  }
};

// Builds a message from byte values, so numbers such as 80 or 255 can be written directly.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

TEST(remoteconsole, attaching_a_viewer_sends_the_whole_picture) {
  recordingconsole rc;
  ASSERT_EQ(rc.open(), 0);
  EXPECT_EQ(rc.sent, std::vector<std::string>{"c"});
  rc.setcursor(3, 2);
  rc.printf("Hallo");
  rc.sent.clear();
  EXPECT_EQ(rc.start_update_screen(7, 1234), 0);
  // "d", "c", 24 lines, "a" and "s": 28 messages.
  ASSERT_EQ(rc.sent.size(), 1u + 1 + 24 + 1 + 1);
  EXPECT_EQ(rc.sent[0], bytes({'d', 80, 24}));
  EXPECT_EQ(rc.sent[1], "c");
  for (int y = 0; y < 24; ++y) {
    // 162 bytes: 'l', the line number and 80 two-byte cells.
    ASSERT_EQ(rc.sent[2 + y].size(), 162u);
    EXPECT_EQ(rc.sent[2 + y][0], 'l');
    EXPECT_EQ(rc.sent[2 + y][1], y);
  }
  EXPECT_EQ(rc.sent[3].substr(2 + 2 * 2, 10), bytes({'H', 255, 'a', 255, 'l', 255, 'l', 255, 'o', 255}));
  EXPECT_EQ(rc.sent[26], bytes({'a', 255}));
  // After five characters printed from column 3, the cursor is at column 8.
  EXPECT_EQ(rc.sent[27], bytes({'s', 8, 2}));
  EXPECT_EQ(rc.viewers[7], 1234u);
  EXPECT_EQ(rc.currentviewer, 0);
  // 96 equals remoteviewers and is refused.
  EXPECT_EQ(rc.start_update_screen(96, 1), 1);
}

TEST(remoteconsole, messages_of_the_operations) {
  recordingconsole rc;
  ASSERT_EQ(rc.open(), 0);
  rc.sent.clear();
  rc.setcursor(10, 5);
  rc.setcursorx(4);
  rc.putch('x');
  rc.printf("%d-%s", 42, "ab");
  rc.setcolor(3, 4);
  rc.setattr(1, 1);
  rc.deleteline();
  rc.insertline();
  rc.cleareol();
  rc.clrscr();
  std::vector<std::string> want = {bytes({'s', 10, 5}), bytes({'s', 4, 5}), "px", "r42-ab",
                                   bytes({'a', 0}),     bytes({'a', 0}),     "e",  "i",
                                   "c"};
  EXPECT_EQ(rc.sent, want);
}

TEST(remoteconsole, shadow_cells_and_attributes) {
  recordingconsole rc;
  ASSERT_EQ(rc.open(), 0);
  rc.setcursor(1, 1);
  rc.printf("A");
  // The attribute is 255 until setcolor, which stores 0 whatever its arguments.
  EXPECT_EQ(rc.cell(1, 1)[1], 255);
  rc.setcolor(2, 0);
  rc.printf("B");
  EXPECT_EQ(rc.cell(2, 1)[0], 'B');
  EXPECT_EQ(rc.cell(2, 1)[1], 0);
  EXPECT_EQ(rc.cursorx, 3);
  rc.deleteline();
  EXPECT_EQ(rc.line(1).substr(0, 2), "AB");  // the shadow keeps its lines
}

TEST(remoteconsole, text_past_the_line_end_changes_nothing) {
  recordingconsole rc;
  ASSERT_EQ(rc.open(), 0);
  rc.setcursor(75, 3);
  rc.sent.clear();
  // 75 + 7 = 82 exceeds 81, so nothing is written or sent and the cursor stays at 75.
  EXPECT_EQ(rc.printf("1234567"), 0);
  EXPECT_TRUE(rc.sent.empty());
  EXPECT_EQ(rc.line(3), std::string(80, ' '));
  EXPECT_EQ(rc.cursorx, 75);
  EXPECT_EQ(rc.printf("123456"), 6);  // exactly to the last column
  EXPECT_EQ(rc.line(3).substr(74), "123456");
  // The cursor now stands at column 81, off the screen, and the text would be clamped to 1999 in
  // any case, so 0 is returned.
  EXPECT_EQ(rc.printf("%s", std::string(5000, 'y').c_str()), 0);
}

TEST(remoteconsole, cursor_outside_the_screen_writes_nothing) {
  recordingconsole rc;
  ASSERT_EQ(rc.open(), 0);
  // Each position lies just outside one edge or both. The "s" sent by setcursor is cleared before
  // checking that printf and putch send nothing.
  for (auto pos : {std::pair<unsigned, unsigned>{81, 1}, {1, 25}, {0, 3}, {5, 0}, {200, 200}}) {
    rc.setcursor(pos.first, pos.second);
    rc.sent.clear();
    EXPECT_EQ(rc.printf("x"), 0);
    rc.putch('y');
    EXPECT_TRUE(rc.sent.empty()) << pos.first << "," << pos.second;
  }
  // The shadow is untouched as well.
  for (unsigned y = 1; y <= 24; ++y) EXPECT_EQ(rc.line(y), std::string(80, ' '));
}

TEST(remoteconsole, movecursor_stays_on_the_screen) {
  recordingconsole rc;
  ASSERT_EQ(rc.open(), 0);
  rc.setcursor(3, 10);
  rc.sent.clear();
  rc.movecursor(-5, 0);
  EXPECT_EQ(rc.sent.back(), bytes({'s', 1, 10}));
  rc.movecursor(100, 100);
  EXPECT_EQ(rc.sent.back(), bytes({'s', 80, 24}));
  // From 80,24: x becomes 78 and y is clamped to 1.
  rc.movecursor(-2, -30);
  EXPECT_EQ(rc.sent.back(), bytes({'s', 78, 1}));
}

TEST(remoteconsole, size_zero_is_refused_and_size_is_its_own) {
  recordingconsole rc;
  // Height keeps its default; width 0 alone is enough for open to refuse.
  rc.width = 0;
  EXPECT_EQ(rc.open(), 1);
  EXPECT_EQ(rc.shadow, nullptr);
  EXPECT_EQ(rc.start_update_screen(1, 1), 1);
  rc.width = 132;
  rc.height = 50;
  // Returns 0 but leaves the size at 132x50.
  EXPECT_EQ(rc.set_screensize(10, 10), 0);  // no size change of its own
  EXPECT_EQ(rc.width, 132);
  ASSERT_EQ(rc.open(), 0);
  rc.setcursor(132, 50);
  // At column 132 of a 132-wide screen, exactly one character fits.
  EXPECT_EQ(rc.printf("z"), 1);
  EXPECT_EQ(rc.cell(132, 50)[0], 'z');
  rc.sent.clear();
  rc.start_update_screen(0, 0);
  // 54 messages: "d", "c", 50 lines, "a" and "s".
  ASSERT_EQ(rc.sent.size(), 1u + 1 + 50 + 1 + 1);
  // Each line message is 2 + 2*132 = 266 bytes.
  EXPECT_EQ(rc.sent[2].size(), 2u + 2 * 132);
  EXPECT_EQ(rc.readkey(), 0);
  char c;
  EXPECT_EQ(rc.readchar(&c), 0);
  rc.close();
  EXPECT_EQ(rc.shadow, nullptr);
}

}  // namespace
