// End-to-end tests of zgate's start-up, command line, exit statuses and
// configuration: the built program is linked into a temporary directory with
// its own zgate.cfg and run there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string banner = "ZGATE - ZConnect <-> RFC Gatesoftware vom 25.09.2000\n\n";

const std::string usage =
    "Aufruf:\n\n"
    "ZGATE Kommando [Optionen]\n\n"
    "M\x94gliche Kommandos:\n\n"
    "UUCP->ZConnect:       ZGATE 3 Quellverzeichnis ZCPuffer Sitename\n"
    "ZConnect->UUCP:       ZGATE 4 ZCPuffer Zielverzeichnis Sitename [Optionen]\n"
    "Spoolen&Prearcen:     ZGATE 5 Sitename [Optionen]\n"
    "Newsbatch->ZConnect:  ZGATE 6 Newsbatch ZCPuffer Sitename\n"
    "Unix-TARN:            ZGATE 7 Systemname [Optionen]\n"
    "TARN/rnews/rmail:     ZGATE 8 Systemname\n\n"
    "m\x94gliche zus\x84tzliche Optionen:\n"
    " -pg       gzip als Packer verwenden\n"
    " -pc       compress als Packer verwenden\n"
    " -pf       freeze als Packer verwenden\n"
    " -ng       keine uucp-grades erzeugen\n"
    " -h        komplette RFC Header zu den ZC-Headern hinzufuegen\n";

const std::string menu = "\nModul w\x84hlen:\n\n1 - zc2uucp\n2 - uucp2zc\n0 - Quit\n\nWahl: ";
const std::string notroot = "Fehler: getuid()==0, ZGATE sollte nicht als Root gestartet werden!\n";
const std::string noteuid = "Fehler: geteuid()!=0, kein Zugriff auf Spoolverzeichnisse!\n";

struct resultt {
  int status;
  std::string out, err;
};

// A gateway installation in a fresh directory: the program linked in as
// "zgate", a "system" directory with an empty board table, a UUCP spool
// "uucp", and (after config) a zgate.cfg whose homedir is the directory
// itself.
struct gatewayt {
  std::string dir;

  gatewayt() {
    char name[] = "/tmp/zgate-e2e.XXXXXX";
    dir = mkdtemp(name);
    chmod(dir.c_str(), 0755);  // readable for the unprivileged user cases
    const char *bin = getenv("TARN_BIN_DIR");
    std::string program = std::string(bin ? bin : TARN_BIN_DIR) + "/zgate";
    // A copy, not a link: a set-user-id start finds its zgate.cfg beside the
    // program file itself, whatever name it was started under.
    std::error_code error;
    EXPECT_TRUE(std::filesystem::copy_file(program, dir + "/zgate", error)) << error.message();
    mkdir((dir + "/system").c_str(), 0755);
    mkdir((dir + "/uucp").c_str(), 0755);
    write("system/newsgrps", "");
  }
  ~gatewayt() { std::system(("rm -rf '" + dir + "'").c_str()); }

  void write(const std::string &name, const std::string &content) const {
    std::ofstream(dir + "/" + name, std::ios::binary) << content;
  }
  std::string read(const std::string &name) const {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool exists(const std::string &name) const { return access((dir + "/" + name).c_str(), F_OK) == 0; }
  void config(const std::string &extra = "") const {
    write("zgate.cfg", "site=mybox\ndomain=example.org\nhomedir=" + dir + "\nuucpspooldir=" + dir +
                           "/uucp\nspooldir=" + dir + "\nzcoutdir=" + dir + "\n" + extra);
  }

  // Runs "zgate args" in the directory (prefix: a command to run it under),
  // with input as standard input; returns status, stdout and stderr.
  resultt run(const std::string &args, const std::string &input = "",
              const std::string &prefix = "") const {
    write(".in", input);
    std::string cmd = "cd '" + dir + "' && " + prefix + " '" + dir + "/zgate' " + args +
                      " <.in >.out 2>.err";
    int w = std::system(cmd.c_str());
    return {WIFEXITED(w) ? WEXITSTATUS(w) : -1, read(".out"), read(".err")};
  }
};

TEST(zgatestartup, noArgumentsShowsUsageWithoutReadingTheConfiguration) {
  gatewayt gw;  // no zgate.cfg at all
  resultt r = gw.run("");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, banner + usage);
  EXPECT_EQ(r.out, "");
}

TEST(zgatestartup, missingConfiguration) {
  gatewayt gw;
  resultt r = gw.run("5 hub");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, banner + "Die Konfigurationsdatei " + gw.dir +
                       "/zgate.cfg konnte nicht ge\x94" "ffnet werden!\n");
}

TEST(zgatestartup, unusableConfigurations) {
  struct rowt {
    const char *cfg;
    const char *err;  // after the banner
  } rows[] = {
      {"domain=d\n", "Fehler: Keine site!\n"},
      {"site=s\n", "Fehler: Keine domain!\n"},
      {"site=s\ngarbage\ndomain=d\n",
       "readconfig: Warnung: Die Konfigurationsdatei ist ung\x81ltig!Fehler: Keine domain!\n"},
  };
  for (const rowt &row : rows) {
    gatewayt gw;
    gw.write("zgate.cfg", row.cfg);
    resultt r = gw.run("5 hub");
    EXPECT_EQ(r.status, 3) << row.cfg;
    EXPECT_EQ(r.err, banner + row.err) << row.cfg;
  }
}

