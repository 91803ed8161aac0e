
// The engine generates evaluateSHLighting for the scene's order after the
// shared fragment code; a stand-in of the same signature.
vec3 evaluateSHLighting(vec3 BRDF[NUM_SH_COEFFS], vec3 Light[NUM_SH_COEFFS], vec3 t, vec3 b, vec3 n)
{
    return BRDF[0] * Light[0];
}
