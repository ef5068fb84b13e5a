// Parts and assemblies: the shared accessors and record, children kept in order and removed
// by identity.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "model/core/release_links.h"
#include "model/testing/failing_file.h"
#include "model/testing/model_testing.h"
#include "platform/com_runtime.h"

namespace model::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// RemoteNext hands out a reference with each model, and Attach takes it over without adding
// another, so each is released once. A null child still counts as a fetched element and is kept as
// an empty pointer, which lets tests check its position.
std::vector<ComPtr<IModel>> Models(IAssembly* assembly) {
  ComPtr<IEnumModels> e;
  EXPECT_EQ(assembly->EnumModels(e.Put()), S_OK);
  std::vector<ComPtr<IModel>> out;
  IModel* m = nullptr;
  ULONG n = 0;
  while (e->RemoteNext(1, &m, &n) == S_OK) out.push_back(ComPtr<IModel>::Attach(m));
  return out;
}

// The identity with the translation in entries 12 and 13, which the round trips read back.
Matrix Shifted(double x, double y) {
  Matrix m = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, 0, 1}};
  return m;
}

class ModelsTest : public ::testing::Test {
  ScopedModule module_;
};

TEST_F(ModelsTest, NewModelsAreEmptyWithTheIdentityTransform) {
  // Part and assembly go through the same IModel checks, since both are expected to start with
  // empty names and an identity transform.
  for (REFCLSID clsid : {CLSID_Part, CLSID_Assembly}) {
    auto model = Make<IModel>(clsid);
    ASSERT_TRUE(model);
    LPWSTR name = nullptr, config = nullptr;
    EXPECT_EQ(model->GetModelName(&name), S_OK);
    EXPECT_EQ(model->GetConfigName(&config), S_OK);
    EXPECT_EQ(TakeString(name), u"");
    EXPECT_EQ(TakeString(config), u"");
    Matrix m{};
    model->GetTransform(&m);
    // Multiples of 5 (0, 5, 10 and 15) are the diagonal of the 4 by 4 matrix. As m starts zeroed,
    // the ones must come from GetTransform.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m.entries[i], i % 5 == 0 ? 1.0 : 0.0) << i;
    EXPECT_EQ(model->GetModelName(nullptr), E_POINTER);
    EXPECT_EQ(model->GetConfigName(nullptr), E_POINTER);
    EXPECT_EQ(model->GetTransform(nullptr), E_POINTER);
  }
  EXPECT_EQ(Make<IPart>(CLSID_Part)->EnumBodies(nullptr), E_POINTER);
  EXPECT_EQ(Make<IAssembly>(CLSID_Assembly)->EnumModels(nullptr), E_POINTER);
}

TEST_F(ModelsTest, ChildrenAreRemovedByIdentityFirstMatchOnly) {
  auto assembly = Make<IAssembly>(CLSID_Assembly);
  auto a = Make<IModel>(CLSID_Part);
  auto b = Make<IModel>(CLSID_Assembly);
  assembly->AddModel(a.Get());
  assembly->AddModel(b.Get());
  assembly->AddModel(a.Get());
  // The temporary part lives until the end of the statement, so its pointer is valid during the
  // call. Removing a model that is not a child returns S_OK and leaves the list as it was.
  EXPECT_EQ(assembly->RemoveModel(Make<IModel>(CLSID_Part).Get()), S_OK);  // never added
  EXPECT_EQ(Models(assembly.Get()).size(), 3u);
  // Through another interface of the same object, at another address.
  auto savable = a.As<ILodestarSavableObject>();
  // The list a, b, a becomes b, a: the search stops at the first match, so the second entry for
  // the same object stays.
  EXPECT_EQ(assembly->RemoveModel(reinterpret_cast<IModel*>(savable.Get())), S_OK);
  auto left = Models(assembly.Get());
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].Get(), b.Get());
  EXPECT_EQ(left[1].Get(), a.Get());
}

TEST_F(ModelsTest, RecordsHaveTheStoredLayout) {
  auto part = Make<IPart>(CLSID_Part);
  part->SetModelName(u"P");
  Bytes record = RecordBytes(part.Get());
  // The two names take 8 + 6 bytes, the transform 16 doubles or 128 bytes, and the body count 4:
  // 146 in all.
  ASSERT_EQ(record.size(), 8u + 6 + 128 + 4);
  // A string is a 32-bit count of 16-bit units, ending zero included, then the units. "P" has
  // count 2 and takes 8 bytes; the empty configuration name has count 1 and takes 6.
  EXPECT_EQ(Bytes(record.begin(), record.begin() + 14),
            (Bytes{2, 0, 0, 0, 'P', 0, 0, 0, 1, 0, 0, 0, 0, 0}));
  // 1.0 as a double, low byte first.
  EXPECT_EQ(Bytes(record.begin() + 14, record.begin() + 22),
            (Bytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));  // entry 0
  EXPECT_EQ(Bytes(record.end() - 4, record.end()), (Bytes{0, 0, 0, 0}));
}

