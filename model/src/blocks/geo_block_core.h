// The shared implementation of IGeoBlock: the ordered item list, the attribute sets handed
// down to items, the curve attribute locations, the cached bounding rect and polygon, and the
// GeoBlock record. GeoBlock, GeoRef, the annotation blocks and the view build on it.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "blocks/block_walk.h"
#include "core/curve_locations.h"
#include "core/geometry_core.h"
#include "format/enumerator.h"
#include "format/stream_io.h"
#include "model/geometry/rect.h"
#include "orvexqdw/model.h"
#include "platform/system.h"

namespace model {

// Both nibbles eEntity: line style in the low nibble, line width in the high one.
inline constexpr std::uint8_t kBlockCurveLocations = 0x11;

namespace detail {

// Fetches every element of an enumerator, one at a time, until it yields none.
std::vector<ComPtr<IGeometry>> FetchAll(IEnumGeometry* items);
// A new BoundingPolygon holding the convex hull of points.
HRESULT NewPolygon(const std::vector<Vector2D>& points, ComPtr<IBoundingPolygon>* out);
// The hull of the vertices of the items' polygons, as a new polygon.
HRESULT ItemsPolygon(const std::vector<ComPtr<IGeometry>>& items, ComPtr<IBoundingPolygon>* out);
// The items list of the record: each entry asked for IGeometry; degenerate ones are dropped.
void ReadItems(format::StreamIO& io, std::vector<ComPtr<IGeometry>>& items);
// What an item is written as: the object through its ILodestarSavableObject, or null for a
// null entry and one that is not savable (a client's own geometry), so that the positions of
// the other entries are kept.
ComPtr<ILodestarSavableObject> Stored(const ComPtr<IGeometry>& item);

}  // namespace detail

// Impl declares the class's record (Transfer, calling TransferGeoBlock first) and
// ReleaseLinks (calling ReleaseBlockLinks).
template <class Impl, class Interface>
class GeoBlockCore : public GeometryCore<Impl, Interface> {
  using Core = GeometryCore<Impl, Interface>;

 public:
  static constexpr bool kIsCurve = false;

  GeoBlockCore() = default;
  ~GeoBlockCore() {
    DeferredRelease later;
    for (ComPtr<IGeometry>& item : items_) later.Add(item.Detach());
  }

  // IGeoBlock

