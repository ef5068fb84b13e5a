// The enumerator convention shared by all twelve enumerators.
#include <gtest/gtest.h>

#include "format/enumerator.h"

namespace format {
namespace {

using DoubleEnum = Enumerator<IEnumDouble>;

TEST(Enumerator, NextSkipResetAndClone) {
  std::vector<double> items{1, 2, 3};
  ComPtr<IEnumDouble> e;
  ASSERT_EQ(DoubleEnum::Make(&items, nullptr, e.Put()), S_OK);
  double buffer[4] = {};
  ULONG fetched = 99;
  EXPECT_EQ(e->RemoteNext(0, buffer, nullptr), E_POINTER);
  EXPECT_EQ(e->RemoteNext(2, nullptr, &fetched), E_POINTER);
  EXPECT_EQ(e->RemoteNext(1, buffer, nullptr), S_OK);
  EXPECT_EQ(buffer[0], 1);

  ComPtr<IEnumDouble> clone;
  ASSERT_EQ(e->Clone(clone.Put()), S_OK);
  EXPECT_EQ(e->Skip(2), S_OK);  // exactly the remaining elements
  EXPECT_EQ(e->RemoteNext(1, buffer, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(clone->RemoteNext(4, buffer, &fetched), S_FALSE);  // the clone kept its own position
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(buffer[0], 2);
  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(e->Skip(4), S_FALSE);  // one more than there are
  EXPECT_EQ(e->Skip(0), S_OK);
}

// An enumerator of interface pointers, shaped like the model's.
struct IEnumUnknown : IUnknown {
  using ElementType = IUnknown*;
  virtual HRESULT STDMETHODCALLTYPE RemoteNext(ULONG celt, IUnknown** rgelt, ULONG* pceltFetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG celt) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumUnknown** ppenum) = 0;
};

}  // namespace
}  // namespace format
QDW_INTERFACE(format::IEnumUnknown, IUnknown, "{00000100-0000-0000-C000-000000000046}");
namespace format {
namespace {

TEST(Enumerator, SeesLaterAdditionsAndHandsOutReferences) {
  std::vector<ComPtr<IUnknown>> items;
  ComPtr<IEnumUnknown> e;
  ASSERT_EQ(Enumerator<IEnumUnknown>::Make(&items, nullptr, e.Put()), S_OK);
  IUnknown* out[2] = {};
  ULONG fetched = 0;
  EXPECT_EQ(e->RemoteNext(1, out, &fetched), S_FALSE);
  // Added after the enumerator was made: a null element and the enumerator itself.
  items.emplace_back(nullptr);
  items.emplace_back(e.Get());
  EXPECT_EQ(e->RemoteNext(2, out, &fetched), S_OK);
  EXPECT_EQ(out[0], nullptr);
  EXPECT_EQ(out[1], e.Get());
  EXPECT_EQ(out[1]->Release(), 2u);  // the handed-out reference, then the list's and ours remain
  items.clear();
}

TEST(Enumerator, WithoutACollection) {
  ComPtr<IEnumDouble> e;
  ASSERT_EQ(DoubleEnum::Make(nullptr, nullptr, e.Put()), S_OK);
  double d;
  ULONG fetched;
  EXPECT_EQ(e->RemoteNext(1, &d, &fetched), E_FAIL);
  EXPECT_EQ(e->Reset(), E_FAIL);
  EXPECT_EQ(e->Clone(nullptr), E_POINTER);
}

}  // namespace
}  // namespace format
