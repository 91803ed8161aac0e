// Writes the seed corpora of all harnesses: lx_fuzz_seeds <folder>.

#include "BoothFuzz.h"
#include "CarpaintFuzz.h"
#include "DecodeFuzz.h"
#include "DefinitionsFuzz.h"
#include "DisplayProfileFuzz.h"
#include "EngineFuzz.h"
#include "FuzzTargets.h"
#include "ItemsFuzz.h"
#include "MaterialHandlerFuzz.h"
#include "LegacyFuzz.h"
#include "VerdictStoreFuzz.h"

#include <cstdio>

// Answers 2 for a wrong argument count, 1 when the writers report no file at all and 0 otherwise,
// so one harness without seeds does not fail the run.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    lxfuzz::initialize();
    // The operands of + may be evaluated in any order, so no writer may count on another having
    // run first; what they share has to be set up by initialize() above.
    const std::size_t written = lxfuzz::writeSeeds(argv[1]) + lxfuzz::writeEngineSeeds(argv[1]) +
                                lxfuzz::writeItemsSeeds(argv[1]) + lxfuzz::writeDecodeSeeds(argv[1]) +
                                lxfuzz::writeCarpaintSeeds(argv[1]) + lxfuzz::writeDefinitionsSeeds(argv[1]) +
                                lxfuzz::writeBoothSeeds(argv[1]) +
                                lxfuzz::writeMaterialHandlerSeeds(argv[1]) +
                                lxfuzz::writeLegacySeeds(argv[1]) + lxfuzz::writeDisplayProfileSeeds(argv[1]) +
                                lxfuzz::writeVerdictStoreSeeds(argv[1]);
    std::printf("%zu seed files written below %s\n", written, argv[1]);
    return written > 0 ? 0 : 1;
}