  HRESULT STDMETHODCALLTYPE GetSize(int* outSize) override {
    if (!outSize) return E_POINTER;
    *outSize = static_cast<int>(items_.size());
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetCachedBoundingRect(Rect* outCachedBoundingRect) override {
    if (!outCachedBoundingRect) return E_POINTER;
    return ItemsRect(*outCachedBoundingRect);
  }

  // An index outside 0 to size - 1 gives E_INVALIDARG and a null item.
  HRESULT STDMETHODCALLTYPE Item(int inIndex, IGeometry** outItem) override {
    if (!outItem) return E_POINTER;
    *outItem = nullptr;
    if (inIndex < 0 || static_cast<std::size_t>(inIndex) >= items_.size()) return E_INVALIDARG;
    return items_[static_cast<std::size_t>(inIndex)].CopyTo(outItem);
  }

  // A null inItem finds the first null entry.
  HRESULT STDMETHODCALLTYPE GetItemIndex(IGeometry* inItem, int* outIndex) override {
    if (!outIndex) return E_POINTER;
    *outIndex = Find(inItem);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE EnumParts(IEnumGeometry** outParts) override {
    return format::Enumerator<IEnumGeometry>::Make(&items_, nullptr, outParts);
  }

  HRESULT STDMETHODCALLTYPE AddItem(IGeometry* inItem) override {
    try {
      items_.emplace_back(inItem);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    Invalidate();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE AddItemIfNotNull(IGeometry* inItem) override {
    return inItem ? AddItem(inItem) : S_OK;
  }

  // The elements are fetched before any is appended, so that an enumerator over this block's
  // own items ends (appending while fetching from it would never reach its end).
  HRESULT STDMETHODCALLTYPE AddItems(IEnumGeometry* inItems) override {
    if (!inItems) return E_POINTER;
    try {
      std::vector<ComPtr<IGeometry>> fetched = detail::FetchAll(inItems);
      items_.reserve(items_.size() + fetched.size());
      for (ComPtr<IGeometry>& item : fetched) items_.push_back(std::move(item));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    Invalidate();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE RemoveItem(IGeometry* inItem) override {
    int index = Find(inItem);
    if (index < 0) return S_OK;
    ComPtr<IGeometry> removed = std::move(items_[static_cast<std::size_t>(index)]);
    items_.erase(items_.begin() + index);
    Invalidate();
    return S_OK;  // removed is released after the list is consistent again
  }

  // Fetched first, like AddItems, so that removing through an enumerator over this block's
  // own items removes every one of them.
  HRESULT STDMETHODCALLTYPE RemoveItems(IEnumGeometry* inItems) override {
    if (!inItems) return E_POINTER;
    try {
      for (const ComPtr<IGeometry>& item : detail::FetchAll(inItems)) RemoveItem(item.Get());
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Clear() override {
    std::vector<ComPtr<IGeometry>> removed;
    removed.swap(items_);
    Invalidate();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetType(LPWSTR* outType) override {
    if (!outType) return E_POINTER;
    *outType = platform::TaskMemWideCopy(type_);
    return *outType ? S_OK : E_OUTOFMEMORY;
  }

  // A null type is taken as the empty string.
  HRESULT STDMETHODCALLTYPE SetType(LPCWSTR inType) override {
    try {
      type_.assign(inType ? inType : u"");
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetCriticalPoint(Vector2D* outCriticalPoint) override {
    if (!outCriticalPoint) return E_POINTER;
    *outCriticalPoint = criticalPoint_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCriticalPoint(Vector2D inCriticalPoint) override {
    criticalPoint_ = inCriticalPoint;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetFaceAttributes(IFaceAttributes** outFaceAttributes) override {
    return faceAttributes_.CopyTo(outFaceAttributes);
  }
  HRESULT STDMETHODCALLTYPE SetFaceAttributes(IFaceAttributes* inFaceAttributes) override {
    faceAttributes_ = inFaceAttributes;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCurveAttributes(ICurveAttributes** outCurveAttributes) override {
    return curveAttributes_.CopyTo(outCurveAttributes);
  }
  HRESULT STDMETHODCALLTYPE SetCurveAttributes(ICurveAttributes* inCurveAttributes) override {
    curveAttributes_ = inCurveAttributes;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTextAttributes(ITextAttributes** outTextAttributes) override {
    return textAttributes_.CopyTo(outTextAttributes);
  }
  HRESULT STDMETHODCALLTYPE SetTextAttributes(ITextAttributes* inTextAttributes) override {
    textAttributes_ = inTextAttributes;
    return S_OK;
  }

  // S_OK whatever the items answer; a block already inside this walk is skipped.
  HRESULT STDMETHODCALLTYPE UpdateChildAttributes() override {
    WalkGuard guard(walking_, BlockWalk::kChildAttributes);
    if (!guard.Entered()) return guard.Refusal();
    IUnknown* self = this->Self();
    ForEachItem([self](IGeometry* item) { item->UpdateFromGeoBlock(self); });
    return WalkGuard::Outcome();
  }

  HRESULT STDMETHODCALLTYPE GetCurveAttributeLocation(ECurveAttribute inAttribute,
                                                      EAttributeLocation* outAttributeLocation) override {
    return GetCurveLocation(curveLocations_, inAttribute, outAttributeLocation);
  }

  HRESULT STDMETHODCALLTYPE SetCurveAttributeLocation(ECurveAttribute inAttribute,
                                                      EAttributeLocation inAttributeLocation) override {
    return SetCurveLocation(curveLocations_, inAttribute, inAttributeLocation);
  }

  // IGeometry

  HRESULT STDMETHODCALLTYPE GetBoundingRect(Rect* outBoundingRect) override {
    if (!outBoundingRect) return E_POINTER;
    return ItemsRect(*outBoundingRect);
  }

  HRESULT STDMETHODCALLTYPE GetBoundingPolygon(IBoundingPolygon** outBoundingPolygon) override {
    if (!outBoundingPolygon) return E_POINTER;
    *outBoundingPolygon = nullptr;
    WalkGuard guard(walking_, BlockWalk::kPolygon);
    if (!guard.Entered()) return guard.Refusal();
    ComPtr<IBoundingPolygon> polygon;
    HRESULT hr = ItemsPolygonHeld(&polygon);
    if (SUCCEEDED(hr)) *outBoundingPolygon = polygon.Detach();
    return hr;
  }

  // The critical point stays where it is.
  HRESULT STDMETHODCALLTYPE Translate(Vector2D inTranslation) override {
    WalkGuard guard(walking_, BlockWalk::kTranslate);
    if (!guard.Entered()) return guard.Refusal();
    return TranslateItemsHeld(inTranslation);
  }

  HRESULT STDMETHODCALLTYPE IsDegenerate(LONG* outIsDegenerate) override {
    if (!outIsDegenerate) return E_POINTER;
    *outIsDegenerate = 0;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Select(LONG inSelect) override {
    WalkGuard guard(walking_, BlockWalk::kSelect);
    if (!guard.Entered()) return guard.Refusal();
    ForEachItem([inSelect](IGeometry* item) { item->Select(inSelect); });
    Core::Select(inSelect);
    return WalkGuard::Outcome();
  }

  // Takes the parent's layer and colour as every geometry does, then each attribute set this
  // block lacks (the same object, not a copy), and passes the inheritance on to the items.
  HRESULT STDMETHODCALLTYPE UpdateFromGeoBlock(IUnknown* inGeoBlock) override {
    this->UpdateFromBlock(inGeoBlock);
    ComPtr<IGeoBlock> parent;
    if (inGeoBlock) inGeoBlock->QueryInterface(platform::IidOf<IGeoBlock>(), parent.PutVoid());
    if (parent) {
      if (!faceAttributes_) parent->GetFaceAttributes(faceAttributes_.Put());
      if (!curveAttributes_) parent->GetCurveAttributes(curveAttributes_.Put());
      if (!textAttributes_) parent->GetTextAttributes(textAttributes_.Put());
    }
    HRESULT hr = UpdateChildAttributes();
    return hr == kBlockTooDeep ? hr : S_OK;
  }

  std::uint8_t CurveLocations() const { return curveLocations_; }

 protected:
  // The GeoBlock record: geometry base record, the items, the curve attribute locations.
  template <class Io>
  void TransferGeoBlock(Io& io) {
    this->TransferGeometryBase(io);
    if constexpr (Io::kLoading) {
      detail::ReadItems(io.Io(), items_);
    } else {
      io.List("items", items_, [](auto& itemIo, ComPtr<IGeometry>& item) {
        itemIo.Object("", detail::Stored(item));
      });
    }
    io.Byte("curveLocations", curveLocations_);
    if constexpr (Io::kLoading) Invalidate();
  }

  // Drops every interface pointer the block holds (see IReleaseLinks).
  void ReleaseBlockLinks() {
    this->SetLayer(nullptr);
    this->SetAttributes(nullptr);
    faceAttributes_ = nullptr;
    curveAttributes_ = nullptr;
    textAttributes_ = nullptr;
    Clear();
  }

  // Both caches emptied: the next request recomputes them from the items.
  void Invalidate() {
    cachedRect_ = Rect{};
    cachedPolygon_ = nullptr;
  }

  // The items' rect through the cache.
  HRESULT ItemsRect(Rect& out) {
    if (!geometry::IsEmpty(cachedRect_)) {
      out = cachedRect_;
      return S_OK;
    }
    WalkGuard guard(walking_, BlockWalk::kRect);
    if (!guard.Entered()) return guard.Refusal();
    return ItemsRectHeld(out);
  }

  // The items' rect, for a caller inside the kRect walk of this block. Items that fail are
  // skipped; a rect that stays empty is not kept and is computed again next time.
  HRESULT ItemsRectHeld(Rect& out) {
    if (geometry::IsEmpty(cachedRect_)) {
      Rect rect{};
      ForEachItem([&rect](IGeometry* item) {
        Rect itemRect;
        if (SUCCEEDED(item->GetBoundingRect(&itemRect))) rect = geometry::Union(rect, itemRect);
      });
      if (WalkGuard::Overflowed()) return kBlockTooDeep;
      cachedRect_ = rect;
    }
    out = cachedRect_;
    return S_OK;
  }

  // A clone of the items' polygon, computed first when the cached one has no points; for a
  // caller inside the kPolygon walk of this block.
  HRESULT ItemsPolygonHeld(ComPtr<IBoundingPolygon>* out) {
    int size = 0;
    if (!cachedPolygon_ || FAILED(cachedPolygon_->GetSize(&size)) || size == 0) {
      ComPtr<IBoundingPolygon> polygon;
      HRESULT hr = detail::ItemsPolygon(items_, &polygon);
      if (FAILED(hr)) return hr;
      if (WalkGuard::Overflowed()) return kBlockTooDeep;
      cachedPolygon_ = std::move(polygon);
    }
    return cachedPolygon_->Clone(out->Put());
  }

  // Translates each item, then empties both caches; for a caller inside the kTranslate walk.
  HRESULT TranslateItemsHeld(Vector2D translation) {
    ForEachItem([translation](IGeometry* item) { item->Translate(translation); });
    Invalidate();
    return WalkGuard::Outcome();
  }

  // Calls f on each non-null entry in list order. The entry is held for the call, and the
  // list is indexed afresh each time, so an item that changes this block does no harm.
  template <class F>
  void ForEachItem(F&& f) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      ComPtr<IGeometry> item = items_[i];
      if (item) f(item.Get());
    }
  }

  // The BlockWalk bits of this block, for walks a derived class adds.
  std::uint8_t& Walking() { return walking_; }
  Vector2D& CriticalPoint() { return criticalPoint_; }
  const std::vector<ComPtr<IGeometry>>& Items() const { return items_; }

 private:
  int Find(IGeometry* item) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      IGeometry* entry = items_[i].Get();
      if (entry == item || (entry && item && platform::SameObject(entry, item))) return static_cast<int>(i);
    }
    return -1;
  }

  std::vector<ComPtr<IGeometry>> items_;
  std::u16string type_;
  Vector2D criticalPoint_{};
  ComPtr<IFaceAttributes> faceAttributes_;
  ComPtr<ICurveAttributes> curveAttributes_;
  ComPtr<ITextAttributes> textAttributes_;
  Rect cachedRect_{};
  // Null stands for the empty polygon: nothing is allocated until a polygon is asked for.
  ComPtr<IBoundingPolygon> cachedPolygon_;
  std::uint8_t curveLocations_ = kBlockCurveLocations;
  std::uint8_t walking_ = 0;  // BlockWalk bits of the walks running through this block
};

}  // namespace model
