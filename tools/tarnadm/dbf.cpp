// tarnadm dbf: the records of a dBase III file.
#include <cstdio>

#include "commands.h"
#include "dbase.h"
#include "textout.h"

// Prints a first line with the names of the chosen fields (all by default)
// and then one line per record with their values as readc gives them, all
// tab-separated. 0 = printed, 1 = the file is no usable dBase III file or
// has no such field.
int cmd_dbf(cmdlinet &cl, int argc, char **argv) {
  (void)cl;
  patht path;
  if (tarnadm_userpath(argv[0], path, sizeof path)) {
    fprintf(stderr, "tarnadm: the file name is too long\n");
    return 1;
  }
  static dbaset db;
  if (db.open(path)) {
    fprintf(stderr, "tarnadm: %s is no readable dBase III file\n", argv[0]);
    return 1;
  }
  int nchosen = argc > 1 ? argc - 1 : db.nfields;
  int *chosen = new int[nchosen];
  for (int i = 0; i < nchosen; i++) {
    chosen[i] = argc > 1 ? db.findfeld(argv[1 + i]) : i;
    if (chosen[i] < 0) {
      fprintf(stderr, "tarnadm: %s has no field \"%s\"\n", argv[0], argv[1 + i]);
      delete[] chosen;
      db.close();
      return 1;
    }
  }
  for (int i = 0; i < nchosen; i++) {
    char name[dbfieldnamemax + 1];
    db.fieldname(chosen[i], name);
    if (i) putchar('\t');
    printfield(stdout, name);
  }
  putchar('\n');
  // A record is read whole before its line is printed, so a failure leaves
  // no half line behind.
  typedef char valuet[256];  // a field is at most 255 bytes long
  valuet *values = new valuet[nchosen];
  int status = 0;
  for (uint32_t r = 0; r < db.records && !status; r++) {
    for (int i = 0; i < nchosen && !status; i++) {
      if (db.readc(r, chosen[i], values[i])) {
        fprintf(stderr, "tarnadm: record %u of %s cannot be read\n", r, argv[0]);
        status = 1;
      }
    }
    for (int i = 0; i < nchosen && !status; i++) {
      if (i) putchar('\t');
      printfield(stdout, values[i]);
    }
    if (!status) putchar('\n');
  }
  delete[] values;
  delete[] chosen;
  db.close();
  return status;
}
