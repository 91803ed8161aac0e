/*
 * Chromadex: display look-up tables from ICC profiles.
 *
 * A LUT object turns linear colour into the encoded values of one display. Its
 * input is CIE XYZ of a scene whose white is D65 (x 0.3127, y 0.3290) with
 * luminance Y = 1; its output is device RGB of the display's ICC profile in
 * [0, 1]. The object is built once from the profile (with LittleCMS) and then
 * evaluated only through its tables, so a renderer that reads the tables
 * (getLUTType ... getMatrixValue) computes exactly what applyLUTObject does:
 *
 *   u    = (X, Y, Z, 1) * matrix      (row vector times the 4 x 4 matrix; the
 *                                      fourth row is an offset)
 *   t_c  = max(u_c, 0) ^ gamma_c      (c = 0, 1, 2)
 *   out  = the grid at t, sampled like a texture with linear filtering and
 *          edge clamping: axis c has size n_c, node i of that axis sits at
 *          t_c = (i + 0.5) / n_c, values between nodes are trilinear and
 *          values outside [0.5 / n_c, (n_c - 0.5) / n_c] are those of the
 *          border nodes. Each node holds three device values in [0, 1].
 *
 * The matrix maps XYZ into the display's linear RGB (adapted from D65 to the
 * profile's D50 connection space with the Bradford transform), scaled so that
 * linear values 0 and 1 land on the first and the last node; with a tone map,
 * the last node stands for the tone map's white input instead of 1. Linear
 * values are spaced by the square root (gamma 0.5), which puts more nodes into
 * dark colours.
 *
 * Handles are opaque. Every function accepts null handles and invalid indices
 * and then does nothing or answers 0. LUT objects are immutable: after
 * creation they may be used from any number of threads at once.
 */
#ifndef CHROMADEX_CHROMADEX_H
#define CHROMADEX_CHROMADEX_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CXLUTObjectSettings CXLUTObjectSettings;
typedef struct CXToneMapSettings CXToneMapSettings;
typedef struct CXLUTObject CXLUTObject;

/* Table kinds of createLUTObjectSettings. */
enum { CX_TABLE_GRID3D = 2 };

/* Table types answered by getLUTType. */
enum {
    CX_LUT_NONE = 0,          /* no usable table (never made by createLUTObject) */
    CX_LUT_MATRIX_SHAPER = 1, /* from a matrix/curve profile */
    CX_LUT_PROFILE_LUT = 2    /* from a profile with look-up tables */
};

/* Limits of the grid size along each axis. */
enum { CX_MIN_GRID_SIZE = 2, CX_MAX_GRID_SIZE = 256 };

/*
 * Settings of the tables to build. tableKind must be CX_TABLE_GRID3D and
 * options 0 (no options are defined); gridSize points to three sizes, one per
 * axis, each from CX_MIN_GRID_SIZE to CX_MAX_GRID_SIZE. Returns null for
 * anything else. Release with releaseLUTObjectSettings.
 */
CXLUTObjectSettings* createLUTObjectSettings(int tableKind, int options, const int* gridSize);
void releaseLUTObjectSettings(CXLUTObjectSettings* settings);

/*
 * A tone map for scenes brighter than the display's white, applied to the
 * display's linear RGB in HSV terms with the hue kept:
 *   value V = max(r, g, b) stays below `knee`; from `knee` to `white` it is
 *   compressed smoothly (slope 1 at the knee) onto [knee, 1]; from `white` on
 *   it is 1. Saturation is multiplied by 1 - desaturation * s, where s is the
 *   progress of the compression from 0 at the knee to 1 at `white`, so that
 *   highlights fade towards white.
 * Requires 0 <= knee < 1, white >= 1, white > knee and 0 <= desaturation <= 1,
 * all finite; returns null otherwise. Release with CXReleaseToneMapSettings.
 */
CXToneMapSettings* CXCreateSimpleHSVToneMapSettings(double knee, double white, double desaturation);
void CXReleaseToneMapSettings(CXToneMapSettings* toneMap);

/*
 * Builds a LUT object from an ICC profile of an RGB display (or any RGB
 * profile usable in both directions).
 *   profileCount            must be 1;
 *   profileData             points to the pointer to the profile's bytes;
 *   profileSizes            points to their count;
 *   settings                from createLUTObjectSettings (required);
 *   toneMap                 from CXCreateSimpleHSVToneMapSettings, or null;
 *   intents                 points to the ICC rendering intent, 0 to 3;
 *   profileFlags            points to 0 (no flags are defined);
 *   blackPointCompensation  points to whether LittleCMS's black point
 *                           compensation is used (may be null: no).
 * Returns null when any argument is invalid or the profile cannot be read or
 * used. The settings and the tone map may be released right after the call.
 */
CXLUTObject* createLUTObject(int profileCount, const void* const* profileData, const uint64_t* profileSizes,
                             const CXLUTObjectSettings* settings, const CXToneMapSettings* toneMap,
                             const int* intents, const int* profileFlags, const bool* blackPointCompensation);

/*
 * Converts `count` XYZ triples (packed doubles) into device RGB triples in
 * [0, 1]. Returns 0 on success, -1 when an argument is null (nothing written).
 * `input` and `output` may be the same buffer.
 */
int applyLUTObject(const CXLUTObject* lut, const double* input, double* output, uint32_t count);
void releaseLUTObject(CXLUTObject* lut);

/* The table type (CX_LUT_...). */
int getLUTType(const CXLUTObject* lut);
/* The grid size along axis 0, 1 or 2. */
int getLUTSize(const CXLUTObject* lut, int axis);
/* Channel 0 to 2 of the grid node (i0, i1, i2); i0 runs along axis 0. */
float getLUTValue(const CXLUTObject* lut, int i0, int i1, int i2, int channel);
/* The exponent applied to channel 0 to 2 after the matrix. */
float getGamma(const CXLUTObject* lut, int channel);
/* Element (row, column) of the 4 x 4 matrix, rows and columns 0 to 3. */
float getMatrixValue(const CXLUTObject* lut, int row, int column);

#ifdef __cplusplus
}
#endif

#endif
