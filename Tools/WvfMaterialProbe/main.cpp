// wvf_material_probe: the material file checker the viewer starts beside
// itself. It reads each material file it is handed on its standard input as
// the material file handler does and answers when it is done; a file that
// makes the HDF5 library crash or stall ends or stops it instead, which tells
// the viewer not to open that file itself.
//
// Protocol: "ready\n" once; then per request "<byte count>\n<UTF-8 path>",
// answered by "done\n". Option: --memory-mb <n>, the address-space limit.

#include <Libraries/Materials/Files/MaterialFileGate.h>

int main(int argc, char** argv)
{
    return Libraries::Materials::Files::MaterialFileGate::runHelper(argc, argv);
}
