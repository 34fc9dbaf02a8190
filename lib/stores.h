// The kinds of keyed profile store besides folders: users, groups, bank
// data, charge profiles, clients, devices, tickets and language files. Each
// fixes where its file lies and which lock kind guards it.
#ifndef TARN_STORES_H
#define TARN_STORES_H

#include "pt.h"
#include "util.h"

// 1 when name can stand as one directory or file name below a store's
// directory: not empty, no "/", and not "." or "..". Names from users and
// the command line that fail would lead out of the store's directory.
int storenameok(const char *name);

// A user's profile: box "user/<name>/profile", lock kind "userprofile" (the
// lock under which the user profile and its account files change).
class userpt : public pt {
public:
  // 0600: the file holds private data.
  mode_t createmode() const override;
  userpt();
  explicit userpt(const char *username);
  // dir = box "user/<name>/", path = dir + "profile"; both empty for a name
  // that fails storenameok, so that nothing is read or written.
  void setfilename() override;
  // Not supported; return 1.
  int add() override;
  int del() override;
};

// A group's profile: box "gruppen/<name>/profile", lock kind "groupprofile".
class grouppt : public pt {
public:
  // 0600: the file holds private data.
  mode_t createmode() const override;
  grouppt();
  explicit grouppt(const char *groupname);
  // dir = box "gruppen/<name>/", path = dir + "profile" (empty for a bad
  // name).
  void setfilename() override;
  int add() override;
  int del() override;
};

// A user's direct-debit data: box "user/<name>/einzug", lock kind
// "bankprofile".
class bankpt : public pt {
public:
  // 0600: the file holds private data.
  mode_t createmode() const override;
  bankpt();
  explicit bankpt(const char *username);
  // dir = box "user/<name>/", path = dir + "einzug" (empty for a bad name).
  void setfilename() override;
  int add() override;
  int del() override;
};

// The charge profile of one menu for one group: box "gruppen/<group>/
// <menu>.chg", lock kind "chargeinfo". The store's name is the menu; an
// empty group (a user without group) gives box "gruppen/<menu>.chg".
class chargeinfopt : public pt {
public:
  char group[textmax + 1];

  chargeinfopt();
  // Group and menu are cut to 99 characters.
  chargeinfopt(const char *groupname, const char *menu);
  // dir = box "gruppen/<group>/", path = dir + "<name>.chg"; empty when the
  // menu fails storenameok, or the group is not empty and fails it.
  void setfilename() override;
  // Also copies the group.
  void copy_from(const pt &other) override;
  int add() override;
  int del() override;
  // Also empties the group.
  void initialize() override;
};

// A client system's profile: root "system/clients/<name>/profile", lock kind
// "client".
class clientpt : public pt {
public:
  // 0600: the file holds private data.
  mode_t createmode() const override;
  clientpt();
  explicit clientpt(const char *clientname);
  // dir = root "system/clients/<name>/", path = dir + "profile" (empty for a
  // bad name).
  void setfilename() override;
  int add() override;
  int del() override;
};

// A port's device settings: root "port/<n>/device" with n the decimal
// number at the start of the name, lock kind "device".
class devicept : public pt {
public:
  devicept();
  explicit devicept(const char *portname);
  // dir = root "port/<n>/", path = dir + "device".
  void setfilename() override;
  int add() override;
  int del() override;
};

// A ticket's profile: box "ticket/" and one directory level per character
// of the name ("471" lives in "ticket/4/7/1/profile"), lock kind "ticket".
class ticketpt : public pt {
public:
  ticketpt();
  explicit ticketpt(const char *ticketname);
  // dir = box "ticket/" + "<c>/" per character, path = dir + "profile";
  // both empty when the name is empty or the path would not fit its 199
  // characters.
  void setfilename() override;
  // Creates the directory chain below box "ticket/" (mode 0700, levels that
  // exist stay). A level that cannot be created ends the process ("failed
  // to mkdir %s"). 0 = made; 1 = the name is empty or too long for a path.
  int add() override;
  // Not supported; return 1.
  int del() override;
};

// A language file: root "system/<name>.nls", lock kind "nls".
class nlspt : public pt {
public:
  nlspt();
  explicit nlspt(const char *language);
  // dir = root "system/", path = dir + "<name>.nls" (empty for a bad name).
  void setfilename() override;
  int add() override;
  int del() override;
};

#endif
