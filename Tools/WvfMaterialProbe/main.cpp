// wvf_material_probe: the material file checker the viewer starts beside
// itself. It reads each material file it is handed on its standard input as
// the viewer would (the material file handler's reads, or loading one
// material with the engine and its decoders' CPU side) and answers when it is
// done; a file that makes the HDF5 library crash or stall ends or stops the
// reader instead, which tells the viewer not to open that file itself.
//
// Protocol: "ready <count>:<hash>\n" once, the identity of the files the
// checker maps (its executable and the shared libraries it reads through,
// which the viewer makes part of the checker's identity; plain "ready\n"
// when it cannot read its maps); then per request five fields, each
// "<byte count>\n<bytes>": "list" or "load", the UTF-8 path, the material
// name, the representation number and "1" or "0" for Gaussian high-gloss
// fitting. Answered by "reader <pid>\n", then "done\n" when the reader got
// through, or how it ended: "failed signal <n>\n" (ended by signal n: its
// own fault, such as SEGV or ABRT, or one sent from outside, such as KILL
// or TERM, which the viewer does not count against the file) or
// "failed exit <code>\n".
// Options: --memory-mb <n>, the address-space limit; --parent <pid>, the
// viewer that starts it (the helper ends with it, and does not start when it
// is gone already); --reader-limit-ms <n>, the longest it waits for a reader
// before it ends it (the reader's answer is then "failed signal 9").

#include <Libraries/Materials/Files/MaterialFileGate.h>

#include <LUMERIX/mview/materials/WvfMaterial.h>
#include <WvfMaterialProbe/LoadReads.h>

#include <hdf5.h>

#include <exception>
#include <string>

namespace {

// What the viewer reads when it loads the material onto an object
// (LoadReads.h).
void readLoad(const std::wstring& path, const std::string& materialName, int representation,
              bool gaussianHighGloss)
{
    try {
        LUMERIX::mview::WvfMaterial material;
        wvf::probe::readLoad(material, path, materialName, representation, gaussianHighGloss);
    } catch (const std::exception&) {
        // A material the engine refuses is refused the same way in the viewer.
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The library's own set-up (its types, property lists, error stacks) is
    // the same in every reader and reads no file: done once here, before the
    // helper forks its first reader, rather than by each.
    H5open();
    // The library's free lists hand its blocks out again without malloc,
    // with whatever an earlier read left in them: off, so that every block
    // it takes comes from malloc, filled with the pattern the gate's
    // readers fill their memory with.
    H5set_free_list_limits(0, 0, 0, 0, 0, 0);
    return Libraries::Materials::Files::MaterialFileGate::runHelper(argc, argv, &readLoad);
}
