# glslangValidator over every embedded shader file (cmake/LxGlslCheck.cmake),
# label `glsl`. Whole stages are checked as they are. A fragment is checked
# inside the stage the engine builds around it, with the engine's and the
# decoders' real files before and after it where they exist, and test-side
# stand-ins (Tests/Source/SDK/*/shaders) for what C++ generates at run time:
# the shadow techniques' lookups, the spherical-harmonics function, the
# SVBRDF parameter macros and the entry points. Each file is the subject of at
# least one check; variants cover the defines its branches read. The pieces
# the files include (LxDecodeLib/shaders/shared) are checked inside them.
include(LxGlslCheck)

set(mv ${LX_ROOT}/Source/SDK/src/LUMERIX/LxMviewLib)
set(dc ${LX_ROOT}/Source/SDK/src/LUMERIX/LxDecodeLib/shaders)
set(tmv ${CMAKE_CURRENT_SOURCE_DIR}/Source/SDK/LxMviewLib/shaders)
set(tdc ${CMAKE_CURRENT_SOURCE_DIR}/Source/SDK/LxDecodeLib/shaders)

set(shared ${mv}/materials/shaders/SharedFragment.glsl)
set(basics ${mv}/core/shaders/LightingBasics.glsl)
set(globalShadow ${mv}/core/shaders/GlobalShadow.glsl)
set(calculations ${mv}/core/shaders/LightingCalculations.glsl)
set(lighting ${basics} ${globalShadow} ${calculations})
set(emptyMain ${tmv}/EmptyMain.glsl)
set(shadeBtf ${tdc}/ShadeBtfMain.glsl)
# The scene defines of a fragment stage: one light of each type, or none of
# the quad lights that the factorised BTFs and subsurface scattering refuse.
set(lights NUM_POINT_LIGHTS=1 NUM_SPOT_LIGHTS=1 NUM_SURFEL_LIGHTS=1 NUM_QUAD_LIGHTS=1 NUM_DIR_LIGHTS=1)
set(lightsNoQuad NUM_POINT_LIGHTS=1 NUM_SPOT_LIGHTS=1 NUM_SURFEL_LIGHTS=1 NUM_QUAD_LIGHTS=0 NUM_DIR_LIGHTS=1)
set(sh NUM_SH_LEVELS=3 NUM_SH_COEFFS=9)

# ---- the engine's own passes: whole stages
lx_glsl_check(${mv}/core/shaders/BackgroundVertex.glsl STAGE vert)
lx_glsl_check(${mv}/core/shaders/BackgroundFragment.glsl STAGE frag)
lx_glsl_check(${mv}/core/shaders/HemisphereVertex.glsl STAGE vert)
lx_glsl_check(${mv}/core/shaders/HemisphereFragment.glsl STAGE frag)
lx_glsl_check(${mv}/core/shaders/PointShadowLayers.glsl STAGE geom)

# ---- the material stages, behind the version line the assembly writes
set(f ${mv}/materials/shaders/StandardVertex.glsl)
lx_glsl_check(${f} STAGE vert VERSION 400)
lx_glsl_check(${f} NAME tessellated STAGE vert VERSION 400 DEFINES USE_TESS USE_GEOM)
lx_glsl_check(${f} NAME displaced STAGE vert VERSION 400 DEFINES USE_VERTEX_DISPLACEMENT DISPLACEMENT_MOD_NORMALS)
set(f ${mv}/materials/shaders/TessControl.glsl)
lx_glsl_check(${f} STAGE tesc VERSION 400)
lx_glsl_check(${f} NAME pointShadow STAGE tesc VERSION 400 DEFINES DISPLACEMENT_MOD_NORMALS POINT_LIGHT_SHADOW_PASS)
set(f ${mv}/materials/shaders/TessEvaluation.glsl)
lx_glsl_check(${f} STAGE tese VERSION 400)
lx_glsl_check(${f} NAME geometry STAGE tese VERSION 400 DEFINES DISPLACEMENT_MOD_NORMALS USE_GEOM)

