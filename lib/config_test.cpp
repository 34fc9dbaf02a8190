/*
 * Tests the configuration reader against temporary system roots: testroot supplies a root
 * directory and captures the log, and configroot adds a root system profile and a box profile for
 * box "box". Most tests fill the profiles, run read on the global config, and compare members and
 * the exact log text, so every warning and error line is part of what is checked. The rest check
 * gettarndir against the environment, the constructor defaults, the IPv4 helpers and mkboxdir.
 */
#include "config.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "testroot.h"

namespace {

TEST(gettarndir, fromEnvironment) {
  struct {
    const char *env;  // nullptr: unset
    const char *tarndir;
  } rows[] = {
      {"/srv/box", "/srv/box/"},    // "/" appended
      {"/srv/box/", "/srv/box//"},  // appended even after one
      {"", "/home/tarn/"},          // empty counts as unset
      {nullptr, "/home/tarn/"},
  };
  // One object is reused; each gettarndir call overwrites tarndir.
  configt c;
  for (const auto &r : rows) {
    if (r.env)
      setenv("TARNDIR", r.env, 1);
    else
      unsetenv("TARNDIR");
    EXPECT_EQ(c.gettarndir(), 0);
    EXPECT_STREQ(c.tarndir, r.tarndir) << (r.env ? r.env : "(unset)");
  }
  // A value too long is cut so that the result still ends in "/".
  setenv("TARNDIR", std::string(300, 'd').c_str(), 1);
  c.gettarndir();
  EXPECT_EQ(std::string(c.tarndir), std::string(198, 'd') + "/");
  unsetenv("TARNDIR");
}

TEST(configt, defaults) {
  configt c;
  EXPECT_STREQ(c.brtunzustellbar, "/SYS/UNZUSTELLBAR/BRT");
  EXPECT_STREQ(c.prvunzustellbar, "/SYS/UNZUSTELLBAR/PRV");
  EXPECT_STREQ(c.currency_symbol, "DM");
  EXPECT_EQ(c.currency_scale, 2);
  EXPECT_EQ(c.tzeast, 1);
  EXPECT_EQ(c.sommerzeit, 1);
  const uint8_t colors[6] = {16, 16, 7, 4, 15, 1};
  EXPECT_EQ(memcmp(c.colors, colors, 6), 0);
  EXPECT_EQ(c.homepage_maxfilesize, 2000000);
  EXPECT_STREQ(c.webonline_bgcolor, "#c0c0c0");
  EXPECT_STREQ(c.webonline_thbgcolor, "#ff0000");
  EXPECT_STREQ(c.webonline_thfcolor, "#ffffff");
  EXPECT_STREQ(c.webonline_tablebgcolor1, "#efefef");
  EXPECT_STREQ(c.webonline_tablebgcolor2, "#c9c9c9");
  EXPECT_EQ(c.prearc_maxsize1, 5000000);
  EXPECT_EQ(c.prearc_maxsize2, 500000);
  EXPECT_EQ(c.spoolzcm_checkabs, 1);
  EXPECT_EQ(c.spoolzcn_checkabs, 1);
  EXPECT_NE(c.defaulturl[0], 0);
  // A fresh object starts with empty tables.
  EXPECT_EQ(c.nettypedb.count(), 0);
  EXPECT_EQ(c.groupdb.count(), 0);
}

TEST(inetaddress, parseAndPrint) {
  EXPECT_EQ(getinternetaddress("10.1.2.3"), inet_addr("10.1.2.3"));
  EXPECT_EQ(getinternetaddress("host.example"), 0u);  // no digit first
  // The empty string gives 0, since its terminator is no digit.
  EXPECT_EQ(getinternetaddress(""), 0u);
  EXPECT_EQ(getinternetaddress("1.2.3.999"), 0xFFFFFFFFu);  // malformed
  char buf[textmax + 1];
  EXPECT_STREQ(makeinternetdotaddress(inet_addr("192.168.0.17"), buf), "192.168.0.17");
}

// A system root with box "box" and its profiles.
struct configroot : testroot {
  // Both profiles must exist for read to succeed; by default the root profile names box "box" and
  // the box profile is empty.
  configroot(const std::string &rootprofile = "boxname=box\n",
             const std::string &boxprofile = "") {
    put("system/profile", rootprofile);
    put("box/system/profile", boxprofile);
  }
};

TEST(configread, boxNameFromArgumentOrProfiles) {
  {
    configroot root("");
    // The argument is lower-cased; the empty root profile does no harm, as no name is looked up.
    EXPECT_EQ(config.read("BoX"), 0);
    EXPECT_STREQ(config.boxname, "box");
    EXPECT_EQ(std::string(config.boxdir), root.dir + "box/");
    char cwd[300];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd) + "/", root.dir);  // working directory is the root
  }
  {
    configroot root("boxname=Box\n");  // from the root system profile
    EXPECT_EQ(config.read(), 0);
    EXPECT_STREQ(config.boxname, "box");
    // The root profile names the same box, so isdefaultbox is 1.
    EXPECT_EQ(config.isdefaultbox, 1);
  }
  {
    configroot root("boxname=other\n");  // the port profile wins
    // The port 0 profile is asked before the root profile, so its name wins.
    root.put("port/0/profile", "boxname=box\n");
    root.put("other/system/profile", "");
    EXPECT_EQ(config.read(""), 0);
    EXPECT_STREQ(config.boxname, "box");
    EXPECT_EQ(config.isdefaultbox, 0);  // root names another box
  }
  {
    configroot root("organisation=x\n");
    EXPECT_EQ(config.read(), 1);
    EXPECT_EQ(root.logmessages(), "configt::read: FATAL: Kein Boxname!\n");
  }
}

