/*
 * These tests check ansiscreent through devterminalt on a pseudo-terminal, with a fresh ptyscreen
 * for each case. Output cases drive the terminal and compare the exact bytes read from the master
 * side with pty.output. Input cases write bytes with pty.type and compare the codes readkey
 * returns, up to a final 0 that shows nothing is left over. Further groups cover table order,
 * sequences split in time, getsize answers, character set conversion and its length limits, and
 * the line itself: hang-up, raw mode and its restoration on every way out, and the write guard.
 */
#include "screen.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "charset.h"
#include "devterminal.h"
#include "testpty.h"
#include "testroot.h"

namespace {

// A device terminal open on the slave side of a fresh pseudo-terminal.
struct ptyscreen {
  // pty is declared before term, so it is built first and destroyed after the terminal that uses
  // its path.
  testpty pty;
  devterminalt term;
  ptyscreen() {
    // Failures are recorded with EXPECT, and the case goes on with the terminal as it is.
    EXPECT_EQ(term.assign_to_file(pty.path.c_str()), 0);
    EXPECT_EQ(term.open(), 0);
  }
};

// run acts on the open terminal, and bytes is everything that must appear on the master side,
// exactly and in order.
struct outcase {
  const char *what;
  std::function<void(devterminalt &)> run;
  std::string bytes;
};

TEST(screen_ansi, escape_sequences_byte_for_byte) {
  testroot root;
  const std::vector<outcase> cases = {
      {"clrscr", [](devterminalt &t) { t.clrscr(); }, "\033[2J"},
      {"setcursor: line first, then column", [](devterminalt &t) { t.setcursor(5, 7); },
       "\033[7;5H"},
      {"setcursorx", [](devterminalt &t) { t.setcursorx(12); }, "\033[;12H"},
      {"move left and down", [](devterminalt &t) { t.movecursor(-3, 2); }, "\033[3D\033[2B"},
      {"move right and up", [](devterminalt &t) { t.movecursor(4, -1); }, "\033[4C\033[1A"},
      {"move nowhere", [](devterminalt &t) { t.movecursor(0, 0); }, ""},
      {"deleteline", [](devterminalt &t) { t.deleteline(); }, "\033[1M"},
      {"insertline", [](devterminalt &t) { t.insertline(); }, "\033[1L"},
      {"cleareol", [](devterminalt &t) { t.cleareol(); }, "\033[K"},
      {"setcolor bright white on red", [](devterminalt &t) { t.setcolor(15, 1); },
       "\033[m\033[37m\033[41m\033[1m"},
      {"setcolor 16 leaves both", [](devterminalt &t) { t.setcolor(16, 16); }, "\033[m"},
      {"setcolor bright red, background left", [](devterminalt &t) { t.setcolor(9, 16); },
       "\033[m\033[31m\033[1m"},
      {"attribute 1 highlighted with colours",
       [](devterminalt &t) {
         // Highlight makes fg 10: 10 % 8 gives 32 and 10 & 8 adds 1m, after the reset written by
         // setattr and the one written by setcolor.
         t.fg1 = 2;
         t.bg1 = 4;
         t.setattr(1, 1);
       },
       "\033[0m\033[m\033[32m\033[44m\033[1m"},
      {"attribute 3 plain with colours",
       [](devterminalt &t) {
         // Plain, fg 6 gives 36 and bg 0 gives 40, with no bold.
         t.fg3 = 6;
         t.bg3 = 0;
         t.setattr(3, 0);
       },
       "\033[0m\033[m\033[36m\033[40m"},
      {"attribute 10 highlighted with colours", [](devterminalt &t) { t.setattr(10, 1); },
       "\033[0m\033[m\033[37m\033[44m"},
      {"attribute 11 plain with colours", [](devterminalt &t) { t.setattr(11, 0); },
       "\033[0m\033[m\033[36m\033[40m"},
      {"attribute 255 highlighted", [](devterminalt &t) { t.setattr(255, 1); }, "\033[0m\033[1m"},
      {"attribute 255 plain", [](devterminalt &t) { t.setattr(255, 0); }, "\033[0m"},
      {"attribute 10 highlighted without colours",
       [](devterminalt &t) {
         // Without colour, attribute 10 is reverse video and highlight adds underline. The next
         // case shows reverse alone when not highlighted.
         t.set_usecolor(0);
         t.setattr(10, 1);
       },
       "\033[0m\033[7m\033[4m"},
      {"attribute 10 plain without colours",
       [](devterminalt &t) {
         t.set_usecolor(0);
         t.setattr(10, 0);
       },
       "\033[0m\033[7m"},
      {"attribute 11 without colours",
       [](devterminalt &t) {
         t.set_usecolor(0);
         t.setattr(11, 0);
       },
       "\033[0m\033[7m\033[4m"},
      {"attribute 2 highlighted without colours",
       [](devterminalt &t) {
         t.set_usecolor(0);
         t.setattr(2, 1);
       },
       "\033[0m\033[1m"},
      {"attribute 2 plain without colours",
       [](devterminalt &t) {
         t.set_usecolor(0);
         t.setattr(2, 0);
       },
       "\033[0m"},
      {"putch is not converted", [](devterminalt &t) { t.putch(0x84); }, "\x84"},
      {"box in frame characters, shown in ASCII", [](devterminalt &t) { t.box(2, 1, 5, 3); },
       "\033[1;2H+--+\033[2;2H|\033[2;5H|\033[3;2H+--+"},
      {"box in ISO 8859-1",
       [](devterminalt &t) {
         // hw_out 1 still shows the frame as +, - and |, and with y2 = y1 + 1 there is no middle
         // row.
         t.hw_out = 1;
         t.box(1, 1, 3, 2);
       },
       "\033[1;1H+-+\033[2;1H+-+"},
      {"box off the screen draws nothing", [](devterminalt &t) { t.box(70, 20, 81, 22); }, ""},
  };
  // A fresh ptyscreen per case keeps colours, usecolor and hw_out from one case out of the next.
  for (const outcase &c : cases) {
    ptyscreen s;
    c.run(s.term);
    EXPECT_EQ(s.pty.output(), c.bytes) << c.what;
  }
}

TEST(screen_ansi, unknown_attribute_ends_the_process) {
  testroot root;
  ptyscreen s;
  // EXPECT_DEATH runs the call in a child process and matches the logged message on its standard
  // error.
  EXPECT_DEATH(s.term.setattr(4, 0), "unbekanntes Attribut");
}

TEST(screen_ansi, open_sets_80x24_and_ascii_output) {
  // The constructor of ptyscreen has already run open, and this test checks its values.
  ptyscreen s;
  EXPECT_EQ(s.term.width, 80);
  EXPECT_EQ(s.term.height, 24);
  EXPECT_EQ(s.term.hw_out, 2u);
}

TEST(screen_ansi, screen_size_zero_is_refused) {
  screent s;
  // The base screent, never opened, refuses each bad size and keeps 80 x 24 until a valid pair is
  // stored.
  EXPECT_EQ(s.set_screensize(0, 30), 1);
  EXPECT_EQ(s.set_screensize(100, 0), 1);
  EXPECT_EQ(s.set_screensize(300, 30), 1);
  EXPECT_EQ(s.width, 80);
  EXPECT_EQ(s.height, 24);
  EXPECT_EQ(s.set_screensize(132, 43), 0);
  EXPECT_EQ(s.width, 132);
  EXPECT_EQ(s.height, 43);
}

// Keys typed into the terminal and the codes readkey must give, in order.
struct keycase {
  const char *what;
  std::string typed;
  std::vector<int> keys;
};

// Typed bytes may not have arrived yet, so an empty readkey gets one wait and one retry. A key
// that still is not there shows up as 0 in the result.
std::vector<int> readkeys(devterminalt &t, size_t n) {
  std::vector<int> keys;
  for (size_t i = 0; i < n; ++i) {
    int k = t.readkey();
    if (k == 0) {
      t.waitinput(2000);
      k = t.readkey();
    }
    keys.push_back(k);
  }
  return keys;
}

TEST(screen_keys, escape_decoding_and_plain_keys) {
  std::vector<keycase> cases = {
      {"ESC [A", "\033[A", {key_up}},
      {"ESC OA counts as ESC [A", "\033OA", {key_up}},
      {"ESC alone", "\033", {key_escape}},
      {"ESC x: Escape, then x", "\033x", {key_escape, 'x'}},
      {"ESC [3~: [3 answers first, then ~", "\033[3~", {key_pageup, '~'}},
      {"ESC [20~: [2 answers first", "\033[20~", {key_home, '0', '~'}},
      {"ESC [11~", "\033[11~", {key_f1}},
      {"ESC [[E", "\033[[E", {key_f5}},
      {"ESC O[A counts as ESC [[A", "\033O[A", {key_f1}},
      {"ESC [17~", "\033[17~", {key_f6}},
      {"ESC [19~", "\033[19~", {key_f8}},
      {"ESC [5z", "\033[5z", {key_pageup}},
      {"ESC [6~", "\033[6~", {key_pagedown}},
      {"ESC [h", "\033[h", {key_backspace}},
      {"ESC [M", "\033[M", {key_enter}},
      {"ESC [e", "\033[e", {key_end}},
      {"ESC [8~", "\033[8~", {key_end}},
      {"unknown and too long: Escape, then its bytes",
       "\033[12345x",
       {key_escape, '[', '1', '2', '3', '4', '5', 'x'}},
      {"unknown, then nothing: Escape, then its bytes", "\033[Z", {key_escape, '[', 'Z'}},
      {"ESC NUL is kept as *", std::string("\033\0", 2), {key_escape, '*'}},
      {"CR is Enter, DEL Backspace, NUL 768", std::string("\r\x7f\0a", 4), {10, 8, 768, 'a'}},
      {"high bytes are sign-extended", "\xe4\xff", {0xFFE4, 0xFFFF}},
  };
  // Example "\033[3~": "[3" matches Page Up first, so '~' follows as a plain key. For
  // "\033[12345x" six bytes without a match give Escape, then the kept bytes, then 'x' from the
  // line.
  for (const keycase &c : cases) {
    ptyscreen s;
    s.pty.type(c.typed);
    EXPECT_EQ(readkeys(s.term, c.keys.size()), c.keys) << c.what;
    // A final 0 shows that no byte of the typed text is left in the line or the escape buffer.
    EXPECT_EQ(s.term.readkey(), 0) << c.what;
  }
}

// The expected result is derived from the table itself: the match is the first entry equal to a
// prefix of the sequence when no shorter table entry is a prefix too. That entry's code comes
// first, and every later byte of the sequence comes out as a plain key.
TEST(screen_keys, every_table_entry_decodes_in_table_order) {
  for (int i = 0; i < keymapcount; ++i) {
    // The first entry that is the sequence itself or a prefix of it answers.
    std::string seq = keymaps[i].sequence;
    int expected = 0;
    size_t used = 0;
    for (int j = 0; j < keymapcount && expected == 0; ++j) {
      std::string other = keymaps[j].sequence;
      // Prefixes start at length 2 because the first byte '[' alone is no entry.
      for (size_t len = 2; len <= seq.size() && expected == 0; ++len)
        if (seq.compare(0, len, other) == 0 && other.size() == len) {
          // Only a prefix reached before a longer one matches counts.
          bool earlier = true;
          for (int k = 0; k < keymapcount; ++k)
            for (size_t l = 2; l < len; ++l)
              if (seq.compare(0, l, keymaps[k].sequence) == 0 &&
                  strlen(keymaps[k].sequence) == l)
                earlier = false;
          if (earlier) {
            expected = keymaps[j].code;
            used = len;
          }
        }
    }
    ptyscreen s;
    s.pty.type("\033" + seq);
    std::vector<int> want = {expected};
    // The bytes after the matched prefix are plain ASCII and come back from readkey as their own
    // codes.
    for (size_t k = used; k < seq.size(); ++k) want.push_back(static_cast<unsigned char>(seq[k]));
    EXPECT_EQ(readkeys(s.term, want.size()), want) << seq;
  }
}

TEST(screen_keys, sequences_split_across_reads) {
  ptyscreen s;
  // Each piece arrives 150 ms after the last, inside the wait of processescwait, so both sequences
  // decode whole: F1 from "[11~" and Down from ESC O B.
  std::thread typist([&] {
    s.pty.type("\033");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    s.pty.type("[1");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    s.pty.type("1~");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    s.pty.type("\033O");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    s.pty.type("B");
  });
  EXPECT_EQ(readkeys(s.term, 2), (std::vector<int>{key_f1, key_down}));
  typist.join();
}

TEST(screen_keys, lone_escape_waits_about_a_second) {
  ptyscreen s;
  // Nothing follows the ESC, so nextescbyte waits once in processescwait before Escape is
  // returned. The bounds allow about one second.
  s.pty.type("\033");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(s.term.readkey(), key_escape);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(ms, 900);
  EXPECT_LT(ms, 5000);
}

// hw_in 1 to app_in 0 turns ISO 0xE4 into 0x84, which comes back sign-extended as 0xFF84. With
// both sets 0 the byte stays as it is.
TEST(screen_keys, input_conversion_of_plain_keys) {
  struct {
    charsett hw_in, app_in;
    std::string typed;
    int key;
  } cases[] = {
      {1, 0, "\xe4", 0xFF84},  // ISO ä to code page 437
      {0, 1, "\x84", 0xFFE4},  // code page 437 ä to ISO
      {0, 0, "\x84", 0xFF84},
      {1, 0, "a", 'a'},
  };
  for (auto &c : cases) {
    ptyscreen s;
    s.term.hw_in = c.hw_in;
    s.term.app_in = c.app_in;
    s.pty.type(c.typed);
    EXPECT_EQ(readkeys(s.term, 1), std::vector<int>{c.key}) << c.hw_in << c.app_in;
  }
}

TEST(screen_keys, flushkeys_drops_waiting_input) {
  ptyscreen s;
  s.pty.type("abc\033[A");
  // Waiting and then sleeping briefly makes sure all bytes have arrived, so flushkeys also finds
  // and drops the ESC [A sequence.
  s.term.waitinput(1000);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  s.term.flushkeys();
  EXPECT_EQ(s.term.readkey(), 0);
}

TEST(screen_getsize, answer_sets_height) {
  ptyscreen s;
  std::thread answer([&] {
    std::string asked = s.pty.outputuntil("\033[6n");
    EXPECT_EQ(asked, "\033[100;1H\033[6n");
    s.pty.type("\033[40;1R");
  });
  EXPECT_EQ(s.term.getsize(), 0);
  answer.join();
  EXPECT_EQ(s.term.height, 40);
  // 0 here shows that the whole answer through 'R' was consumed.
  EXPECT_EQ(s.term.readkey(), 0);
}

TEST(screen_getsize, typed_keys_before_the_answer_are_skipped) {
  ptyscreen s;
  std::thread answer([&] {
    s.pty.outputuntil("\033[6n");
    // "xy" is dropped while getsize searches for ESC. The 100 ms pause falls inside one wait of
    // nextescbyte, so "52;1R" still completes the answer.
    s.pty.type("xy\033[");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    s.pty.type("52;1R");
  });
  EXPECT_EQ(s.term.getsize(), 0);
  answer.join();
  EXPECT_EQ(s.term.height, 52);
}

TEST(screen_getsize, no_answer_wipes_the_request) {
  ptyscreen s;
  // Nothing answers, so the request is blanked with CR, 19 spaces and CR, and the height stays 24.
  EXPECT_EQ(s.term.getsize(), 1);
  EXPECT_EQ(s.pty.output(), "\033[100;1H\033[6n\r                   \r");
  EXPECT_EQ(s.term.height, 24);
}

TEST(screen_getsize, absurd_answers_keep_the_height_bounded) {
  struct {
    const char *answer;
    int height;
  } cases[] = {{"\033[0;1R", 24}, {"\033[999;1R", 255}, {"\033x;1R", 24}};
  for (auto &c : cases) {
    ptyscreen s;
    std::thread answer([&] {
      s.pty.outputuntil("\033[6n");
      s.pty.type(c.answer);
    });
    s.term.getsize();
    answer.join();
    // answer + 1 skips the ESC so the failure message stays printable.
    EXPECT_EQ(s.term.height, c.height) << c.answer + 1;
  }
}

TEST(screen_output, character_set_conversion) {
  struct {
    charsett app_out, hw_out;
    std::string text, bytes;
  } cases[] = {
      {0, 2, "\x84pfel \x94l \x81" "ber Stra\xE1" "e", "aepfel oel ueber Strasse"},
      {0, 2, "\x8Epfel \x99" "FEN \x9A", "Aepfel OEFEN UE"},
      {0, 2, "\x8E\x84", "Aeae"},
      {0, 2, "Caf\x82 \xC9\xCD\xBB", "Cafe +-+"},
      {0, 1, "\x84\x94\x81\xE1\x8E", "\xE4\xF6\xFC\xDF\xC4"},
      {1, 0, "\xE4\xF6\xFC\xDF\xC4", "\x84\x94\x81\xE1\x8E"},
      {1, 2, "\xC4rger \xC4RGER \xE9t\xE9", "Aerger AERGER ete"},
      {1, 1, "\xE4", "\xE4"},
      {0, 0, "\x84", "\x84"},
  };
  for (auto &c : cases) {
    ptyscreen s;
    s.term.set_app_out_charset(c.app_out);
    s.term.hw_out = c.hw_out;
    // printf returns the length of the unconverted text, not of the bytes written: "\x84pfel"
    // grows to "aepfel" on an ASCII line.
    EXPECT_EQ(s.term.printf("%s", c.text.c_str()), static_cast<int>(c.text.size()));
    EXPECT_EQ(s.pty.output(), c.bytes) << c.app_out << "->" << c.hw_out << " " << c.bytes;
  }
}

TEST(screen_output, conversion_cuts_at_whole_characters) {
  char out[6];
  // With 6 bytes of room, "a" + "ae" + "ae" = 5 bytes plus terminator fits. With 5 bytes of room
  // the second "ae" would need 6, so output stops at 3 bytes rather than writing half a character.
  EXPECT_EQ(convert_out_str(0, 2, "a\x84\x84", 3, out, sizeof out), 5u);
  EXPECT_STREQ(out, "aaeae");
  char small[5];
  EXPECT_EQ(convert_out_str(0, 2, "a\x84\x84", 3, small, sizeof small), 3u);
  EXPECT_STREQ(small, "aae");
}

TEST(screen_output, long_text_is_cut_not_overrun) {
  testroot root;
  ptyscreen s;
  std::string text(3000, 'x');
  std::string got;
  // The reader drains the master side while printf writes, so a full pty buffer cannot block the
  // write.
  std::thread reader([&] { got = s.pty.output(300); });
  // 3000 bytes are cut to screenprintfmax, and the cut is logged.
  EXPECT_EQ(s.term.printf("%s", text.c_str()), screenprintfmax);
  reader.join();
  EXPECT_EQ(got, std::string(screenprintfmax, 'x'));
  EXPECT_NE(root.logmessages().find("vsprintf Ueberlauf"), std::string::npos);
}

TEST(screen_output, ascii_growth_of_a_full_text_fits) {
  testroot root;
  ptyscreen s;
  s.term.set_app_out_charset(0);
  // Every 0x84 becomes "ae" on an ASCII line, so the converted output of a full-length text is
  // exactly twice screenprintfmax.
  std::string text(screenprintfmax, '\x84');
  std::string got;
  std::thread reader([&] { got = s.pty.output(300); });
  s.term.printf("%s", text.c_str());
  reader.join();
  EXPECT_EQ(got.size(), 2u * screenprintfmax);
}

TEST(screen_line, hangup_sets_line_gone) {
  ptyscreen s;
  // Closing the master side is a hang-up for the slave the terminal holds.
  close(s.pty.master);
  s.pty.master = -1;
  s.term.printf("hallo");
  char c;
  s.term.readchar(&c);
  EXPECT_EQ(s.term.linegone, 1);
  EXPECT_EQ(s.term.readkey(), 0);
  // After the hang-up, printf still reports the length of its text, 7, though nothing reaches a
  // line.
  EXPECT_EQ(s.term.printf("noch da"), 7);
}

TEST(screen_line, closed_pipe_on_standard_output_does_not_kill) {
  // The read end of the pipe is closed before it becomes standard output, so writing to it fails.
  // Exit code 0 shows that the process survived and marked the line gone, while 3 and 4 tell a
  // failed setup from an unset linegone.
  EXPECT_EXIT(
      {
        int p[2];
        if (pipe(p) != 0) _exit(3);
        close(p[0]);
        dup2(p[1], STDOUT_FILENO);
        devterminalt t;
        t.assign_to_file("");
        t.open();
        t.printf("hallo");
        _exit(t.linegone == 1 ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(screen_line, device_that_cannot_be_opened_is_logged) {
  testroot root;
  devterminalt t;
  // A missing path and a plain file are both refused with 1, fd stays -1, and the log names the
  // file that failed.
  EXPECT_EQ(t.assign_to_file((root.dir + "nothing").c_str()), 1);
  EXPECT_EQ(t.fd, -1);
  root.put("plain", "x");
  EXPECT_EQ(t.assign_to_file((root.dir + "plain").c_str()), 1);
  EXPECT_NE(root.logmessages().find("devterminalt::assign_to_file: Failed to open \"" + root.dir +
                                    "plain\""),
            std::string::npos);
}

TEST(screen_line, raw_mode_while_open_and_restored_by_close) {
  testpty pty;
  struct termios before = pty.settings();
  // Canonical mode on before open makes the later comparison meaningful.
  ASSERT_TRUE(before.c_lflag & ICANON);
  devterminalt t;
  ASSERT_EQ(t.assign_to_file(pty.path.c_str()), 0);
  ASSERT_EQ(t.open(), 0);
  // While open, ICANON and ECHO are both off, and close brings lflag, iflag and oflag back to
  // their earlier values.
  EXPECT_FALSE(pty.settings().c_lflag & (ICANON | ECHO));
  t.close();
  struct termios after = pty.settings();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
}

// Runs how in a child that has the pty in raw mode; the settings must be
// back afterwards whatever ended the child.
void expectrestored(const char *what, const std::function<void(devterminalt &)> &how) {
  testpty pty;
  // The settings are read from the parent's side of the pty before and after the child, so changes
  // the child makes to the shared terminal are visible here.
  struct termios before = pty.settings();
  pid_t pid = fork();
  if (pid == 0) {
    devterminalt t;
    // Exit code 3 marks a failed setup in the child, separate from the exits the cases cause.
    if (t.assign_to_file(pty.path.c_str()) != 0 || t.open() != 0) _exit(3);
    how(t);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  struct termios after = pty.settings();
  EXPECT_EQ(after.c_lflag, before.c_lflag) << what;
  EXPECT_EQ(after.c_iflag, before.c_iflag) << what;
  EXPECT_EQ(after.c_oflag, before.c_oflag) << what;
}

TEST(screen_line, settings_restored_on_every_way_out) {
  testroot root;
  expectrestored("exit without close", [](devterminalt &) { exit(0); });
  expectrestored("SIGTERM", [](devterminalt &) { raise(SIGTERM); });
  expectrestored("SIGINT", [](devterminalt &) { raise(SIGINT); });
  expectrestored("SIGHUP", [](devterminalt &) { raise(SIGHUP); });
  // Attribute 99 is unknown, so setattr ends the process through the internal error path.
  expectrestored("internal error", [](devterminalt &t) { t.setattr(99, 0); });
  // The signal still ends the process as it would have.
  testpty pty;
  pid_t pid = fork();
  if (pid == 0) {
    devterminalt t;
    if (t.assign_to_file(pty.path.c_str()) != 0 || t.open() != 0) _exit(3);
    raise(SIGTERM);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // WIFSIGNALED with SIGTERM shows that the process still ended by the signal itself and not by a
  // normal exit.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

}  // namespace

namespace {

// A line that takes nothing (nobody reads the other side) holds a writer
// no longer than the guard; the rest is dropped, the process goes on.
TEST(screen_line, stuck_line_releases_the_writer_after_the_guard) {
  testpty pty;
  devterminalt t;
  ASSERT_EQ(t.assign_to_file(pty.path.c_str()), 0);
  ASSERT_EQ(t.open(), 0);
  // The guard is cut to one second, and each round must take about that long, at least 900 ms and
  // under 5000.
  t.guardseconds = 1;
  // With no reader on the master side, the test relies on 256 KiB being more than the pty takes,
  // so writeraw must return having sent less.
  std::string block(256 * 1024, 'x');
  // A second round shows that the guard still works after it has expired once.
  for (int round = 0; round < 2; ++round) {
    auto start = std::chrono::steady_clock::now();
    size_t sent = t.writeraw(block.data(), block.size());
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(sent, block.size()) << round;
    EXPECT_GE(ms, 900) << round;
    EXPECT_LT(ms, 5000) << round;  // about one guard, not forever
  }
  EXPECT_EQ(t.linegone, 0);  // a stopped line is not a hung-up one
}

}  // namespace