TEST(zgatestartup, commandsArgumentsAndExitStatuses) {
  gatewayt gw;
  gw.config();
  gw.write("buf", "");
  gw.write("batch", "");
  mkdir((gw.dir + "/src").c_str(), 0755);
  const std::string noseqf = "readcount: Warnung: Noch keine " + gw.dir + "/system/seqf vorhanden!\n";
  const std::string longdir(120, 'x');
  // Rows that reach a command's work check only the beginning of its output:
  // the work itself belongs to the command and may say more.
  struct rowt {
    std::string args;
    int status;
    std::string err;  // after the banner
    std::string out;
    bool work = false;
  } rows[] = {
      {"1", 1, "", ""},                                    // commands 1 and 2 do nothing
      {"2", 1, "", ""},
      {"x", 1, "ZGATE: Kommando unbekannt!\n", ""},
      {"''", 1, "ZGATE: Kommando unbekannt!\n", ""},       // empty command word
      {"9 a b c", 1, "ZGATE: Kommando unbekannt!\n", ""},
      {"3 src buf", 1, usage, ""},                         // command 3 wants exactly three
      {"3 src buf hub extra", 1, usage, ""},
      {"3 src nodir/buf hub", 2, "ZGATE: Datei nodir/buf konnte nicht geoeffnet werden!\n", ""},
      {"3 src buf hub", 0, "", "", true},
      {"3 " + longdir + " buf hub", 1,                   // refused, not cut
       "ZGATE: Verzeichnisname " + longdir + " zu lang (hoechstens 98 Zeichen)!\n" + usage, ""},
      {"4 buf " + longdir + " hub", 1,
       "ZGATE: Verzeichnisname " + longdir + " zu lang (hoechstens 98 Zeichen)!\n" + usage, ""},
      {"4 buf dir", 1, usage, ""},                         // too few arguments
      {"4 missing dir hub", 2, "ZGATE: Datei missing konnte nicht geoeffnet werden!\n", noseqf},
      {"4 buf dir hub -x", 1, usage, noseqf},              // options checked after the buffer
      {"4 missing dir hub -x", 2, "ZGATE: Datei missing konnte nicht geoeffnet werden!\n", noseqf},
      {"4x buf dir hub -ng -pg -h /H", 0, "", noseqf, true},     // "4x" is command 4
      {"5", 1, usage, ""},
      {"5 abcdefghi", 3, "ZGATE: Sitename abcdefghi illegal!\n", ""},
      {"5 abcdefgh", 0, "", noseqf, true},
      {"5 abcdefghi -x", 3, "ZGATE: Sitename abcdefghi illegal!\n", ""},  // name checked before options
      {"5 ../x", 3, "ZGATE: Sitename ../x illegal!\n", ""},     // would leave the spool directory
      {"5 '' -pc", 0, "", noseqf, true},                         // an empty name is accepted
      {"5 hub -pc -n", 1, usage, ""},                      // invalid option
      {"6 batch buf", 1, usage, ""},
      {"6 nobatch buf hub", 2, "ZGATE: Datei nobatch konnte nicht geoeffnet werden!\n", ""},
      {"6 batch nodir/buf hub", 2, "ZGATE: Datei nodir/buf konnte nicht geoeffnet werden!\n", ""},
      {"6 batch buf hub ignored", 0, "", "", true},
      {"7", 1, usage, ""},
      {"8", 1, usage, ""},
  };
  for (const rowt &row : rows) {
    unlink((gw.dir + "/system/seqf").c_str());
    resultt r = gw.run(row.args);
    EXPECT_EQ(r.status, row.status) << row.args;
    if (row.work) {
      EXPECT_EQ(r.err.substr(0, banner.size()), banner) << row.args;
      EXPECT_EQ(r.out.substr(0, row.out.size()), row.out) << row.args;
    } else {
      EXPECT_EQ(r.err, banner + row.err) << row.args;
      EXPECT_EQ(r.out, row.out) << row.args;
    }
  }
}

// Command output may go on after the lines a test looks for.
std::string head(const std::string &text, const std::string &expected) {
  return text.substr(0, expected.size());
}

