// Operations of the document family reached by their index in the vtable, as a client compiled
// from the type library reaches them: a reordered interface declaration shows here. IUnknown
// takes slots 0-2, IDrawableObject 3-9; IView follows IGeoBlock's last slot, 48.
#include <gtest/gtest.h>

#include "model/testing/model_testing.h"
#include "platform/com_runtime.h"

namespace model::testing {
namespace {

// The test bodies keep their objects in local pointers, which are released when the body returns.
// module_ belongs to the fixture and is destroyed after that, so no object outlives it.
class DocumentVtableTest : public ::testing::Test {
  ScopedModule module_;
};

// Setter and getter are called as a pair on their own slots. If the two had changed places in the
// interface, the value would not come back, even where both calls still returned S_OK.
TEST_F(DocumentVtableTest, SlotsOfLayersAndLineStyles) {
  auto layer = Make<ILayer>(CLSID_Layer);
  LPWSTR name = nullptr;
  ASSERT_EQ(CallSlot(layer.Get(), 4, u"Edges"), S_OK);  // SetLayerName
  ASSERT_EQ(CallSlot(layer.Get(), 3, &name), S_OK);     // GetLayerName
  EXPECT_EQ(TakeString(name), u"Edges");
  // Starts at a value that no call here stores, so a getter that returns S_OK without writing is
  // caught. For the line width it still holds 1 from GetFrozen, so the 4 must come from slot 15.
  LONG value = -1;
  // A slot is named by number, with no method declaration at the call to convert the argument. The
  // type is therefore spelt out as LONG, and likewise ULONG for the colour.
  ASSERT_EQ(CallSlot(layer.Get(), 10, LONG{1}), S_OK);  // SetFrozen
  ASSERT_EQ(CallSlot(layer.Get(), 9, &value), S_OK);    // GetFrozen
  EXPECT_EQ(value, 1);
  ASSERT_EQ(CallSlot(layer.Get(), 12, ULONG{0xABCDEF}), S_OK);  // SetColor
  ULONG color = 0;
  ASSERT_EQ(CallSlot(layer.Get(), 11, &color), S_OK);  // GetColor
  EXPECT_EQ(color, 0xABCDEFu);
  ASSERT_EQ(CallSlot(layer.Get(), 16, LONG{4}), S_OK);  // SetLineWidth
  ASSERT_EQ(CallSlot(layer.Get(), 15, &value), S_OK);   // GetLineWidth
  EXPECT_EQ(value, 4);

  auto style = Make<ILineStyle>(CLSID_LineStyle);
  ASSERT_EQ(CallSlot(layer.Get(), 14, style.Get()), S_OK);  // SetLineStyle
  ComPtr<ILineStyle> held;
  ASSERT_EQ(CallSlot(layer.Get(), 13, held.Put()), S_OK);  // GetLineStyle
  EXPECT_EQ(held.Get(), style.Get());
  int count = -1;
  ASSERT_EQ(CallSlot(style.Get(), 5, &count), S_OK);  // GetNumSegments
  EXPECT_EQ(count, 0);
  ComPtr<IEnumDouble> lengths;
  // A new style has no segments but still hands out an enumerator. That empty enumerator then
  // serves as the input of SetSegmentLengths, so slot 3 gets a real object to read.
  ASSERT_EQ(CallSlot(style.Get(), 4, lengths.Put()), S_OK);  // EnumSegmentLengths
  ASSERT_EQ(CallSlot(style.Get(), 3, lengths.Get()), S_OK);  // SetSegmentLengths
}

TEST_F(DocumentVtableTest, SlotsOfTheAttributeSets) {
  auto curve = Make<ICurveAttributes>(CLSID_CurveAttributes);
  ASSERT_EQ(CallSlot(curve.Get(), 11, ULONG{7}), S_OK);  // SetColor
  ULONG color = 0;
  ASSERT_EQ(CallSlot(curve.Get(), 10, &color), S_OK);  // GetColor
  EXPECT_EQ(color, 7u);
  ComPtr<IAttributes> clone;
  ASSERT_EQ(CallSlot(curve.Get(), 12, clone.Put()), S_OK);  // Clone
  // Clone is typed for the common attribute interface. The query shows that the copy is still a
  // curve set and not a plain one.
  EXPECT_TRUE(clone.As<ICurveAttributes>());
  ASSERT_EQ(CallSlot(curve.Get(), 18, 2.5), S_OK);  // SetLineStyleScale
  double scale = 0;
  ASSERT_EQ(CallSlot(curve.Get(), 17, &scale), S_OK);  // GetLineStyleScale
  EXPECT_EQ(scale, 2.5);

  auto text = Make<ITextAttributes>(CLSID_TextAttributes);
  ASSERT_EQ(CallSlot(text.Get(), 14, u"Arial"), S_OK);  // SetFontName
  LPWSTR font = nullptr;
  ASSERT_EQ(CallSlot(text.Get(), 13, &font), S_OK);  // GetFontName
  EXPECT_EQ(TakeString(font), u"Arial");
  // The flag is normalised: 3 goes in and 1 comes out, so the value read back must not be compared
  // with the one stored.
  ASSERT_EQ(CallSlot(text.Get(), 18, LONG{3}), S_OK);  // SetFontIsUnderlined
  LONG underlined = 0;
  ASSERT_EQ(CallSlot(text.Get(), 17, &underlined), S_OK);  // GetFontIsUnderlined
  EXPECT_EQ(underlined, 1);

  auto face = Make<IFaceAttributes>(CLSID_FaceAttributes);
  // Six different values, so reading 1 back as ambient shows that the first argument landed there.
  // The 9 set later as emission equals none of them and cannot be a leftover of Init.
  ASSERT_EQ(CallSlot(face.Get(), 13, 1.f, 2.f, 3.f, 4.f, 5.f, 6.f), S_OK);  // Init
  float value = 0;
  ASSERT_EQ(CallSlot(face.Get(), 14, &value), S_OK);  // GetAmbient
  EXPECT_EQ(value, 1.f);
  ASSERT_EQ(CallSlot(face.Get(), 25, 9.f), S_OK);     // SetEmission
  ASSERT_EQ(CallSlot(face.Get(), 24, &value), S_OK);  // GetEmission
  EXPECT_EQ(value, 9.f);
}

TEST_F(DocumentVtableTest, SlotsOfTheDocumentSheetsAndModels) {
  auto document = Make<IQuorvane>(CLSID_Quorvane);
  auto sheet = Make<ISheet>(CLSID_Sheet);
  // The sheet has to be in the document before its index is asked for; as the first one added it
  // gets index 0.
  ASSERT_EQ(CallSlot(document.Get(), 14, sheet.Get()), S_OK);  // AddSheet
  int index = -1;
  ASSERT_EQ(CallSlot(document.Get(), 16, sheet.Get(), &index), S_OK);  // GetSheetIndex
  EXPECT_EQ(index, 0);
  ASSERT_EQ(CallSlot(document.Get(), 19, sheet.Get()), S_OK);  // SetActiveSheet
  ComPtr<ISheet> active;
  ASSERT_EQ(CallSlot(document.Get(), 18, active.Put()), S_OK);  // GetActiveSheet
  EXPECT_EQ(active.Get(), sheet.Get());

  ASSERT_EQ(CallSlot(sheet.Get(), 11, u"S1"), S_OK);  // SetSheetName
  LPWSTR name = nullptr;
  ASSERT_EQ(CallSlot(sheet.Get(), 10, &name), S_OK);  // GetSheetName
  EXPECT_EQ(TakeString(name), u"S1");
  // Filled with ones beforehand, so the 0 checked below must have been written by the call on this
  // empty sheet.
  Rect rect{{1, 1, 1}, {1, 1, 1}};
  ASSERT_EQ(CallSlot(sheet.Get(), 14, &rect), S_OK);  // GetBoundingRect
  EXPECT_EQ(rect.leftTopNear.x, 0.0);

  auto assembly = Make<IAssembly>(CLSID_Assembly);
  auto part = Make<IModel>(CLSID_Part);
  ASSERT_EQ(CallSlot(assembly.Get(), 16, part.Get()), S_OK);  // AddModel
  Matrix m{};
  // Entry 15 lies at the far end of the matrix, which slot 15 takes by value. A copy cut short on
  // the way in or out would lose the 4.
  m.entries[15] = 4;
  ASSERT_EQ(CallSlot(assembly.Get(), 15, m), S_OK);  // SetTransform
  Matrix got{};
  ASSERT_EQ(CallSlot(assembly.Get(), 14, &got), S_OK);  // GetTransform
  EXPECT_EQ(got.entries[15], 4.0);
  ComPtr<IEnumModels> models;
  ASSERT_EQ(CallSlot(assembly.Get(), 18, models.Put()), S_OK);  // EnumModels
  // One successful skip followed by S_FALSE proves that exactly one model is listed.
  EXPECT_EQ(models->Skip(1), S_OK);
  EXPECT_EQ(models->Skip(1), S_FALSE);
  ASSERT_EQ(CallSlot(assembly.Get(), 17, part.Get()), S_OK);  // RemoveModel
  ASSERT_EQ(CallSlot(assembly.Get(), 18, models.Put()), S_OK);
  EXPECT_EQ(models->Skip(1), S_FALSE);
}

TEST_F(DocumentVtableTest, SlotsOfTheView) {
  auto view = Make<IView>(CLSID_View);
  ASSERT_EQ(CallSlot(view.Get(), 50, u"Top"), S_OK);  // SetViewName
  LPWSTR name = nullptr;
  ASSERT_EQ(CallSlot(view.Get(), 49, &name), S_OK);  // GetViewName
  EXPECT_EQ(TakeString(name), u"Top");
  ASSERT_EQ(CallSlot(view.Get(), 54, Vector3D{1, 2, 3}), S_OK);  // SetPosition
  Vector3D p{};
  // The position is read through the slot of the adjusted position. On this fresh view the two
  // agree, so z goes in as 3 and comes out as 3.
  ASSERT_EQ(CallSlot(view.Get(), 55, &p), S_OK);  // GetAdjustedPosition
  EXPECT_EQ(p.z, 3.0);
  ASSERT_EQ(CallSlot(view.Get(), 60, 0.5), S_OK);  // SetScale
  double scale = 0;
  ASSERT_EQ(CallSlot(view.Get(), 59, &scale), S_OK);  // GetScale
  EXPECT_EQ(scale, 0.5);
  auto part = Make<IModel>(CLSID_Part);
  ASSERT_EQ(CallSlot(view.Get(), 65, part.Get()), S_OK);  // SetModel
  ComPtr<IModel> model;
  ASSERT_EQ(CallSlot(view.Get(), 64, model.Put()), S_OK);  // GetModel
  EXPECT_EQ(model.Get(), part.Get());
  ASSERT_EQ(CallSlot(view.Get(), 71, Rect{{1, 2, 3}, {0, 0, 0}}), S_OK);  // SetModelBoundingRect
  Rect rect{};
  ASSERT_EQ(CallSlot(view.Get(), 70, &rect), S_OK);  // GetModelBoundingRect
  EXPECT_EQ(rect.leftTopNear.y, 2.0);
  ASSERT_EQ(CallSlot(view.Get(), 68, &rect), S_OK);  // GetViewBoundingRect
  // The view is itself a geometry, so it can act as its own selection and no further object is
  // needed.
  auto geometry = view.As<IGeometry>();
  ASSERT_EQ(CallSlot(view.Get(), 72, geometry.Get()), S_OK);  // AddSelection
  ComPtr<IEnumGeometry> selections;
  ASSERT_EQ(CallSlot(view.Get(), 75, selections.Put()), S_OK);  // EnumSelections
  EXPECT_EQ(selections->Skip(1), S_OK);
  ASSERT_EQ(CallSlot(view.Get(), 74), S_OK);  // ClearSelections
  // The enumerator already stood at its end, where S_FALSE would prove nothing. After Reset it
  // starts over and still finds no entry, so it reads the view's current selections and not a copy
  // taken when it was made.
  selections->Reset();
  EXPECT_EQ(selections->Skip(1), S_FALSE);
}

}  // namespace
}  // namespace model::testing
