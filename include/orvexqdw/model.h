// The interfaces and class ids of the drawing object model: document and sheets, views and
// models, layers and attribute sets, geometry blocks and annotations, curves, text, filled
// polygons, faceted solids and bounding polygons. Operations are listed in slot order.
#pragma once

#include "orvexqdw/classes.h"
#include "orvexqdw/drawable.h"
#include "orvexqdw/enumerators.h"
#include "orvexqdw/types.h"

// Declares the object model as a tree of COM interfaces: a document holds sheets, a sheet holds
// views, and a view is a geometry block that also links to a model. A block is itself geometry, so
// blocks nest and one walk can treat leaves and groups alike. Appearance comes from layers and
// attribute sets, with per-attribute locations beside them. Solids go from part to body, face,
// strip and vertex. Methods are reached by slot number, so declaration order and signatures are
// part of the binary contract.
struct IBoundingPolygon;
struct ILineStyle;
struct IAttributes;
struct IFaceAttributes;
struct ICurveAttributes;
struct ITextAttributes;
struct IGeoBlock;
struct IView;
struct IModel;
struct IHyperLink;
struct ISheet;
struct IStrip;
struct IFace;
struct IBody;

// Colours everywhere are 0x00BBGGRR.

// ---- Layers, line styles and attribute sets ----

struct ILayer : IUnknown {
  // By COM convention a string returned through LPWSTR* is allocated by the callee and freed by
  // the caller with CoTaskMemFree, while an LPCWSTR argument stays the caller's. The other name
  // and text pairs have the same shape.
  virtual HRESULT STDMETHODCALLTYPE GetLayerName(LPWSTR* outLayerName) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLayerName(LPCWSTR inLayerName) = 0;
  // Visibility, locking and freezing are three separate flags, and nothing in the signatures ties
  // one to another. They travel as 32-bit LONG values, so a pointer to a C++ bool cannot be passed
  // for the result.
  virtual HRESULT STDMETHODCALLTYPE GetVisibility(LONG* outVisibility) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetVisibility(LONG inVisibility) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLocked(LONG* outLocked) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLocked(LONG inLocked) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFrozen(LONG* outFrozen) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFrozen(LONG inFrozen) = 0;
  // Red is in the lowest byte. Red 255, green 128, blue 0 gives 0x000080FF, and pure blue is
  // 0x00FF0000, so an RGB value written in web order has to be swapped first.
  virtual HRESULT STDMETHODCALLTYPE GetColor(ULONG* outColor) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetColor(ULONG inColor) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLineStyle(ILineStyle** outLineStyle) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLineStyle(ILineStyle* inLineStyle) = 0;
  // The width is a whole number. A double passed here is converted implicitly and loses its
  // fraction, so 2.7 becomes 2.
  virtual HRESULT STDMETHODCALLTYPE GetLineWidth(LONG* outLineWidth) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLineWidth(LONG inLineWidth) = 0;
};
QDW_INTERFACE(ILayer, IUnknown, "{720E1B0E-BDB2-4F1C-9FD6-E9F47C6CDAF7}");

struct ILineStyle : IUnknown {
  // Takes the whole pattern at once. There is no call for a single segment, so changing one means
  // enumerating the lengths, editing the list and setting it again. An enumerator keeps a read
  // position, so one that has already been walked should be Reset before it is passed in.
  virtual HRESULT STDMETHODCALLTYPE SetSegmentLengths(IEnumDouble* inSegmentLengths) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumSegmentLengths(IEnumDouble** outSegmentLengths) = 0;
  // A count, typed int like every other count of the object model.
  virtual HRESULT STDMETHODCALLTYPE GetNumSegments(int* outNumSegments) = 0;
};
QDW_INTERFACE(ILineStyle, IUnknown, "{65CC2F1B-528F-45F6-B3F6-49AB22F0E8BE}");

// Deriving from IDrawableObject gives an attribute set its own draw methods. The three methods
// here take slots 10 to 12, and the curve, text and face sets each continue at slot 13, so a
// method added here would move the slots of all three.
struct IAttributes : IDrawableObject {
  virtual HRESULT STDMETHODCALLTYPE GetColor(ULONG* outColor) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetColor(ULONG inColor) = 0;
  // The copy comes back as the base interface even when the source is a curve, text or face set.
  // Query it for the derived interface before using the specific accessors.
  virtual HRESULT STDMETHODCALLTYPE Clone(IAttributes** outAttributes) = 0;
};
QDW_INTERFACE(IAttributes, IDrawableObject, "{B19A1CF7-E787-4DA0-A673-A7B430D7C94B}");

