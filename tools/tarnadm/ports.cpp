// tarnadm ports: the port status file.
#include <cstdio>

#include "commands.h"
#include "portinfo.h"
#include "textout.h"

// Prints every port with a status as "<port>\t<status>\t<status text>\t<line
// name>". A missing or broken status file is rebuilt empty by the library
// (and then lists nothing). Returns 0.
int cmd_ports(cmdlinet &cl, int argc, char **argv) {
  (void)cl, (void)argc, (void)argv;
  for (unsigned port = 0; port < portinfocount; port++) {
    if (portinfo.read(port) || portinfo.readrecord.status == 0) continue;
    char text[textmax + 1];
    portinfo.getstatusstring(text);
    printf("%u\t%u\t", port, portinfo.readrecord.status);
    printfield(stdout, text);
    putchar('\t');
    printfield(stdout, portinfo.readrecord.linename);
    putchar('\n');
  }
  return 0;
}
