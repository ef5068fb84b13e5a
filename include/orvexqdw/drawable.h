// The two base contracts of the object model: drawable objects with their chains of draw
// methods, and the geometry every geometry class shares.
#pragma once

#include "orvexqdw/enumerators.h"
#include "orvexqdw/types.h"

// Declares the abstract interfaces through which objects are drawn and geometry is handled. The
// interface methods return an HRESULT and hand results back through out pointers, so the status
// has to be checked before a result is used. IGeometry extends the drawing contract, which puts
// its own slots after the three of IUnknown and the seven of IDrawableObject. Inserting or
// reordering a method shifts the later slots, those of derived interfaces included, and breaks
// callers that are already built.
struct IDrawableObject;
struct ILayer;
struct IAttributes;
struct IBoundingPolygon;
struct IGeoBlock;

// Identifies the client on whose behalf an object is drawn; draw methods know its real type.
struct IDrawObject : IUnknown {};
QDW_INTERFACE(IDrawObject, IUnknown, "{86C14445-4077-4F2C-8F3C-A2CCD51A8256}");

// A draw method: a plain function, not an object.
using DrawMethod = void(QDW_STDCALL*)(IDrawableObject* inObjectToDraw, IDrawObject* inDrawObject);

struct IDrawableObject : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Draw(IDrawObject* inDrawObject) = 0;
  // Type methods are registered together with a draw object, object methods without one. Removal
  // takes the same arguments as adding, so a caller has to keep the function pointer and, here,
  // the draw object as well.
  virtual HRESULT STDMETHODCALLTYPE AddTypeDrawMethod(DrawMethod inDrawMethod, IDrawObject* inDrawObject) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveTypeDrawMethod(DrawMethod inDrawMethod, IDrawObject* inDrawObject) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddObjectDrawMethod(DrawMethod inDrawMethod) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveObjectDrawMethod(DrawMethod inDrawMethod) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentDrawMethodIndex(int* outDrawMethodIndex) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCurrentDrawMethodIndex(int inDrawMethodIndex) = 0;
};
QDW_INTERFACE(IDrawableObject, IUnknown, "{02D65FB4-D9F7-45D0-AF2F-C200856C5163}");

struct IGeometry : IDrawableObject {
  virtual HRESULT STDMETHODCALLTYPE GetLayer(ILayer** outLayer) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLayer(ILayer* inLayer) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAttributes(IAttributes** outAttributes) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAttributes(IAttributes* inAttributes) = 0;
  // The location is asked for and set per attribute, so two attributes of one object can have
  // different locations.
  virtual HRESULT STDMETHODCALLTYPE GetGeometryAttributeLocation(EGeometryAttribute inAttribute,
                                                                 EAttributeLocation* outAttributeLocation) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetGeometryAttributeLocation(EGeometryAttribute inAttribute,
                                                                 EAttributeLocation inAttributeLocation) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBoundingRect(Rect* outBoundingRect) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBoundingPolygon(IBoundingPolygon** outBoundingPolygon) = 0;
  virtual HRESULT STDMETHODCALLTYPE Translate(Vector2D inTranslation) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsDegenerate(LONG* outIsDegenerate) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetColorFromGeoBlock(LONG inSetColorFromGeoBlock) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCurveAttrFromGeoBlock(LONG inSetCurveAttrFromGeoBlock) = 0;
  // Takes IUnknown rather than IGeoBlock, so an implementer has to query for the block interface
  // and handle a refusal.
  virtual HRESULT STDMETHODCALLTYPE UpdateFromGeoBlock(IUnknown* inGeoBlock) = 0;
  virtual HRESULT STDMETHODCALLTYPE Select(LONG inSelect) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsSelected(LONG* outIsSelected) = 0;
};
QDW_INTERFACE(IGeometry, IDrawableObject, "{3E37ABDC-B54D-45DB-AFCC-758B15E1D67F}");
