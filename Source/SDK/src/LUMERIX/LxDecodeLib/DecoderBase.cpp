/*
 * Gives every decoder its logger, taken from the logging channel with index 1.
 */
#include <LUMERIX/decode/DecoderBase.h>

#include <Wvf/resource/ColorSpec.h>
#include <base/Logging.h>

namespace LUMERIX::decode {

DecoderBase::DecoderBase() : logger(base::logging::makeLogger(base::logging::EChannel::fromIndex(1))) {}

DecoderBase::~DecoderBase() = default;

} // namespace LUMERIX::decode