# ---- the fragment frame: shared code, then the scene's lighting code
lx_glsl_check(${shared} STAGE frag VERSION 400 AFTER ${emptyMain})
lx_glsl_check(${shared} NAME environment STAGE frag VERSION 400
  DEFINES USE_CUBE_MAP USE_PARALLAX_CORRECTED_ENVMAPS SPECTRAL_CALC ${sh} AFTER ${emptyMain})
set(plain DEFINES ${lights} NUM_POINT_LIGHTS_AMBIENT=0)
set(shadowed DEFINES ${lights} HAS_AMBIENT NUM_POINT_LIGHTS_AMBIENT=1 NO_POINT_LIGHT_ATTENUATION)
lx_glsl_check(${basics} STAGE frag VERSION 400 ${plain} BEFORE ${shared} AFTER ${globalShadow} ${calculations} ${emptyMain})
lx_glsl_check(${basics} NAME shadowed STAGE frag VERSION 400 ${shadowed}
  BEFORE ${tmv}/ShadowStandIns.glsl ${shared} AFTER ${globalShadow} ${calculations} ${emptyMain})
lx_glsl_check(${globalShadow} STAGE frag VERSION 400 ${plain} BEFORE ${shared} ${basics} AFTER ${calculations} ${emptyMain})
lx_glsl_check(${globalShadow} NAME shadowed STAGE frag VERSION 400 ${shadowed}
  BEFORE ${tmv}/ShadowStandIns.glsl ${shared} ${basics} AFTER ${calculations} ${emptyMain})
lx_glsl_check(${calculations} STAGE frag VERSION 400 ${plain} BEFORE ${shared} ${basics} ${globalShadow} AFTER ${emptyMain})
lx_glsl_check(${calculations} NAME shadowed STAGE frag VERSION 400 ${shadowed}
  BEFORE ${tmv}/ShadowStandIns.glsl ${shared} ${basics} ${globalShadow} AFTER ${emptyMain})

# ---- the Lambertian material (it has its own entry point)
set(f ${mv}/materials/shaders/DiffuseFragment.glsl)
lx_glsl_check(${f} STAGE frag VERSION 400 ${plain} BEFORE ${shared} ${lighting})
lx_glsl_check(${f} NAME shLighting STAGE frag VERSION 400 DEFINES ${lights} NUM_POINT_LIGHTS_AMBIENT=0 USE_CUBE_MAP ${sh}
  BEFORE ${shared} ${tmv}/ShLightingStandIn.glsl ${lighting})

# ---- the viewing set-up materials and the selection outline
set(f ${mv}/materials/shaders/DielectricFragment.glsl)
lx_glsl_check(${f} STAGE frag VERSION 400 ${plain} BEFORE ${shared} ${lighting})
lx_glsl_check(${f} NAME environment STAGE frag VERSION 400
  DEFINES ${lights} NUM_POINT_LIGHTS_AMBIENT=0 USE_CUBE_MAP USE_PARALLAX_CORRECTED_ENVMAPS BEFORE ${shared} ${lighting})
lx_glsl_check(${mv}/materials/shaders/DiffuseEmitterFragment.glsl STAGE frag VERSION 400 ${plain}
  BEFORE ${shared} ${lighting})
set(f ${mv}/materials/shaders/BoothWallFragment.glsl)
lx_glsl_check(${f} STAGE frag VERSION 400 ${plain} BEFORE ${shared} ${lighting})
lx_glsl_check(${f} NAME ambient STAGE frag VERSION 400 ${shadowed}
  BEFORE ${tmv}/ShadowStandIns.glsl ${shared} ${lighting})
set(f ${mv}/materials/shaders/QuadDropShadowFragment.glsl)
lx_glsl_check(${f} STAGE frag VERSION 400 ${plain} BEFORE ${shared} ${lighting})
lx_glsl_check(${f} NAME shLighting STAGE frag VERSION 400 DEFINES ${lights} NUM_POINT_LIGHTS_AMBIENT=0 USE_CUBE_MAP ${sh}
  BEFORE ${shared} ${tmv}/ShLightingStandIn.glsl ${lighting})
lx_glsl_check(${mv}/materials/shaders/SilhouetteFragment.glsl STAGE frag VERSION 400 ${plain}
  BEFORE ${shared} ${lighting})