struct ICurveAttributes : IAttributes {
  virtual HRESULT STDMETHODCALLTYPE GetLineStyle(ILineStyle** outLineStyle) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLineStyle(ILineStyle* inLineStyle) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLineWidth(LONG* outLineWidth) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLineWidth(LONG inLineWidth) = 0;
  // The scale exists only on curve attribute sets. A layer offers colour, line style and line
  // width but has no counterpart for this value.
  virtual HRESULT STDMETHODCALLTYPE GetLineStyleScale(double* outLineStyleScale) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLineStyleScale(double inLineStyleScale) = 0;
};
QDW_INTERFACE(ICurveAttributes, IAttributes, "{41B27FDD-0DC1-41A3-92DD-62D50312EF1E}");

struct ITextAttributes : IAttributes {
  // The font is described by name, style and underline only. The height of the characters is not
  // part of the set; it belongs to each IText, so texts of different heights can share one
  // attribute set.
  virtual HRESULT STDMETHODCALLTYPE GetFontName(LPWSTR* outFontName) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFontName(LPCWSTR inFontName) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFontStyle(EFontStyle* outFontStyle) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFontStyle(EFontStyle inFontStyle) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFontIsUnderlined(LONG* outFontIsUnderlined) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFontIsUnderlined(LONG inFontIsUnderlined) = 0;
};
QDW_INTERFACE(ITextAttributes, IAttributes, "{E62D97E3-ACD1-49B0-B441-22504A4D18C7}");

// The surface material values are held in single precision.
struct IFaceAttributes : IAttributes {
  // Six floats in a row give the compiler no way to notice swapped arguments. The order is the
  // same as that of the accessor pairs below. The colour is not among them and is set through the
  // inherited SetColor.
  virtual HRESULT STDMETHODCALLTYPE Init(float inAmbient, float inDiffuse, float inSpecular,
                                         float inShininess, float inTransparency,
                                         float inEmission) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAmbient(float* outAmbient) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAmbient(float inAmbient) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDiffuse(float* outDiffuse) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDiffuse(float inDiffuse) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSpecular(float* outSpecular) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSpecular(float inSpecular) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetShininess(float* outShininess) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetShininess(float inShininess) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTransparency(float* outTransparency) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTransparency(float inTransparency) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetEmission(float* outEmission) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetEmission(float inEmission) = 0;
};
QDW_INTERFACE(IFaceAttributes, IAttributes, "{8DC3C741-38F0-4076-BA49-56B1841E669A}");

// ---- Bounding polygons ----

// Boolean results are 0 or 1.
struct IBoundingPolygon : IUnknown {
  // COM creation passes no constructor arguments, so a new polygon gets its shape from one of the
  // two Init calls, and this has to happen before the queries below are of use.
  virtual HRESULT STDMETHODCALLTYPE InitWithRect(Rect inRect) = 0;
  virtual HRESULT STDMETHODCALLTYPE InitWithPoints(IEnumVector2D* inPoints) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IBoundingPolygon** outClonedBoundingPolygon) = 0;
  virtual HRESULT STDMETHODCALLTYPE DoesIntersect(IBoundingPolygon* inBoundingPolygon,
                                                  LONG* outIntersects) = 0;
  // Containment is not symmetric, unlike intersection: swapping the receiver and the argument asks
  // a different question.
  virtual HRESULT STDMETHODCALLTYPE DoesContain(IBoundingPolygon* inBoundingPolygon,
                                                LONG* outContains) = 0;
  virtual HRESULT STDMETHODCALLTYPE HasPoint(Vector2D inPoint, LONG* outHasPoint) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBoundingRect(Rect* outBoundingRect) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetArea(double* outArea) = 0;
  // GetExpanded and GetUnion deliver their result as a polygon of its own through the out pointer,
  // which the caller releases. Transform and Translate have no out pointer, so they act on the
  // receiver itself; Clone first if the original shape is still needed.
  virtual HRESULT STDMETHODCALLTYPE GetExpanded(double inAmountToExpand,
                                                IBoundingPolygon** outExpandedBoundingPolygon) = 0;
  // The argument is another polygon despite its name.
  virtual HRESULT STDMETHODCALLTYPE GetUnion(IBoundingPolygon* inBoundingRect,
                                             IBoundingPolygon** outUnionBoundingPolygon) = 0;
  // Read the size before walking with GetPoint, and read it again after either Init call, since
  // the number of points may have changed.
  virtual HRESULT STDMETHODCALLTYPE GetSize(int* outSize) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPoint(int inIndex, Vector2D* outPoint) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumPoints(IEnumVector2D** outPoints) = 0;
  virtual HRESULT STDMETHODCALLTYPE Transform(Matrix inTransform) = 0;
  // These four return an index, not a point, so GetPoint has to follow. Fetch them again after
  // Transform: turning the points (3,0) and (-1,0) by 180 degrees gives (-3,0) and (1,0), and the
  // leftmost is now the first point instead of the second. Translate moves the points together and
  // leaves their order from left to right alone.
  virtual HRESULT STDMETHODCALLTYPE GetLeftIndex(int* outLeftIndex) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRightIndex(int* outRightIndex) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTopIndex(int* outTopIndex) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBottomIndex(int* outBottomIndex) = 0;
  virtual HRESULT STDMETHODCALLTYPE Translate(Vector2D inDirection) = 0;
};
QDW_INTERFACE(IBoundingPolygon, IUnknown, "{7C1857DB-DAD8-4BEF-8DC8-C54B27F81FF0}");

