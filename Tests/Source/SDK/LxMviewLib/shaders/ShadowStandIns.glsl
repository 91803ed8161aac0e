// What the engine writes before the lighting code of a scene with shadow
// maps: the shadow block (one map per light type, every light mapped) and
// the shadow techniques' lookup functions, here lit everywhere.
#define USE_SHADOW_MAPPING
#define NUM_DIR_SHADOW_MAPS 1
#define NUM_SP_SHADOW_MAPS 1
#define NUM_PT_SHADOW_MAPS 3
int i_ptlight_shadow[1] = int[](0);
int i_splight_shadow[1] = int[](0);
int i_srflight_shadow[1] = int[](1);
int i_quadlight_shadow[1] = int[](2);
int i_dirlight_shadow[1] = int[](0);
float determineShadowPoint(int iShadowIndex, vec3 v3PosLight, vec3 vPosWorld, vec3 vNormalWorld, float fDotNL, float fLightSize) { return 1.0; }
float determineShadowSpot(int iShadowIndex, vec3 v3PosLight, vec3 vPosWorld, vec3 vNormalWorld, float fDotNL, float fLightSize) { return 1.0; }
float determineShadowDir(int iShadowIndex, vec3 v3PosLight, vec3 vPosWorld, vec3 vNormalWorld, float fDotNL, float fLightSize) { return 1.0; }