lx_glsl_check(${mv}/materials/shaders/SilhouetteGeometry.glsl STAGE geom VERSION 400)

# ---- the SVBRDF: frame, the decoder's parameter macros, BRDF body, lighting body
set(frame ${shared} ${lighting} ${tdc}/SvbrdfParameters.glsl)
set(f ${dc}/SvbrdfBrdf.glsl)
set(after ${dc}/SvbrdfLighting.glsl ${shadeBtf})
lx_glsl_check(${f} NAME ward STAGE frag VERSION 400 BEFORE ${frame} AFTER ${after}
  DEFINES ${lights} NUM_POINT_LIGHTS_AMBIENT=0 MODEL=6 SHADOWMODEL=0)
lx_glsl_check(${f} NAME ggxPrefiltered STAGE frag VERSION 400 BEFORE ${frame} AFTER ${after}
  DEFINES ${lights} NUM_POINT_LIGHTS_AMBIENT=0 USE_PREFILTERED_GAUSS_ENVMAPS USE_PREFILTERED_DIFFUSE_ENVMAP
    MODEL=46 SHADOWMODEL=2 IS_ANISOTROPIC NUM_GAUSSIAN_PARAMS=4 NUM_GAUSSIANS=2 NUM_GAUSSIAN_THETA_ANGLES=3
    NUM_INTEGRAL_THETA_ANGLES=2)
lx_glsl_check(${f} NAME wardGaussianSubsurface STAGE frag VERSION 400 BEFORE ${frame} AFTER ${after}
  DEFINES ${lightsNoQuad} NUM_POINT_LIGHTS_AMBIENT=0 USE_PREFILTERED_GAUSS_ENVMAPS MODEL=8 SHADOWMODEL=3
    NUM_GAUSSIAN_PARAMS=2 NUM_GAUSSIANS=1 NUM_GAUSSIAN_THETA_ANGLES=3 NUM_INTEGRAL_THETA_ANGLES=0 SSS_SIMPLE_V1=1
    GLOBAL_CHROMA=1 HAS_FRESNEL_SCHLICK HAS_NORMALIZED_FRESNEL)
lx_glsl_check(${f} NAME cookTorranceOldGaussian STAGE frag VERSION 400 BEFORE ${frame} AFTER ${after}
  DEFINES ${lights} NUM_POINT_LIGHTS_AMBIENT=0 USE_PREFILTERED_GAUSS_ENVMAPS MODEL=17 SHADOWMODEL=1
    NUM_GAUSSIAN_PARAMS=4 OLD_GAUSSIAN_MODEL NUM_GAUSSIANS=2 NUM_GAUSSIAN_THETA_ANGLES=3 NUM_INTEGRAL_THETA_ANGLES=0)
set(f ${dc}/SvbrdfLighting.glsl)
lx_glsl_check(${f} NAME clearCoat STAGE frag VERSION 400 BEFORE ${frame} ${dc}/SvbrdfBrdf.glsl AFTER ${shadeBtf}
  DEFINES ${lights} HAS_AMBIENT NUM_POINT_LIGHTS_AMBIENT=1 USE_CUBE_MAP MODEL=46 SHADOWMODEL=0 IS_ANISOTROPIC
    HAS_FRESNEL_SCHLICK HAS_ALPHA CLEARCOAT_WVF_1_1)
lx_glsl_check(${f} NAME subsurface STAGE frag VERSION 400 BEFORE ${frame} ${dc}/SvbrdfBrdf.glsl AFTER ${shadeBtf}
  DEFINES ${lightsNoQuad} NUM_POINT_LIGHTS_AMBIENT=0 MODEL=3 SHADOWMODEL=3 SSS_SIMPLE_V1=1)
# The shadow stage: a compatibility version line (it writes gl_FragColor).
set(f ${dc}/SvbrdfAlphaTest.glsl)
lx_glsl_check(${f} STAGE frag VERSION "400 compatibility" BEFORE ${shared} ${tdc}/SvbrdfParameters.glsl)
lx_glsl_check(${f} NAME alpha STAGE frag VERSION "400 compatibility" DEFINES HAS_ALPHA
  BEFORE ${shared} ${tdc}/SvbrdfParameters.glsl)

