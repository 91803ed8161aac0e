#pragma once
// Private helpers shared by the representation node sources.

#include <Wvf/WvfBaseNode.h>

namespace wvf {

class WvfRepresentationNode;

// "Version" as three int32 values; false when absent or of another count.
bool readVersionTriple(const WvfBaseNode& node, WvfVersion& version);
// Writes "Version", or removes it when `version` equals `absent`; raises the
// enclosing representations and has the file recompute its version when asked.
void writeVersionTriple(WvfBaseNode& node, const WvfVersion& version, const WvfVersion& absent, bool raiseEnclosing,
                        bool updateFile);

// The default sizes of a representation: the largest of its used resources'
// (without their legacy places), for the millimetres of a CarPaint2
// representation without any also the material's resource "CARPAINT", and
// the representation info's, whichever is largest.
float defaultSizeMM(WvfRepresentationNode& node, bool width);
int defaultSizePixels(WvfRepresentationNode& node, bool width);

} // namespace wvf
