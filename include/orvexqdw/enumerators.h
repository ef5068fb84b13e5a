// The twelve enumerator interfaces of the object model; all follow one convention
// (RemoteNext, Skip, Reset, Clone).
#pragma once

#include "orvexqdw/types.h"

// Generates the enumerator interfaces from one macro, so that they differ only in name, element
// type and interface id. Lists elsewhere in the model are passed in and out through these
// interfaces, and a reader works in batches until fewer elements arrive than it asked for. Pointer
// elements need only the forward declarations here.
struct IStrip;
struct IFace;
struct IGeometry;
struct IHyperLink;
struct IBody;
struct ITextAttributes;
struct IView;
struct ISheet;
struct IModel;

// The body is one spliced line: a // comment inside it would swallow the lines that follow.
// Element may itself be a pointer type; for IStrip* the buffer parameter becomes IStrip** and
// ElementType is IStrip*.
#define QDW_DECLARE_ENUMERATOR(Name, Element, iidText)                                                \
  struct Name : IUnknown {                                                                            \
    using ElementType = Element;                                                                      \
    virtual HRESULT STDMETHODCALLTYPE RemoteNext(ULONG celt, Element* rgelt, ULONG* pceltFetched) = 0; \
    virtual HRESULT STDMETHODCALLTYPE Skip(ULONG celt) = 0;                                           \
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;                                                    \
    virtual HRESULT STDMETHODCALLTYPE Clone(Name** ppenum) = 0;                                       \
  };                                                                                                  \
  QDW_INTERFACE(Name, IUnknown, iidText)

QDW_DECLARE_ENUMERATOR(IEnumDouble, double, "{80BFF0D0-5AC3-4F58-BDD6-1273F3DECA59}");
QDW_DECLARE_ENUMERATOR(IEnumVector2D, Vector2D, "{AD0DF726-C448-43BB-8C6B-EC8DD27BD939}");
QDW_DECLARE_ENUMERATOR(IEnumVertex, Vertex, "{2B588685-C0A3-479E-8AD2-0D83B7148C3A}");
// By COM convention a fetched interface pointer carries a reference, which the reader releases
// once for each element received.
QDW_DECLARE_ENUMERATOR(IEnumStrips, IStrip*, "{80F22323-C493-474D-A3A3-9B25E1783737}");
QDW_DECLARE_ENUMERATOR(IEnumFaces, IFace*, "{EF7DD135-E658-4341-B6EE-538D6CF3902B}");
QDW_DECLARE_ENUMERATOR(IEnumGeometry, IGeometry*, "{D4918EFE-EC4C-460F-B7A4-57F72E5D3C22}");
QDW_DECLARE_ENUMERATOR(IEnumHyperLinks, IHyperLink*, "{0F8EF25A-0EDF-4C45-87CA-C6FAA025E63F}");
QDW_DECLARE_ENUMERATOR(IEnumBodies, IBody*, "{6B893326-25F2-42F6-8061-5F0CA3F12EB4}");
QDW_DECLARE_ENUMERATOR(IEnumTextAttributes, ITextAttributes*, "{9CE95EDA-8BE0-4933-9207-3BAD79C979B0}");
QDW_DECLARE_ENUMERATOR(IEnumViews, IView*, "{578F70F6-7F5B-4464-833D-8AFD7D9E30D1}");
QDW_DECLARE_ENUMERATOR(IEnumSheets, ISheet*, "{60339C19-07A9-4724-858E-BB8B324BD02F}");
QDW_DECLARE_ENUMERATOR(IEnumModels, IModel*, "{21CD7783-926D-4F37-9FDA-BA0A67CD8B59}");

#undef QDW_DECLARE_ENUMERATOR
