#pragma once
// Storing a parameter's resource data through the resource operator that
// serves it: the operator's source list is sized to the resource's entries,
// missing source nodes are created, the textures are written into them, and
// the sources are labelled with the resource's texture origin, physical
// size, channel type, layout and colour specification.

#include <Wvf/RepresentationParameters.h>

namespace wvf {
class WvfBaseNode;
class WvfResourceOperatorNode;
}

namespace wvf::resource {

class Resource;

// Stores the resource through the operator; new source nodes go below the
// context (null: the material's resources collection). A one-entry resource
// over several sources is spread over them by channel; otherwise entry i goes
// to source i, created where missing as a data node (resources with a
// physical size), a MIP map (several levels), a trichromatic colour (three
// colour values) or a uniform node. A colour resource's colour specification
// is stored in the file and referred to by every source; one that cannot be
// stored leaves no reference and makes the answer false.
//
// False for a resource without entries and whenever a source cannot be made
// or written (sources written before stay written); nothing is thrown.
bool writeResource(WvfResourceOperatorNode* op, const Resource& resource, WvfBaseNode* context);

} // namespace wvf::resource