# ---- the factorised BTFs, before the SVBRDF lighting body
set(f ${dc}/DfmfBtf.glsl)
lx_glsl_check(${f} NAME parabolicMaps STAGE frag VERSION 400 BEFORE ${shared} ${lighting} AFTER ${after}
  DEFINES ${lightsNoQuad} NUM_POINT_LIGHTS_AMBIENT=0 USE_PMAP USE_SYNTH_LOOKUP GAMMA_INV2)
lx_glsl_check(${f} NAME explicitMaps STAGE frag VERSION 400 BEFORE ${shared} ${lighting} AFTER ${after}
  DEFINES ${lightsNoQuad} NUM_POINT_LIGHTS_AMBIENT=0)
lx_glsl_check(${dc}/DpvfBtf.glsl STAGE frag VERSION 400 BEFORE ${shared} ${lighting} AFTER ${after}
  DEFINES ${lightsNoQuad} NUM_POINT_LIGHTS_AMBIENT=0 GAMMA_INV2)

# ---- the car paints: head, the shared Cook-Torrance terms, tail
set(ct ${dc}/CookTorrance.glsl)
lx_glsl_check(${ct} STAGE frag VERSION 400 AFTER ${emptyMain})
set(head ${dc}/CarPaintBodyHead.glsl)
set(tail ${dc}/CarPaintBodyTail.glsl)
set(flakes DEFINES ${lights} NUM_POINT_LIGHTS_AMBIENT=0 NUM_LOBES=3)
set(noFlakes DEFINES ${lights} NUM_POINT_LIGHTS_AMBIENT=0 USE_CUBE_MAP NUM_LOBES=1 NO_FLAKES AREA_FORESHORTENING)
lx_glsl_check(${head} NAME flakes STAGE frag VERSION 400 ${flakes} BEFORE ${shared} ${lighting}
  AFTER ${ct} ${tail} ${shadeBtf})
lx_glsl_check(${tail} NAME flakes STAGE frag VERSION 400 ${flakes} BEFORE ${shared} ${lighting} ${head} ${ct}
  AFTER ${shadeBtf})
lx_glsl_check(${tail} NAME noFlakes STAGE frag VERSION 400 ${noFlakes} BEFORE ${shared} ${lighting} ${head} ${ct}
  AFTER ${shadeBtf})
# Car paint 2's head has the offset table's size and numbers filled in.
set(head ${dc}/Cpa2BodyHead.glsl)
set(tail ${dc}/Cpa2BodyTail.glsl)
set(offsets REPLACE @RND_PAIRS@ 2 @RND_NUMBERS@ "0.0, 0.5, 0.25, 0.75")
set(coat DEFINES ${lights} NUM_POINT_LIGHTS_AMBIENT=0 NUM_LOBES=3 CLEARCOAT_WVF CLEARCOAT_WVF_NORMAL_ONLY
  THETA_FI_SLICE_LUT_SIZE=16)
set(shNoFlakes DEFINES ${lights} NUM_POINT_LIGHTS_AMBIENT=0 USE_CUBE_MAP ${sh} NUM_LOBES=2 NO_FLAKES
  THETA_FI_SLICE_LUT_SIZE=16)
lx_glsl_check(${head} NAME clearCoat STAGE frag VERSION 400 ${coat} ${offsets} BEFORE ${shared} ${lighting}
  AFTER ${ct} ${tail} ${shadeBtf})
lx_glsl_check(${tail} NAME clearCoat STAGE frag VERSION 400 ${coat} ${offsets} BEFORE ${shared} ${lighting} ${head} ${ct}
  AFTER ${shadeBtf})
lx_glsl_check(${tail} NAME shLighting STAGE frag VERSION 400 ${shNoFlakes} ${offsets}
  BEFORE ${shared} ${tmv}/ShLightingStandIn.glsl ${lighting} ${head} ${ct} AFTER ${shadeBtf})

