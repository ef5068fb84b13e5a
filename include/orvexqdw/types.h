// Value types, enumerations and result codes of the ORVEXQDWLib type library.
#pragma once

#include "platform/unknown.h"

// Plain data shared by the geometry and curve code, with fixed-width enumerations and failure
// codes; the structs enforce nothing, so ordering a rect's corners is left to the functions that
// take it.
struct Vector2D {
  double x;
  double y;
};
struct Vector3D {
  double x;
  double y;
  double z;
};
// With y pointing up, as in the polygon code, a normalised rect has its lowest y in leftTopNear
// despite the name.
struct Rect {
  Vector3D leftTopNear;
  Vector3D rightBottomFar;
};
// Row-major 4x4; a point is a row vector, so the translation is in entries 12 to 14.
struct Matrix {
  // Row r, column c is entries[r * 4 + c]; the x translation, row 3 and column 0, is entry 12.
  double entries[16];
};
struct Vertex {
  Vector3D vector;
  Vector3D normal;
};

enum EIOMode : std::int32_t { eWrite = 1, eRead = 2 };
enum ECompressedLang : std::int32_t {
  eEnglish = 0,
  eChinese = 1,
  eChineseSimplified = 2,
  eFrench = 3,
  eGerman = 4,
  eItalian = 5,
  eJapanese = 6,
  eRussian = 7,
  eSpanish = 8,
};
enum EGeometryAttribute : std::int32_t { eGeometryColor = 0 };
enum ECurveAttribute : std::int32_t { eCurveLineStyle = 0, eCurveLineWidth = 1 };
// Curves pack these into four-bit fields and range-check from eLayer to eBlock, so the values must
// stay contiguous; style eEntity with width eBlock gives 0x21.
enum EAttributeLocation : std::int32_t { eLayer = 0, eEntity = 1, eBlock = 2 };
enum ETextJustification : std::int32_t {
  eLeftJustified = 1,
  eCenterJustified = 2,
  eRightJustified = 3,
};
// The values combine as bits: eItalic | eBold is 3, eBoldItalic.
enum EFontStyle : std::int32_t { eRegular = 0, eItalic = 1, eBold = 2, eBoldItalic = 3 };
enum EViewType : std::int32_t {
  eUnknownView = 0,
  eUninterpretedView = 1,
  eFrontView = 2,
  eRightView = 3,
  eTopView = 4,
  eBackView = 5,
  eLeftView = 6,
  eBottomView = 7,
  eSectionView = 8,
  eDetailView = 9,
  eBorderView = 10,
  eOtherView = 11,
  eDetailOfSectionView = 12,
  eHiddenView = 13,
  eCroppedView = 14,
};

// The two sets overlap numerically; the operation that returns a code tells which applies.
inline constexpr HRESULT ILodestarSavableObject_E_READFAILED = MakeHResult(0x80040200u);
inline constexpr HRESULT ILodestarSavableObject_E_WRITEFAILED = MakeHResult(0x80040201u);
inline constexpr HRESULT ILodestarSavableObject_E_NEWERVERSION = MakeHResult(0x80040202u);
// One switch cannot list both sets, since 0x80040202, for example, would be a duplicate case.
inline constexpr HRESULT ILodestarFile_E_OPENFAILED = MakeHResult(0x80040200u);
inline constexpr HRESULT ILodestarFile_E_ACCESSDENIED = MakeHResult(0x80040201u);
inline constexpr HRESULT ILodestarFile_E_INVALIDIOMODE = MakeHResult(0x80040202u);
inline constexpr HRESULT ILodestarFile_E_INVALIDQDW = MakeHResult(0x80040203u);
inline constexpr HRESULT ILodestarFile_E_SAVEFAILED = MakeHResult(0x80040204u);

inline constexpr GUID LIBID_ORVEXQDWLib = platform::Guid("{20B41018-BDAD-4222-B9C4-6F6681ACCABF}");