TEST_F(ModelsTest, AssembliesRoundTripFieldForField) {
  auto root = Make<IAssembly>(CLSID_Assembly);
  root->SetModelName(u"Gearbox");
  root->SetConfigName(u"Default");
  root->SetTransform(Shifted(0.1, -2));
  auto part = Make<IPart>(CLSID_Part);
  part->SetModelName(u"Shaft");
  part->SetTransform(Shifted(5, 6));
  auto sub = Make<IAssembly>(CLSID_Assembly);
  sub->SetModelName(u"Housing");
  root->AddModel(part.As<IModel>().Get());
  root->AddModel(nullptr);
  root->AddModel(sub.As<IModel>().Get());
  // The part is now a child of both root and sub, so the file has to store it once and refer back
  // to it the second time.
  sub->AddModel(part.As<IModel>().Get());

  auto read = RoundTrip<IAssembly>(root.Get());
  ASSERT_TRUE(read);
  LPWSTR text = nullptr;
  read->GetModelName(&text);
  EXPECT_EQ(TakeString(text), u"Gearbox");
  read->GetConfigName(&text);
  EXPECT_EQ(TakeString(text), u"Default");
  Matrix m{};
  read->GetTransform(&m);
  // 0.1 has no exact binary form, so passing it through single precision would change it and fail
  // this comparison.
  EXPECT_EQ(m.entries[12], 0.1);  // float64: no precision lost
  EXPECT_EQ(m.entries[13], -2.0);
  auto models = Models(read.Get());
  ASSERT_EQ(models.size(), 3u);
  EXPECT_FALSE(models[1]);
  // Asking for the specific interfaces shows that each child was created again as its own class
  // and not just as some model.
  auto readPart = models[0].As<IPart>();
  auto readSub = models[2].As<IAssembly>();
  ASSERT_TRUE(readPart && readSub);
  readPart->GetTransform(&m);
  EXPECT_EQ(m.entries[12], 5.0);
  EXPECT_EQ(m.entries[13], 6.0);
  auto subModels = Models(readSub.Get());
  ASSERT_EQ(subModels.size(), 1u);
  // One pointer is an IModel and the other an IPart, and two interfaces of one object may have
  // different addresses, so identity has to be compared through SameObject.
  EXPECT_TRUE(
      platform::SameObject(subModels[0].Get(), readPart.Get()));  // one object, referred to twice
}

// A part without bodies keeps the transform of its record; bodies round-trip when the
// solids are there.
TEST_F(ModelsTest, PartsRoundTripTheirBodies) {
  auto part = Make<IPart>(CLSID_Part);
  part->SetTransform(Shifted(3, 4));
  auto read = RoundTrip<IPart>(part.Get());
  ASSERT_TRUE(read);
  Matrix m{};
  read->GetTransform(&m);
  EXPECT_EQ(m.entries[12], 3.0);
  ComPtr<IEnumBodies> bodies;
  read->EnumBodies(bodies.Put());
  IBody* body = nullptr;
  ULONG n = 0;
  // The first fetch already reports the end, because the part has no bodies.
  EXPECT_EQ(bodies->RemoteNext(1, &body, &n), S_FALSE);

  ComPtr<IBody> first, second;
  // Created by a direct call so that a failing result can turn into a skip. GTEST_SKIP leaves the
  // test here, after the checks on the part without bodies have run.
  if (FAILED(platform::CoCreateInstance(CLSID_Body, nullptr, CLSCTX_INPROC_SERVER, platform::IidOf<IBody>(),
                              first.PutVoid())))
    GTEST_SKIP() << "no Body class yet";
  platform::CoCreateInstance(CLSID_Body, nullptr, CLSCTX_INPROC_SERVER, platform::IidOf<IBody>(),
                   second.PutVoid());
  part->AddBody(first.Get());
  part->AddBody(second.Get());
  // This body was never added, so the call succeeds and both others stay, as the count of 2 after
  // the round trip shows.
  EXPECT_EQ(part->RemoveBody(Make<IBody>(CLSID_Body).Get()), S_OK);
  read = RoundTrip<IPart>(part.Get());
  ASSERT_TRUE(read);
  read->EnumBodies(bodies.Put());
  std::vector<ComPtr<IBody>> all;
  while (bodies->RemoteNext(1, &body, &n) == S_OK) all.push_back(ComPtr<IBody>::Attach(body));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_TRUE(all[0] && all[1] && all[0].Get() != all[1].Get());
  // The second body stays, so cuts can also fall inside the data of a stored body.
  part->RemoveBody(first.Get());
  ExpectEveryTruncationFails(part.Get());
}

TEST_F(ModelsTest, RecordsCutShortFailAsReadFailures) {
  auto root = Make<IAssembly>(CLSID_Assembly);
  root->SetModelName(u"A");
  auto part = Make<IPart>(CLSID_Part);
  root->AddModel(part.As<IModel>().Get());
  root->AddModel(nullptr);
  ExpectEveryTruncationFails(root.Get());
}

// An assembly among its own models is stored by a back reference and read into the same
// cycle; releasing the links frees it (the leak checker watches).
TEST_F(ModelsTest, AssembliesContainingThemselvesAreStoredAndFreed) {
  auto assembly = Make<IAssembly>(CLSID_Assembly);
  // The assembly now holds a reference to itself. Dropping the local pointer would no longer free
  // it, because the count could not reach zero.
  assembly->AddModel(assembly.As<IModel>().Get());
  Bytes record = RecordBytes(assembly.Get());
  // A count of one model, then tag 1. The assembly is the first object written, so 1 refers back
  // to the assembly itself.
  EXPECT_EQ(Bytes(record.end() - 8, record.end()), (Bytes{1, 0, 0, 0, 1, 0, 0, 0}));
  auto read = RoundTrip<IAssembly>(assembly.Get());
  ASSERT_TRUE(read);
  auto models = Models(read.Get());
  ASSERT_EQ(models.size(), 1u);
  EXPECT_TRUE(platform::SameObject(models[0].Get(), read.Get()));
  models.clear();
  // Reading has built a second cycle of its own, so both assemblies must release their links. The
  // local pointers keep them alive during the calls, which is why the list can still be checked
  // afterwards.
  read.As<IReleaseLinks>()->ReleaseLinks();
  assembly.As<IReleaseLinks>()->ReleaseLinks();
  EXPECT_TRUE(Models(assembly.Get()).empty());
}

}  // namespace
}  // namespace model::testing