# ---- the legacy decoders: a block, then their shade_btf, in the engine's frame
set(lg ${LX_ROOT}/Source/SDK/src/LUMERIX/LxLegacyLib/btfdecode/shaders)
set(legacy DEFINES ${lights} NUM_POINT_LIGHTS_AMBIENT=0)
set(legacyFrame ${shared} ${lighting})
set(legacyMain ${lg}/LegacyMain.glsl ${shadeBtf})
lx_glsl_check(${lg}/LegacyDfmfUniforms.glsl STAGE frag VERSION 400 ${legacy} BEFORE ${legacyFrame}
  AFTER ${lg}/LegacyDfmfPlain.glsl ${lg}/LegacyDfmfBtf.glsl ${legacyMain})
lx_glsl_check(${lg}/LegacyDfmfPlain.glsl STAGE frag VERSION 400 ${legacy} BEFORE ${legacyFrame} ${lg}/LegacyDfmfUniforms.glsl
  AFTER ${lg}/LegacyDfmfBtf.glsl ${legacyMain})
lx_glsl_check(${lg}/LegacyDfmfSynthesis.glsl STAGE frag VERSION 400 ${legacy}
  BEFORE ${legacyFrame} ${lg}/LegacyDfmfUniforms.glsl AFTER ${lg}/LegacyDfmfBtf.glsl ${legacyMain})
lx_glsl_check(${lg}/LegacyDfmfBtf.glsl NAME synthesis STAGE frag VERSION 400 ${legacy}
  BEFORE ${legacyFrame} ${lg}/LegacyDfmfUniforms.glsl ${lg}/LegacyDfmfSynthesis.glsl AFTER ${legacyMain})
lx_glsl_check(${lg}/LegacyDpvf.glsl STAGE frag VERSION 400 ${legacy} BEFORE ${legacyFrame} AFTER ${legacyMain})
lx_glsl_check(${lg}/LegacyMain.glsl STAGE frag VERSION 400 DEFINES NUM_POINT_LIGHTS=0 NUM_SPOT_LIGHTS=0
  NUM_SURFEL_LIGHTS=0 NUM_QUAD_LIGHTS=0 NUM_DIR_LIGHTS=1 NUM_POINT_LIGHTS_AMBIENT=0
  BEFORE ${legacyFrame} ${lg}/LegacyDpvf.glsl AFTER ${shadeBtf})
# The SVBRDF block: each family of models and each shadow model.
set(f ${lg}/LegacySvbrdf.glsl)
lx_glsl_check(${f} NAME blinnPhong STAGE frag VERSION 400 DEFINES ${lights} NUM_POINT_LIGHTS_AMBIENT=0
  MODEL=3 SHADOWMODEL=0 GLOBAL_CHROMA=0 BEFORE ${legacyFrame} AFTER ${legacyMain})
lx_glsl_check(${f} NAME anisotropicWardPtm STAGE frag VERSION 400 DEFINES ${lights} NUM_POINT_LIGHTS_AMBIENT=0
  MODEL=12 SHADOWMODEL=1 GLOBAL_CHROMA=1 BEFORE ${legacyFrame} AFTER ${legacyMain})
lx_glsl_check(${f} NAME isotropicWardCosineLobes STAGE frag VERSION 400 DEFINES ${lights} NUM_POINT_LIGHTS_AMBIENT=0
  MODEL=7 SHADOWMODEL=2 GLOBAL_CHROMA=0 BEFORE ${legacyFrame} AFTER ${legacyMain})
lx_glsl_check(${f} NAME anisotropicBlinnPhongExplicit STAGE frag VERSION 400 DEFINES ${lights}
  NUM_POINT_LIGHTS_AMBIENT=0 MODEL=16 SHADOWMODEL=3 GLOBAL_CHROMA=1 BEFORE ${legacyFrame} AFTER ${legacyMain})
lx_glsl_check(${f} NAME cookTorranceExplicitColour STAGE frag VERSION 400 DEFINES ${lights}
  NUM_POINT_LIGHTS_AMBIENT=0 MODEL=18 SHADOWMODEL=4 GLOBAL_CHROMA=0 BEFORE ${legacyFrame} AFTER ${legacyMain})