// ---- Geometry blocks and references ----

struct IGeoBlock : IGeometry {
  // Valid positions for Item run from 0 to size - 1; a size of 3 gives 0, 1 and 2, and an empty
  // block has none.
  virtual HRESULT STDMETHODCALLTYPE GetSize(int* outSize) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedBoundingRect(Rect* outCachedBoundingRect) = 0;
  virtual HRESULT STDMETHODCALLTYPE Item(int inIndex, IGeometry** outItem) = 0;
  // The inverse of Item. A result of -1 means the geometry has no position in the block, so test
  // for it before passing the index on.
  virtual HRESULT STDMETHODCALLTYPE GetItemIndex(IGeometry* inItem, int* outIndex) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumParts(IEnumGeometry** outParts) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddItem(IGeometry* inItem) = 0;
  // Has the same signature as AddItem and differs by the null case in its name. Use this one where
  // the pointer may be null, such as after an optional creation step.
  virtual HRESULT STDMETHODCALLTYPE AddItemIfNotNull(IGeometry* inItem) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddItems(IEnumGeometry* inItems) = 0;
  // Removal changes the size, so a loop over positions should run from the back. With four items,
  // removing one leaves positions 0 to 2, and an ascending loop up to the old count would run past
  // the end.
  virtual HRESULT STDMETHODCALLTYPE RemoveItem(IGeometry* inItem) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveItems(IEnumGeometry* inItems) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
  // The type is free text, not an enumeration, so the compiler does not catch a misspelt value.
  virtual HRESULT STDMETHODCALLTYPE GetType(LPWSTR* outType) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetType(LPCWSTR inType) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCriticalPoint(Vector2D* outCriticalPoint) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCriticalPoint(Vector2D inCriticalPoint) = 0;
  // A block has a separate set for faces, curves and text, because its items can be of different
  // kinds. These come in addition to the single set behind the inherited GetAttributes.
  virtual HRESULT STDMETHODCALLTYPE GetFaceAttributes(IFaceAttributes** outFaceAttributes) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFaceAttributes(IFaceAttributes* inFaceAttributes) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurveAttributes(ICurveAttributes** outCurveAttributes) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCurveAttributes(ICurveAttributes* inCurveAttributes) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTextAttributes(ITextAttributes** outTextAttributes) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTextAttributes(ITextAttributes* inTextAttributes) = 0;
  // Takes no arguments, so it can work only from what the block already holds. Make all changes to
  // the attribute sets and locations first, then call it.
  virtual HRESULT STDMETHODCALLTYPE UpdateChildAttributes() = 0;
  // Looks the same as the method of ICurve but is a different slot: 47 here, 25 there. Neither
  // interface derives from the other, so code that handles both blocks and curves has to query for
  // each.
  virtual HRESULT STDMETHODCALLTYPE GetCurveAttributeLocation(
      ECurveAttribute inAttribute, EAttributeLocation* outAttributeLocation) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCurveAttributeLocation(
      ECurveAttribute inAttribute, EAttributeLocation inAttributeLocation) = 0;
};
QDW_INTERFACE(IGeoBlock, IGeometry, "{D597292B-789D-42D0-9AAC-396E23102203}");

