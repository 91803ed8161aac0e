/*
 * Defines the defaulted CPUSampler destructor out of line, in one place.
 */
#include <LUMERIX/decode/CPUSampler.h>

namespace LUMERIX::decode {

CPUSampler::~CPUSampler() = default;

} // namespace LUMERIX::decode
