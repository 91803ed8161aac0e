#define SM_None 0
#define SM_PTM 1
#define SM_CosLobes 2
#define SM_Explicit_5x5_Diffuse 3
#define SM_Explicit_5x5_Color 4
#define SMDiffuseClamp 0.002
