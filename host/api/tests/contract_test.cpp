// The host contract's slot order: add-ins built against these declarations call through the
// vtable, so the order of the operations is part of the contract.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "host/api/addin.h"

namespace {

// The vtable slot of a virtual member function (Itanium C++ ABI: the pointer holds
// 1 + the slot's byte offset).
template <class F>
std::ptrdiff_t Slot(F f) {
  // Mirrors the two words of a member function pointer. The bytes are copied because no cast turns
  // such a pointer into an integer, and the size check stops the build where the layout differs.
  struct Raw {
    std::uintptr_t ptr;
    std::ptrdiff_t adjust;
  } raw;
  static_assert(sizeof(F) == sizeof(Raw));
  std::memcpy(&raw, &f, sizeof raw);
  // With 8-byte pointers, the third virtual function lies at byte offset 16, so ptr is 17 and (17
  // - 1) / 8 gives slot 2.
  return static_cast<std::ptrdiff_t>((raw.ptr - 1) / sizeof(void*));
}

TEST(HostContract, GraphicsOperationsKeepTheirSlots) {
  using G = host_api::GraphicsInterface;
  // Listed in the interface's declaration order, so an entry's index is the slot it must have. An
  // operation inserted in the middle of the interface moves all later ones up by one, and the
  // comparison fails from there on.
  const std::ptrdiff_t slots[] = {
      Slot(&G::SetErrorReporting), Slot(&G::GetErrorReporting), Slot(&G::AppendModellingMatrix),
      Slot(&G::BeginSegmentSearch), Slot(&G::BringToFront), Slot(&G::CloseSegment),
      Slot(&G::ComputeOptimizedShell), Slot(&G::ComputeTextExtent), Slot(&G::DeleteByKey),
      Slot(&G::DeleteSegment), Slot(&G::EndSegmentSearch), Slot(&G::FindSegment),
      Slot(&G::IncludeSegmentByKey), Slot(&G::InsertCircularArc), Slot(&G::InsertMarker),
      Slot(&G::InsertPolygon), Slot(&G::InsertPolyline), Slot(&G::InsertText), Slot(&G::KInsertImage),
      Slot(&G::KInsertShell), Slot(&G::KOpenSegment), Slot(&G::MSetVertexNormals), Slot(&G::OpenSegment),
      Slot(&G::OpenSegmentByKey), Slot(&G::RenumberKey), Slot(&G::ScaleObject), Slot(&G::SetCallback),
      Slot(&G::SetColor), Slot(&G::SetColorByValue), Slot(&G::SetDriverOptions), Slot(&G::SetHandedness),
      Slot(&G::SetHeuristics), Slot(&G::SetLinePattern), Slot(&G::SetLineWeight), Slot(&G::SetMarkerSymbol),
      Slot(&G::SetModellingMatrix), Slot(&G::SetRenderingOptions), Slot(&G::SetTextAlignment),
      Slot(&G::SetTextFont), Slot(&G::SetTextPath), Slot(&G::SetUserOptions), Slot(&G::SetUserValue),
      Slot(&G::SetVisibility), Slot(&G::ShowExistence), Slot(&G::ShowNetModellingMatrix), Slot(&G::ShowOwner),
      Slot(&G::ShowPathnameExpansion), Slot(&G::ShowSegment), Slot(&G::ShowTextFont), Slot(&G::ShowTextPath),
      Slot(&G::TranslateObject), Slot(&G::UnSetOneRenderingOption), Slot(&G::SetPolygonalClipRegion),
  };
  // EXPECT_EQ carries on after a mismatch, so one run shows every displaced slot: two swapped
  // operations give two failures.
  for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(std::size(slots)); ++i) EXPECT_EQ(slots[i], i);
  // A virtual destructor would take two slots of its own and shift whatever is declared after it.
  static_assert(!std::has_virtual_destructor_v<G>);
}

TEST(HostContract, AddInOperationsKeepTheirSlots) {
  using A = host_api::ViewerAddIn;
  // These take slots 0 to 10. The destructor is declared last in ViewerAddIn, so it does not
  // disturb them.
  const std::ptrdiff_t slots[] = {
      Slot(&A::GetAddInName), Slot(&A::GetFilterString), Slot(&A::GetFileExtension), Slot(&A::LoadFile),
      Slot(&A::QueryTextA),   Slot(&A::QueryTextB),      Slot(&A::QueryFlagA),       Slot(&A::QueryPair),
      Slot(&A::QueryValue),   Slot(&A::QueryFlagB),      Slot(&A::QueryFlagC),
  };
  for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(std::size(slots)); ++i) EXPECT_EQ(slots[i], i);
  // The destructor follows them; the base part's first entry destroys the object.
  static_assert(std::has_virtual_destructor_v<A> && std::has_virtual_destructor_v<host_api::AddInBase>);
  // AddInBase declares its destructor first, and this ABI gives it two entries, complete and
  // deleting, in slots 0 and 1.
  EXPECT_EQ(Slot(&host_api::AddInBase::OnUnload), 2);  // after the two destructor entries
}

TEST(HostContract, ServiceEntryOperationsKeepTheirSlots) {
  using E = host_api::ServiceEntry;
  // An add-in reaches the registry, graphics and failure report through these slots, so their
  // order is fixed as well.
  const std::ptrdiff_t slots[] = {Slot(&E::GetAddInRegistry), Slot(&E::GetGraphics), Slot(&E::SetCursor),
                                  Slot(&E::ReportLoadFailure)};
  for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(std::size(slots)); ++i) EXPECT_EQ(slots[i], i);
  // As with the graphics interface, destructor entries would change the table's layout.
  static_assert(!std::has_virtual_destructor_v<E>);
}

}  // namespace
