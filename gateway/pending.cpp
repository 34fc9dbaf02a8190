// Stand-ins for command entry points whose units have not landed yet. Each
// unit removes its stand-in here when it defines the real one.
#include "commands.h"
#include "boards.h"