TEST(configread, boxNameErrors) {
  struct {
    const char *profile;
    const char *log;
  } rows[] = {
      {"boxname=ab_cd\n", "configt::read: FATAL: boxname \"ab_cd\" enth\x84lt ung\x81ltiges Zeichen!\n"},
      {"boxname=a.b_c\n",
       "configt::read: FATAL: boxname \"a.b_c\" enth\x84lt ung\x81ltiges Zeichen!\n"
       "configt::read: FATAL: boxname \"a.b_c\" enth\x84lt ung\x81ltiges Zeichen!\n"},
      {"boxname=abcdefghi\n", "configt::read: FATAL: boxname zu lang!\n"},
      // A later valid line after an invalid one is not taken either.
      {"boxname=a_b\nboxname=good\n",
       "configt::read: FATAL: boxname \"a_b\" enth\x84lt ung\x81ltiges Zeichen!\n"},
  };
  // Each row fails, leaves boxname empty and logs exactly its lines; "a.b_c" logs twice because
  // dot and underscore are both invalid in a box name.
  for (const auto &r : rows) {
    configroot root(r.profile);
    EXPECT_EQ(config.read(), 1) << r.profile;
    EXPECT_STREQ(config.boxname, "") << r.profile;
    EXPECT_EQ(root.logmessages(), r.log) << r.profile;
  }
  // Bytes from 128 pass; exactly 8 characters are allowed.
  configroot root("boxname=\x8e" "bcdefgh\n");
  root.put("\x84" "bcdefgh/system/profile", "");
  EXPECT_EQ(config.read(), 0);
  EXPECT_STREQ(config.boxname, "\x84" "bcdefgh");
}

TEST(configread, twoBoxNamesLaterWins) {
  // Both names are valid, so the later one replaces the earlier with one warning.
  configroot root("boxname=first\nboxname=box\n");
  EXPECT_EQ(config.read(), 0);
  EXPECT_STREQ(config.boxname, "box");
  EXPECT_EQ(root.logmessages(), "configt::read: Warnung: boxname ist zweimal definiert!\n");
}

