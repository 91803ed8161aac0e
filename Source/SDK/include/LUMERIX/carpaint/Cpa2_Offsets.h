#pragma once
// The fixed pseudo-random texture offsets of the second-generation car paint's
// flake look-up: pair k (u offset at 2k, v offset at 2k + 1, each in [0, 1))
// shifts the flake patch sampled for theta-I step k, so that neighbouring
// steps do not show the same flakes. The CPU look-up and the shader's
// `rnd_numbers` array both read this one table.

namespace LUMERIX::cpa2 {

constexpr int kFlakeOffsetCount = 45;

constexpr float kFlakeOffsets[2 * kFlakeOffsetCount] = {
    0.2337270f, 0.8823387f, 0.4845325f, 0.0793775f,
    0.6743741f, 0.0815177f, 0.5103207f, 0.7493743f,
    0.0920287f, 0.3421557f, 0.8814916f, 0.2385671f,
    0.9591999f, 0.6853597f, 0.2993485f, 0.5545709f,
    0.6515774f, 0.0251375f, 0.1176643f, 0.6138595f,
    0.7233464f, 0.5719358f, 0.5175767f, 0.1842325f,
    0.0659989f, 0.1057032f, 0.0305867f, 0.7847993f,
    0.9846926f, 0.8025537f, 0.0617768f, 0.9747583f,
    0.2159906f, 0.1992390f, 0.6357843f, 0.3140684f,
    0.8956496f, 0.6121968f, 0.2150406f, 0.1855650f,
    0.6475154f, 0.0538792f, 0.3039058f, 0.8680975f,
    0.2076591f, 0.6879804f, 0.3362710f, 0.1736500f,
    0.2002775f, 0.7016634f, 0.4037959f, 0.7599763f,
    0.1243475f, 0.2621128f, 0.1407940f, 0.3597449f,
    0.6118574f, 0.6283632f, 0.6371041f, 0.7210920f,
    0.5370594f, 0.3393577f, 0.3624457f, 0.0905982f,
    0.0075555f, 0.3243568f, 0.6551723f, 0.5903644f,
    0.2617456f, 0.2291772f, 0.7450197f, 0.5863958f,
    0.7894100f, 0.0906144f, 0.9311629f, 0.6412647f,
    0.2602487f, 0.6091079f, 0.2547670f, 0.8431006f,
    0.9262936f, 0.7899684f, 0.7083152f, 0.4742280f,
    0.4644226f, 0.2404520f, 0.2944597f, 0.3024638f,
    0.3852237f, 0.9847972f,
};

// The offset pair of theta-I step `index`; indices wrap modulo the table
// size so that no step reads past it, whatever the angular resolution.
inline const float* flakeOffset(unsigned long long index) noexcept
{
    return kFlakeOffsets + 2 * (index % kFlakeOffsetCount);
}

} // namespace LUMERIX::cpa2
