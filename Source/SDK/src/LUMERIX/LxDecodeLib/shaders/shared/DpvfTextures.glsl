#define USE_TEXTURE_ARRAY

uniform sampler2D AngularIplLookupWeights;
#ifdef USE_TEXTURE_ARRAY
uniform sampler2DArray AngularComponentsY;
uniform sampler2DArray AngularComponentsU;
uniform sampler2DArray AngularComponentsV;
uniform sampler2DArray SpatialComponentsY;
uniform sampler2DArray SpatialComponentsU;
uniform sampler2DArray SpatialComponentsV;
#else
uniform sampler3D AngularComponentsY;
uniform sampler3D AngularComponentsU;
uniform sampler3D AngularComponentsV;
uniform sampler3D SpatialComponentsY;
uniform sampler3D SpatialComponentsU;
uniform sampler3D SpatialComponentsV;
#endif
uniform int i_num_components;
uniform int i_num_view_factors;