TEST(zgatestartup, sequenceFileReadAndWrittenByTheSpoolCommands) {
  gatewayt gw;
  gw.config();
  gw.write("buf", "");
  gw.write("system/seqf", "70000\n");
  resultt r = gw.run("4 buf . hub");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(head(r.out, "readcount: Warnung: SEQF groesser 0xffff!\n"),
            "readcount: Warnung: SEQF groesser 0xffff!\n");
  EXPECT_EQ(gw.read("system/seqf"), "4464\n");

  gw.write("system/seqf", "");
  const std::string empty = "readcount: Warnung: " + gw.dir + "/system/seqf ist leer!\n";
  r = gw.run("5 hub");
  EXPECT_EQ(head(r.out, empty), empty);
  EXPECT_EQ(gw.read("system/seqf"), "0\n");

  // Commands 3 and 6 leave the counter alone.
  gw.write("system/seqf", "12\n");
  EXPECT_EQ(gw.run("3 . buf hub").status, 0);
  EXPECT_EQ(gw.run("6 buf buf hub").status, 0);
  EXPECT_EQ(gw.read("system/seqf"), "12\n");
}

TEST(zgatestartup, logFileTakesTheLogLines) {
  gatewayt gw;
  gw.config("logfile=zgate.log\n");
  gw.write("buf", "");
  resultt r = gw.run("4 buf . hub");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  const std::string noseqf = "readcount: Warnung: Noch keine " + gw.dir + "/system/seqf vorhanden!\n";
  EXPECT_EQ(head(gw.read("zgate.log"), noseqf), noseqf);

  gw.config("logfile=nodir/zgate.log\nmaillogfile=nodir/mail.log\n");
  r = gw.run("1");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "openlogfiles: Logfile konnte nicht geoeffnet werden!\n"
            "openlogfiles: Maillogfile konnte nicht geoeffnet werden!\n");
}

TEST(zgatestartup, configurationWarningsDoNotStopTheRun) {
  gatewayt gw;
  gw.config("; comment\n# comment\n\nfoo=bar\ngateid=-a\n");
  resultt r = gw.run("x");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, banner + "readconfig: Warnung: Unbekannter zgate.cfg-Eintrag \"foo\"!"
                            "ZGATE: Kommando unbekannt!\n");

  gw.config("garbage\nsite=other\n");  // the pairs before the bad line stay in force
  r = gw.run("1");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, banner + "readconfig: Warnung: Die Konfigurationsdatei ist ung\x81ltig!");
}

TEST(zgatestartup, testMenu) {
  gatewayt gw;
  gw.config();
  struct rowt {
    std::string args, input, out;
  } rows[] = {
      {"d", "q", menu + "0\n\n\n"},         // any case of "D"
      {"D", "0", menu + "0\n\n\n"},
      {"D", "xyzQ", menu + "0\n\n\n"},      // other keys ignored
      {"D", "", menu + "\n"},               // input ends: the menu ends
  };
  for (const rowt &row : rows) {
    resultt r = gw.run(row.args, row.input);
    EXPECT_EQ(r.status, 0) << row.input;
    EXPECT_EQ(r.out, row.out) << row.input;
    EXPECT_EQ(r.err, banner) << row.input;
  }
  // A submenu runs and, once left with "0", the menu comes back.
  const std::string last = menu + "0\n\n\n";
  for (const char *input : {"10q", "20q"}) {
    resultt r = gw.run("D", input);
    EXPECT_EQ(r.status, 0) << input;
    EXPECT_EQ(head(r.out, menu), menu) << input;
    EXPECT_EQ(r.out.substr(menu.size(), 3), std::string(1, input[0]) + "\n\n") << input;
    ASSERT_GE(r.out.size(), last.size()) << input;
    EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last) << input;
  }
}

TEST(zgatestartup, userIdChecksOfCommands7And8) {
  gatewayt gw;
  gw.config();
  if (geteuid() != 0) {
    // An ordinary user: command 7 lacks the spool rights, command 8 runs.
    resultt r = gw.run("7 hub");
    EXPECT_EQ(r.status, 10);
    EXPECT_EQ(r.err, banner + noteuid);
    EXPECT_EQ(gw.run("8 hub").status, 0);
    return;
  }
  // The super-user is refused by both; the name is looked at only afterwards.
  for (const char *args : {"7 hub", "8 hub", "7 abcdefghijk", "8 abcdefghijk -x"}) {
    resultt r = gw.run(args);
    EXPECT_EQ(r.status, 10) << args;
    EXPECT_EQ(r.err, banner + notroot) << args;
  }
  if (std::system("setpriv --ruid=65534 --clear-groups true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "setpriv cannot change the real user id here";
  // Real user unprivileged, effective user root: command 7 runs.
  const std::string ruid = "setpriv --ruid=65534 --clear-groups";
  resultt r = gw.run("7 hub", "", ruid);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(head(r.err, banner), banner);
  EXPECT_TRUE(gw.exists("system/seqf"));  // written back by the effective root
  r = gw.run("7 abcdefghi", "", ruid);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, banner + "ZGATE: Sitename abcdefghi illegal!\n");
  r = gw.run("7 hub -x", "", ruid);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, banner + usage);
  // Both user ids unprivileged: command 7 refuses (effective id first),
  // command 8 runs.
  const std::string nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups";
  r = gw.run("7 abcdefghi", "", nobody);
  EXPECT_EQ(r.status, 10);
  EXPECT_EQ(r.err, banner + noteuid);
  r = gw.run("8 hub", "", nobody);
  EXPECT_EQ(r.status, 0);
}

}  // namespace