struct IGeoRef : IGeoBlock {
  // Sets the referenced geometry and the transform together; the setters below replace one at a
  // time. The matrix is passed by value, so later edits to the caller's copy have no effect until
  // SetTransform is called.
  virtual HRESULT STDMETHODCALLTYPE Init(IGeometry* inReferencedGeometry, Matrix inTransform) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetReferencedGeometry(IGeometry** outReferencedGeometry) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetReferencedGeometry(IGeometry* inReferencedGeometry) = 0;
  // Fills the caller's copy. To change the placement, read the matrix, modify it and hand it back
  // through SetTransform.
  virtual HRESULT STDMETHODCALLTYPE GetTransform(Matrix* outTransform) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTransform(Matrix inTransform) = 0;
};
QDW_INTERFACE(IGeoRef, IGeoBlock, "{EC15569C-0231-4E78-911F-6FCC4F984853}");

// ---- Annotation blocks ----

struct IDimension : IGeoBlock {
  // A separate point from the one behind GetCriticalPoint of IGeoBlock. The longer name keeps the
  // inherited method visible, so a dimension offers both.
  virtual HRESULT STDMETHODCALLTYPE GetDimensionCriticalPoint(Vector2D* outCriticalPoint) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDimensionCriticalPoint(Vector2D inCriticalPoint) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetValue(double* outValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetValue(double inValue) = 0;
};
QDW_INTERFACE(IDimension, IGeoBlock, "{5226D921-69D5-4B6C-9708-28570E321CAC}");

// Adds no slots, so its table has the same layout as that of IGeoBlock. What it contributes is an
// interface id of its own: a successful QueryInterface tells which kind of block an item is.
// ILeader works the same way.
struct ICrossHatch : IGeoBlock {};
QDW_INTERFACE(ICrossHatch, IGeoBlock, "{CA6F4F1C-51E0-4437-A2AF-181E249BB776}");

struct ILeader : IGeoBlock {};
QDW_INTERFACE(ILeader, IGeoBlock, "{4B7D2E84-B270-4319-8B6C-79F5F2866142}");

struct IHyperLink : IGeoBlock {
  // The link has two separate targets, a geometry and a view, each with its own setter. Setting
  // one says nothing about the other, so redirecting a link may take both calls.
  virtual HRESULT STDMETHODCALLTYPE GetLinkedGeometry(IGeometry** outLinkedGeometry) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLinkedGeometry(IGeometry* inLinkedGeometry) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLinkedView(IView** outLinkedView) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLinkedView(IView* inLinkedView) = 0;
};
QDW_INTERFACE(IHyperLink, IGeoBlock, "{21875F17-A42B-421F-9E88-404D1C95FFE8}");

struct IGTol : IGeoBlock {
  // The direction travels as one double, an angle by its parameter name, and not as a Vector2D.
  virtual HRESULT STDMETHODCALLTYPE GetDirection(double* outAngle) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDirection(double inAngle) = 0;
};
QDW_INTERFACE(IGTol, IGeoBlock, "{D80D1453-9981-4213-B360-9F84A60006DA}");

// ---- Views and models ----

struct IView : IGeoBlock {
  virtual HRESULT STDMETHODCALLTYPE GetViewName(LPWSTR* outViewName) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetViewName(LPCWSTR inViewName) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetViewType(EViewType* outViewType) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetViewType(EViewType inViewType) = 0;
  // Both positions have three components although the geometry of the view is two-dimensional. The
  // plain and the adjusted position are set separately, so code that moves a view has to decide
  // which one it means.
  virtual HRESULT STDMETHODCALLTYPE GetPosition(Vector3D* outPosition) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPosition(Vector3D inPosition) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAdjustedPosition(Vector3D* outAdjustedPosition) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAdjustedPosition(Vector3D inAdjustedPosition) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTransform(Matrix* outTransform) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTransform(Matrix inTransform) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetScale(double* outScale) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetScale(double inScale) = 0;
  // A hyperlink is also a geometry block, so AddItem would accept it too. Links that
  // EnumHyperLinks is to report are registered here.
  virtual HRESULT STDMETHODCALLTYPE AddHyperLink(IHyperLink* inHyperLink) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveHyperLink(IHyperLink* inHyperLink) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumHyperLinks(IEnumHyperLinks** outHyperLinks) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetModel(IModel** outModel) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetModel(IModel* inModel) = 0;
  // Bodies are made visible one by one. The interface has no call that takes a single body off the
  // list again.
  virtual HRESULT STDMETHODCALLTYPE ShowBody(IBody* inBody) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumVisibleBodies(IEnumBodies** outVisibleBodies) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetViewBoundingRect(Rect* outViewBoundingRect) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAdjustedBoundingRect(Rect* outAdjustedBoundingRect) = 0;
  // Of the rectangles a view offers, this is the one with a setter: its value is supplied from
  // outside, while the view, adjusted, cached and inherited ones can only be read.
  virtual HRESULT STDMETHODCALLTYPE GetModelBoundingRect(Rect* outModelBoundingRect) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetModelBoundingRect(Rect inModelBoundingRect) = 0;
  // Selection appears in two places: this list belongs to the view, while Select and IsSelected of
  // IGeometry concern the object itself. A change to selection handling has to consider both.
  virtual HRESULT STDMETHODCALLTYPE AddSelection(IGeometry* inGeometry) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveSelection(IGeometry* inGeometry) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearSelections() = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumSelections(IEnumGeometry** outSelections) = 0;
};
QDW_INTERFACE(IView, IGeoBlock, "{7C601A87-8C8B-4174-B0FB-F9656972409A}");

// What a part and an assembly share.
struct IModel : IDrawableObject {
  virtual HRESULT STDMETHODCALLTYPE GetModelName(LPWSTR* outModelName) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetModelName(LPCWSTR inModelName) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetConfigName(LPWSTR* outConfigName) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetConfigName(LPCWSTR inConfigName) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTransform(Matrix* outTransform) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTransform(Matrix inTransform) = 0;
};
QDW_INTERFACE(IModel, IDrawableObject, "{B9238D9A-FEB3-4DC8-922A-66C0BBF2AA3F}");

struct IPart : IModel {
  // Bodies are the content of a part, whereas an assembly holds models. Both interfaces start at
  // slot 16, right after IModel, so calling through the wrong one would reach an unrelated method;
  // query before use.
  virtual HRESULT STDMETHODCALLTYPE AddBody(IBody* inBody) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveBody(IBody* inBody) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumBodies(IEnumBodies** outBodies) = 0;
};
QDW_INTERFACE(IPart, IModel, "{DDBA5830-0034-40D5-AD1F-D480B49E894A}");

struct IAssembly : IModel {
  // The child is any IModel, so an assembly can hold parts and further assemblies. A walk over the
  // tree queries each child for IAssembly and descends if that succeeds. Adding an assembly
  // beneath itself would make such a walk endless.
  virtual HRESULT STDMETHODCALLTYPE AddModel(IModel* inModel) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveModel(IModel* inModel) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumModels(IEnumModels** outModels) = 0;
};
QDW_INTERFACE(IAssembly, IModel, "{848382B8-01B6-474E-9152-757C92660D1B}");

// ---- Document and sheets ----

// Sheet positions are 0-based ints, as item positions of a geometry block are; -1 means none.
struct IQuorvane : IDrawableObject {
  virtual HRESULT STDMETHODCALLTYPE GetBackgroundColor(ULONG* outBackgroundColor) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBackgroundColor(ULONG inBackgroundColor) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddTextAttributes(ITextAttributes* inTextAttributes) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumTextAttributes(IEnumTextAttributes** outTextAttributes) = 0;
  // Sheets, like text attribute sets, can be added and enumerated, but this interface has no call
  // to remove them.
  virtual HRESULT STDMETHODCALLTYPE AddSheet(ISheet* inSheet) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSheetAtIndex(int inIndex, ISheet** outSheet) = 0;
  // Gives -1 for a sheet that has no position in the document. Check for that before using the
  // result with GetSheetAtIndex.
  virtual HRESULT STDMETHODCALLTYPE GetSheetIndex(ISheet* inSheet, int* outIndex) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumSheets(IEnumSheets** outSheets) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetActiveSheet(ISheet** outSheet) = 0;
  // The active sheet is chosen by pointer, not by position. To activate the second sheet, fetch
  // index 1 with GetSheetAtIndex, pass the result here, then release it.
  virtual HRESULT STDMETHODCALLTYPE SetActiveSheet(ISheet* inSheet) = 0;
};
QDW_INTERFACE(IQuorvane, IDrawableObject, "{9E0A70C0-1A26-497E-98CA-DF2425B10B65}");

struct ISheet : IDrawableObject {
  virtual HRESULT STDMETHODCALLTYPE GetSheetName(LPWSTR* outSheetName) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSheetName(LPCWSTR inSheetName) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddView(IView* inView) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumViews(IEnumViews** outViews) = 0;
  // A sheet is drawable but not geometry, so this is its own method at slot 14, not the one at
  // slot 16 of IGeometry. A sheet cannot be passed where IGeometry is expected.
  virtual HRESULT STDMETHODCALLTYPE GetBoundingRect(Rect* outBoundingRect) = 0;
};
QDW_INTERFACE(ISheet, IDrawableObject, "{709423BB-9B9C-4D0E-A2DC-5D1AC5118A0F}");

// ---- Curves and points ----

struct ICurve : IGeometry {
  virtual HRESULT STDMETHODCALLTYPE GetCurveAttributeLocation(
      ECurveAttribute inAttribute, EAttributeLocation* outAttributeLocation) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCurveAttributeLocation(
      ECurveAttribute inAttribute, EAttributeLocation inAttributeLocation) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLength(double* outLength) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPointAt(double inAt, Vector2D* outPoint) = 0;
};
QDW_INTERFACE(ICurve, IGeometry, "{926E76AD-35B6-4950-BE5F-912E299CEA4F}");

struct ILine : ICurve {
  // No getters for the end points are added; what a caller can read of the line comes through
  // ICurve and IGeometry. The other curve interfaces declare an Init with different parameters at
  // this same slot, 29, so the exact interface must be held before calling it.
  virtual HRESULT STDMETHODCALLTYPE Init(Vector2D inStartPoint, Vector2D inEndPoint) = 0;
};
QDW_INTERFACE(ILine, ICurve, "{76093358-4FAF-486A-9783-7268BE1E0FB4}");

// The interface of class LDArc.
struct IArc : ICurve {
  // inClockwise defaults to 0 in the type library.
  virtual HRESULT STDMETHODCALLTYPE Init(Vector2D inCenter, Vector2D inStartPoint,
                                         Vector2D inEndPoint, LONG inClockwise) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCenter(Vector2D* outCenter) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStartPoint(Vector2D* outStartPoint) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetEndPoint(Vector2D* outEndPoint) = 0;
  // The radius is not an argument of Init but follows from the points: with centre (0,0) and start
  // (3,4) it is 5. The end point should lie at the same distance from the centre, since otherwise
  // the three points describe no single circle.
  virtual HRESULT STDMETHODCALLTYPE GetRadius(double* outRadius) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStartAngle(double* outStartAngle) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetEndAngle(double* outEndAngle) = 0;
  // The start and end angles alone do not fix the sweep. From 0 to 90 degrees it is 90
  // counterclockwise but 270 clockwise, so the direction given to Init matters.
  virtual HRESULT STDMETHODCALLTYPE GetArcAngle(double* outArcAngle) = 0;
};
QDW_INTERFACE(IArc, ICurve, "{AED7F452-9B8A-406D-9B04-5D59AA98E2DD}");

struct ICircle : ICurve {
  virtual HRESULT STDMETHODCALLTYPE Init(Vector2D inCenter, double inRadius) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCenter(Vector2D* outCenter) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRadius(double* outRadius) = 0;
};
QDW_INTERFACE(ICircle, ICurve, "{95B92458-B80E-46D1-A402-7DB91ACC11F4}");

// The interface of class LDPolyline.
struct IPolyline : ICurve {
  // The order of the calls is the order of the vertices. There is no call to insert, replace or
  // remove a point.
  virtual HRESULT STDMETHODCALLTYPE AddPoint(Vector2D inPoint) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddPoints(IEnumVector2D* inPoints) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumPoints(IEnumVector2D** outPoints) = 0;
};
QDW_INTERFACE(IPolyline, ICurve, "{5B5E9A5F-41D6-48CE-85F4-14A8976657B6}");

struct IPoint : IGeometry {
  virtual HRESULT STDMETHODCALLTYPE Init(Vector2D inPoint) = 0;
  // The location has no setter of its own; a point is moved with the inherited Translate or given
  // a new place with Init.
  virtual HRESULT STDMETHODCALLTYPE GetLocation(Vector2D* outLocation) = 0;
};
QDW_INTERFACE(IPoint, IGeometry, "{B090B8E0-0E84-414B-BE9D-B3D1E4552F37}");

// ---- Text ----

// There is no getter for the bounding box height.
struct IText : IGeometry {
  // Covers only the location and the string. Size, direction, line spacing and justification each
  // have their own setter, and the font comes from a text attribute set.
  virtual HRESULT STDMETHODCALLTYPE Init(Vector2D inVector, LPCWSTR inText) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLocation(Vector2D* outVector) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLocation(Vector2D inVector) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetText(LPWSTR* outText) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetText(LPCWSTR inText) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetWidth(double* outWidth) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetWidth(double inWidth) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHeight(double* outHeight) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHeight(double inHeight) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDirection(double* outDirection) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDirection(double inDirection) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBoundingBoxHeight(double inHeight) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLineSpacing(double* outLineSpacing) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLineSpacing(double inLineSpacing) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  SetTextJustification(ETextJustification inTextJustification) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  GetTextJustification(ETextJustification* outTextJustification) = 0;
};
QDW_INTERFACE(IText, IGeometry, "{9F6A0331-ACB0-4BA8-B438-09E391C89787}");

// ---- Filled polygons and faceted solids ----

struct IFilledPolygon : IGeometry {
  // The points of all boundaries go into one flat list, in order, and the counts added below
  // divide it.
  virtual HRESULT STDMETHODCALLTYPE AddPoint(Vector2D inPoint) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumPoints(IEnumVector2D** outPoints) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFilled(LONG inFill) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsFilled(LONG* outFill) = 0;
  // Called once per boundary, in the order of the points. An outline of 4 points with a hole of 3
  // needs the counts 4 and 3: points 0 to 3 form the outline and 4 to 6 the hole. The counts
  // should add up to the number of points.
  virtual HRESULT STDMETHODCALLTYPE AddNumPointsInBoundaries(int inNumPoints) = 0;
  // The counts come back as doubles, the form in which they are held and stored.
  virtual HRESULT STDMETHODCALLTYPE
  EnumNumPointsInBoundaries(IEnumDouble** outNumPointsInBoundaries) = 0;
};
QDW_INTERFACE(IFilledPolygon, IGeometry, "{5CF21AE1-2AB1-4E5B-B3F1-D60AD6216643}");

struct IStrip : IUnknown {
  // A strip derives straight from IUnknown and has no layer, attributes or draw methods. The face
  // that holds it is the smallest drawable piece of a solid.
  virtual HRESULT STDMETHODCALLTYPE AddVertex(Vertex inVertex) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNumVertices(int* outNumVertices) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumVertices(IEnumVertex** outVertices) = 0;
};
QDW_INTERFACE(IStrip, IUnknown, "{99875BD1-C95D-4E21-A5E9-5C2C34DB4AE9}");

struct IFace : IGeometry {
  virtual HRESULT STDMETHODCALLTYPE AddStrip(IStrip* inStrip) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNumStrips(int* outNumStrips) = 0;
  // Saves a caller from visiting the strips just to size a buffer: strips of 4 and 6 vertices
  // count as 2 strips and 10 vertices.
  virtual HRESULT STDMETHODCALLTYPE GetNumVerticesAllStrips(int* outNumVertices) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumStrips(IEnumStrips** outStrips) = 0;
};
QDW_INTERFACE(IFace, IGeometry, "{410374BB-243F-4EA4-BC97-F0197E534E47}");

struct IBody : IGeometry {
  virtual HRESULT STDMETHODCALLTYPE AddFace(IFace* inFace) = 0;
  // Reading a solid goes down level by level: faces from here, strips from each face, vertices
  // from each strip. Each level returns a new enumerator to release.
  virtual HRESULT STDMETHODCALLTYPE EnumFaces(IEnumFaces** outFaces) = 0;
};
QDW_INTERFACE(IBody, IGeometry, "{9E98F049-8837-4E50-9924-CAACF96636C9}");
