#pragma once
// The flat decoding interface of the material files, version 1.5: free
// functions over opaque handles and caller-supplied character buffers, so
// that a renderer can open a material file, find a material and one of its
// representations, and read their names, classes and type keys without the
// node classes.
//
// Handles:
//   FileHandle           an open file; owned by the caller from wvfOpenFileW
//                        until wvfCloseFile;
//   MaterialHandle       a material of an open file; owned by the file;
//   RepresentationHandle a representation of an open file; owned by the file.
// Material and representation handles stay valid while their file is open. A
// material or representation handle of the wrong kind is recognised and
// treated like a null handle.
//
// Buffers: texts are copied with at most `length` bytes, zero-padded when
// shorter, and always terminated at position length - 1 (a text that does not
// fit is cut to length - 1 bytes). Functions that hand out a text return its
// length plus one whether it fitted or not, so a null buffer or length 0 asks
// for the size needed.
//
// Errors: no exception leaves these functions. An exception is logged at
// severity error as "wvf::decoding::v1_5::<function>(): <text>" (or
// "(): Unknown internal error") and the function returns null, 0 or false.
// Null or wrong-kind handles, indices out of range and names not found return
// the same values without a message.
//
// Threads: one thread at a time works on a file and its handles.

#include <string>

namespace wvf {
class WvfRepresentationNode;
} // namespace wvf

namespace wvf::decoding::v1_5 {

struct FileHandleTag;
struct MaterialHandleTag;
struct RepresentationHandleTag;
using FileHandle = FileHandleTag*;
using MaterialHandle = MaterialHandleTag*;
using RepresentationHandle = RepresentationHandleTag*;

// Opens the file at `path` (a zero-terminated wide string, converted to UTF-8
// for the file system). Null when it cannot be opened or its format version
// is 0.5 or lower ("Opening Wvf file failed"). Representations the decoders
// do not support are refused later, when they are picked.
FileHandle wvfOpenFileW(const wchar_t* path, bool readOnly, bool lazy);
// Closes the file and sets *file to null; nothing for a null pointer or handle.
void wvfCloseFile(FileHandle* file);

// The index-th member of the file's material collection; null when it is out
// of range or not a material.
MaterialHandle wvfGetMaterial(FileHandle file, int index);
// The material whose node name is `id`.
MaterialHandle wvfFindMaterialByIDString(FileHandle file, const char* id);
// The material's node name; 0 for a handle that is not a material.
int wvfGetMaterialIDString(MaterialHandle material, char* buffer, int length);
// wvfGetMaterialIDString of wvfGetMaterial(file, index).
int wvfGetMaterialName(FileHandle file, int index, char* buffer, int length);

// The preferred representation of the material named `id`. With a null `id`:
// that of the collection's default material ("DefaultItemName") when it names
// one, even when it has none; otherwise the first material's that has one.
RepresentationHandle wvfGetPreferredRepresentation(FileHandle file, const char* id);
RepresentationHandle wvfGetPreferredRepresentation(MaterialHandle material);
// The material's representation numbered `index`.
RepresentationHandle wvfGetRepresentation(FileHandle file, const char* id, int index);
RepresentationHandle wvfGetRepresentation(MaterialHandle material, int index);

// The representation's class name ("SVBRDF", "CarPaint", "CarPaint2",
// "FactorizedBTF", "Layered"; empty when it has none) or its node type key;
// false, buffer untouched, for a handle that is not a representation.
bool wvfGetRepresentationClass(RepresentationHandle representation, char* buffer, int length);
bool wvfGetRepresentationTypeKey(RepresentationHandle representation, char* buffer, int length);

// The first specular model node below the representation, depth first.
RepresentationHandle wvfGetSvbrdfSpecularModelRepresentation(RepresentationHandle representation);

// The representation node behind the handle, for callers that work with the
// node classes beside this interface (the engine reads the file path and the
// material of the node); null for a null handle or one that is not a
// representation. The node belongs to the open file like the handle.
WvfRepresentationNode* wvfGetRepresentationNode(RepresentationHandle representation);

// The buffer convention above; returns text length + 1.
int copyToBuffer(const std::string& text, char* buffer, int length);

} // namespace wvf::decoding::v1_5