lx_glsl_check(${f} NAME isotropicCookTorrancePhong STAGE frag VERSION 400 DEFINES ${lights}
  NUM_POINT_LIGHTS_AMBIENT=0 MODEL=19 SHADOWMODEL=0 GLOBAL_CHROMA=0 BEFORE ${legacyFrame} AFTER ${legacyMain})
lx_glsl_check(${f} NAME phong STAGE frag VERSION 400 DEFINES ${lights}
  NUM_POINT_LIGHTS_AMBIENT=0 MODEL=0 SHADOWMODEL=0 GLOBAL_CHROMA=0 BEFORE ${legacyFrame} AFTER ${legacyMain})

# ---- the 3D view's tone mapping: the common part before each method, behind
# the version and defines the tone mapper writes
set(tm ${LX_ROOT}/Libraries/ViewerLibrary/View/Rendering/shaders)
lx_glsl_check(${tm}/ToneMapVertex.glsl STAGE vert VERSION 130)
lx_glsl_check(${tm}/ToneMapCommon.glsl STAGE frag VERSION 150 DEFINES NUM_MULTI_SAMPLES=4 AFTER ${tm}/ToneMapPlain.glsl)
lx_glsl_check(${tm}/ToneMapCommon.glsl NAME verification STAGE frag VERSION 150
  DEFINES NO_MULTISAMPLING GAMUT_VERIFICATION ANGLE_VERIFICATION AFTER ${tm}/ToneMapPlain.glsl)
foreach(method Plain Gamma Table Curve Profile HdrEncoding)
  lx_glsl_check(${tm}/ToneMap${method}.glsl STAGE frag VERSION 150 DEFINES NUM_MULTI_SAMPLES=1
    BEFORE ${tm}/ToneMapCommon.glsl)
endforeach()
lx_glsl_check(${tm}/ToneMapHdrEncoding.glsl NAME single STAGE frag VERSION 150 DEFINES NO_MULTISAMPLING
  BEFORE ${tm}/ToneMapCommon.glsl)
set(displayModel HOMOGENEITY_LUT_NORMALIZER=3 PROFILE_LUT_NORMALIZER=15.0 LUT_SIZE=16.0)
lx_glsl_check(${tm}/ToneMapDisplayModel.glsl STAGE frag VERSION 150
  DEFINES NUM_MULTI_SAMPLES=4 ${displayModel} BEFORE ${tm}/ToneMapCommon.glsl)
lx_glsl_check(${tm}/ToneMapDisplayModel.glsl NAME everything STAGE frag VERSION 150
  DEFINES NUM_MULTI_SAMPLES=4 GAMUT_VERIFICATION ANGLE_VERIFICATION ${displayModel} USE_HOMOGENEITY_INTERPOLATION
    USE_ANGULAR_INTERPOLATION "MATRIX_GRID_NORMALIZER=vec2(0.5,0.5)" "MATRIX_GRID_OFFSET=vec2(0.25,0.25)"
    "PROFILE_GRID_NORMALIZER=vec2(0.75,0.5)" "PROFILE_GRID_OFFSET=vec2(0.125,0.25)" NUM_XS=4 NUM_YS=2
    SAT_DEPENDENT_GAMMA SAT_DEPENDENT_LUT
  BEFORE ${tm}/ToneMapCommon.glsl)
# The overlays' colour pass-through, without a version line: desktop GLSL 1.10.
lx_glsl_check(${tm}/LineVertex.glsl STAGE vert VERSION 110)
lx_glsl_check(${tm}/LineFragment.glsl STAGE frag VERSION 110)

lx_glsl_require_checks()

# The embedding itself keeps every byte of awkward files.
add_test(NAME glsl.embedKeepsEveryByte COMMAND "${CMAKE_COMMAND}" "-DEMBED_SCRIPT=${LX_EMBED_SCRIPT}"
  "-DWORK_DIR=${CMAKE_BINARY_DIR}/glsl-check/embed" -P "${CMAKE_CURRENT_SOURCE_DIR}/cmake/LxEmbedTextCheck.cmake")
set_tests_properties(glsl.embedKeepsEveryByte PROPERTIES LABELS glsl)
