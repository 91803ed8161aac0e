// Compiled against the SDK utilities only, which sit below the material file
// library: its header must not be found. Never part of a normal build.
#include <Wvf/WvfFile.h>