TEST(configread, keyTableWithAliases) {
  configroot root(
      "boxname=box\n"
      "organization=Tarn e.V.\n"
      "domain=.Example.ORG\n"
      "abs_host=.Host.Example\n"
      "antrag_gruppe=Neu\n"
      "antrag.mail=sysop\n"
      "unzustellbar.prv=/SYS/P\n"
      "brtunzustellbar=" + std::string(60, 'b') + "\n"
      "currency.symbol=EUR\n"
      "MWSTSATZ=16\n"
      "currency.scale=300\n"
      "archieserver=archie\n"
      "defaulturl=http://box/\n"
      "homepagemaxfilesize=12345\n"
      "homepage.dir=/home\n"
      "homepageurl=http://box/~\n"
      "homepage.domainsuffix=example.org/\n"
      "homepage.domainprefix=home.\n"
      "webonline.bgcolor=#1\nwebonline.thbgcolor=#2\nwebonline.thfcolor=#3\n"
      "webonline.tablebgcolor1=#4\nwebonline.tablebgcolor2=#5\n"
      "radius.auth_server=10.0.0.1\nradius_acct_server=10.0.0.2\n"
      "radius.secret=geheim\nradius_ip_address=10.0.0.3\n"
      "zeitzone=MEZ\nsommerzeit=0\n"
      "color.1v=1\ncolor.1h=2\ncolor.2v=3\ncolor.2h=4\ncolor.3v=5\ncolor.3h=6\n"
      "comport=/dev/ttyS0\nconsole=tty1\ndte=38400\npublic_terminal=1\nconsole_charset=1\n"
      "telefon=+49 40 123\nslipaddr=192.168.1.1\n"
      "prearc.maxsize1=  -7\nprearc.maxsize2=abc\n"
      "spoolzcm.checkabs=0\nspoolzcn.checkabs=0\n");
  ASSERT_EQ(config.read(), 0) << root.logmessages();
  // Every key is known, so nothing is logged.
  EXPECT_EQ(root.logmessages(), "");
  EXPECT_STREQ(config.organisation, "Tarn e.V.");
  EXPECT_STREQ(config.domain, "example.org");
  EXPECT_STREQ(config.abs_host, ".host.example");  // abs_host keeps its "."
  EXPECT_STREQ(config.antrag_gruppe, "Neu");
  EXPECT_STREQ(config.antrag_mail, "sysop");
  EXPECT_STREQ(config.prvunzustellbar, "/SYS/P");
  // A 60-byte value is cut to 39.
  EXPECT_EQ(std::string(config.brtunzustellbar), std::string(39, 'b'));  // cut to 39
  EXPECT_STREQ(config.currency_symbol, "EUR");
  EXPECT_EQ(config.mwstsatz, 16);
  // 300 - 256 = 44.
  EXPECT_EQ(config.currency_scale, 44);  // low 8 bits of 300
  EXPECT_STREQ(config.archieserver, "archie");
  EXPECT_STREQ(config.defaulturl, "http://box/");
  EXPECT_EQ(config.homepage_maxfilesize, 12345);
  EXPECT_STREQ(config.homepage_dir, "/home/");
  EXPECT_STREQ(config.homepage_url, "http://box/~/");
  EXPECT_STREQ(config.homepage_domainsuffix, "example.org/");
  // One trailing "." is removed.
  EXPECT_STREQ(config.homepage_domainprefix, "home");
  EXPECT_STREQ(config.webonline_bgcolor, "#1");
  EXPECT_STREQ(config.webonline_thbgcolor, "#2");
  EXPECT_STREQ(config.webonline_thfcolor, "#3");
  EXPECT_STREQ(config.webonline_tablebgcolor1, "#4");
  EXPECT_STREQ(config.webonline_tablebgcolor2, "#5");
  EXPECT_EQ(config.radius_auth_server, inet_addr("10.0.0.1"));
  EXPECT_EQ(config.radius_acct_server, inet_addr("10.0.0.2"));
  EXPECT_EQ(config.radius_ip_address, inet_addr("10.0.0.3"));
  EXPECT_STREQ(config.radius_secret, "geheim");
  EXPECT_EQ(config.sommerzeit, 0);
  // zeitzone is accepted but sets nothing.
  EXPECT_EQ(config.tzhours, 0);
  const uint8_t colors[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(memcmp(config.colors, colors, 6), 0);
  EXPECT_STREQ(config.comport, "/dev/ttyS0");
  EXPECT_STREQ(config.console, "tty1");
  EXPECT_EQ(config.dte, 38400);
  EXPECT_EQ(config.public_terminal, 1);
  EXPECT_EQ(config.console_charset, 1u);
  EXPECT_STREQ(config.telefon, "+49 40 123");
  EXPECT_EQ(config.slipaddr, inet_addr("192.168.1.1"));
  // Leading blanks and a sign are allowed.
  EXPECT_EQ(config.prearc_maxsize1, -7);
  EXPECT_EQ(config.prearc_maxsize2, 0);  // not a number
  EXPECT_EQ(config.spoolzcm_checkabs, 0);
  EXPECT_EQ(config.spoolzcn_checkabs, 0);
  EXPECT_EQ(config.isdefaultbox, 1);
}

TEST(configread, rootOnlyKeysInBoxProfile) {
  // Root-only keys in the box profile are logged as unknown and not applied; its boxname line is
  // skipped without a warning, while currency.symbol applies.
  configroot root("boxname=box\nprvunzustellbar=/ROOT/PRV\n",
                  "prvunzustellbar=/BOX/PRV\nsommerzeit=0\nzeitzone=MEZ\nboxname=other\n"
                  "unknown.key=1\ncurrency.symbol=EUR\n");
  // Unknown keys only warn, so read still succeeds.
  EXPECT_EQ(config.read(), 0);
  EXPECT_STREQ(config.prvunzustellbar, "/ROOT/PRV");
  EXPECT_EQ(config.sommerzeit, 1);
  EXPECT_STREQ(config.currency_symbol, "EUR");
  EXPECT_EQ(root.logmessages(),
            "configt::doread: Warnung: Unbekannter Eintrag \"prvunzustellbar\"!\n"
            "configt::doread: Warnung: Unbekannter Eintrag \"sommerzeit\"!\n"
            "configt::doread: Warnung: Unbekannter Eintrag \"zeitzone\"!\n"
            "configt::doread: Warnung: Unbekannter Eintrag \"unknown.key\"!\n");
}

TEST(configread, laterProfilesOverride) {
  configroot root("boxname=box\norganisation=root\ntelefon=root\nconsole=root\n",
                  "organisation=box\ntelefon=box\n");
  root.put("port/0/profile", "organisation=port\n");
  // Each key keeps the value of the last profile that sets it: port for organisation, box for
  // telefon, root for console.
  EXPECT_EQ(config.read(), 0);
  EXPECT_STREQ(config.organisation, "port");
  EXPECT_STREQ(config.telefon, "box");
  EXPECT_STREQ(config.console, "root");
}

TEST(configread, domainErrors) {
  struct {
    const char *line;
    const char *domain;  // stored value
    const char *log;
  } rows[] = {
      {"domain=a_b!c.de", "a_b!c.de",
       "configt::doread: FATAL: domain enth\x84lt ung\x81ltiges Zeichen!\n"
       "configt::doread: FATAL: domain enth\x84lt ung\x81ltiges Zeichen!\n"},
      {"domain=", "", ""},
  };
  // Bad bytes are logged one per byte but the value is stored; read returns 1 and skips the box
  // profile. An empty domain is no error.
  for (const auto &r : rows) {
    configroot root(std::string("boxname=box\n") + r.line + "\n", "organisation=box\n");
    EXPECT_EQ(config.read(), r.log[0] ? 1 : 0) << r.line;
    EXPECT_STREQ(config.domain, r.domain) << r.line;
    EXPECT_EQ(root.logmessages(), r.log) << r.line;
    // An error in the root profile stops reading: the box profile is not read.
    EXPECT_STREQ(config.organisation, r.log[0] ? "" : "box") << r.line;
  }
  // Both over-long values in one file are checked, since an error does not stop the file; neither
  // is stored.
  configroot root("boxname=box\ndomain=" + std::string(51, 'a') + "\nabs_host=" +
                  std::string(51, 'a') + "\n");
  EXPECT_EQ(config.read(), 1);
  EXPECT_STREQ(config.domain, "");
  EXPECT_STREQ(config.abs_host, "");
  EXPECT_EQ(root.logmessages(),
            "configt::doread: FATAL: domain zu lang!\nconfigt::doread: FATAL: abs_host zu lang!\n");
  // 50 bytes are within the limit; the space in abs_host is invalid, logged once, and the value is
  // still stored.
  configroot ok("boxname=box\ndomain=" + std::string(50, 'a') + "\nabs_host=a b\n");
  EXPECT_EQ(config.read(), 1);
  EXPECT_EQ(std::string(config.domain), std::string(50, 'a'));
  EXPECT_STREQ(config.abs_host, "a b");
  EXPECT_EQ(ok.logmessages(), "configt::doread: FATAL: abs_host enth\x84lt ung\x81ltiges Zeichen!\n");
}

TEST(configread, rootProfileBoxNameRules) {
  // The port profile supplies the name, so getboxname never reads the root profile; only doread
  // meets the over-long second line and fails.
  configroot root("boxname=box\nboxname=toolongname\n");
  root.put("port/0/profile", "boxname=box\n");
  EXPECT_EQ(config.read(), 1);
  EXPECT_EQ(root.logmessages(), "configt::doread: FATAL: boxname zu lang!\n");
}

TEST(configread, lineWithoutSeparatorEndsThatFileOnly) {
  // The line without a separator ends the root profile, so telefon is lost; the getboxname pass
  // and the doread pass each warn once, the box profile is still read, and read succeeds.
  configroot root("boxname=box\norganisation=root\nbroken line\ntelefon=lost\n",
                  "console=box\n");
  EXPECT_EQ(config.read(), 0);
  EXPECT_STREQ(config.organisation, "root");
  EXPECT_STREQ(config.telefon, "");
  EXPECT_STREQ(config.console, "box");
  EXPECT_EQ(root.logmessages(),
            "configt::read: Warnung: Fehler in der Konfigurationsdatei!\n"
            "configt::doread: Warnung: Fehler in der Konfigurationsdatei!\n");
}

TEST(configread, missingProfiles) {
  {
    testroot root;  // no root system profile
    EXPECT_EQ(config.read("box"), 1);
  }
  {
    testroot root;
    root.put("system/profile", "");  // no box profile
    // A missing box profile fails without a log line.
    EXPECT_EQ(config.read("box"), 1);
    EXPECT_EQ(root.logmessages(), "");
  }
}

TEST(configread, homepageDirOfFullLength) {
  configroot root("boxname=box\nhomepage.dir=" + std::string(120, 'h') + "\n");
  EXPECT_EQ(config.read(), 0);
  // 120 bytes are cut to 99; the last gives way to "/", leaving 98 plus "/".
  EXPECT_EQ(std::string(config.homepage_dir), std::string(98, 'h') + "/");
}

TEST(configread, fillsTables) {
  configroot root;
  // The flag file and group directory sit under the box directory, which read knows only after the
  // name is settled.
  root.put("box/system/flags", "Mod\n");
  root.mkdirs("box/gruppen/Gast");
  EXPECT_EQ(config.read(), 0);
  EXPECT_EQ(config.nettypedb.index("ZConnect"), 3);
  EXPECT_EQ(config.netpackerdb.index("ZIP"), 0);
  EXPECT_EQ(config.netprotocoldb.index("Hydra"), 3);
  EXPECT_EQ(config.grouptypedb.index("NNTP"), 3);
  EXPECT_EQ(config.internalflagdb.index("SEND_MAIL"), 17);
  EXPECT_EQ(config.userflagdb.index("mod"), 0);
  EXPECT_EQ(config.groupdb.index("gast"), 0);
}

TEST(mkboxdir, namedOrCurrentBox) {
  configroot root;
  // Without a name, mkboxdir uses config.boxname, set directly here.
  textcopy(config.boxname, "box");
  char dst[pathmax + 1];
  mkboxdir(dst);
  EXPECT_EQ(std::string(dst), root.dir + "box/");
  mkboxdir(dst, "other");
  EXPECT_EQ(std::string(dst), root.dir + "other/");
  mkboxdir(config.boxdir, config.boxname);
  EXPECT_EQ(std::string(config.boxdir), root.dir + "box/");
  // Only the whole path is cut to 199, not the name to 99.
  mkboxdir(dst, std::string(120, 'n').c_str());
  EXPECT_EQ(std::string(dst), root.dir + std::string(120, 'n') + "/");
  // The whole path is cut to pathmax, so the trailing "/" is lost.
  mkboxdir(dst, std::string(250, 'n').c_str());
  EXPECT_EQ(std::string(dst), (root.dir + std::string(250, 'n')).substr(0, pathmax));
}

}  // namespace
