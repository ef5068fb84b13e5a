/*
 * Runs the host application against a real add-in module, named by QDW_TEST_ADDIN, and checks
 * loading, file opening, per-thread service entries and filter parsing. The first test follows the
 * whole path from module load through registration to the segments drawn, then the two ways
 * opening can fail. The others take one refusal or ownership rule each, and each test builds its
 * own host or registry, so none depends on another's order.
 */
#include "host/app/application.h"

#include <gtest/gtest.h>

#include <thread>

#include "host/graphics/dump.h"

namespace qdw::host {
namespace {

TEST(HostApplication, LoadsAnAddInModuleAndOpensItsFiles) {
  HostApplicationImpl app;
  std::string error;
  ASSERT_TRUE(app.LoadAddInModule(QDW_TEST_ADDIN, &error)) << error;
  const auto entries = app.Registry().Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].filter, "Test Files (*.qTst)|*.qTst|");
  EXPECT_STREQ(entries[0].addIn->GetAddInName(), "Test AddIn");

  // The upper-case extension matches the registered "*.qTst" because the registry lower-cases both
  // sides.
  host_api::HostModel* model = app.OpenFile("/tmp/drawing.QTST", &error);
  ASSERT_NE(model, nullptr) << error;
  EXPECT_FALSE(model->GetRotateEnabled());
  EXPECT_EQ(model->m_fileLoaded, 1);
  EXPECT_EQ(model->m_ready, 1);
  EXPECT_EQ(DumpTree(app.Tree(), "/models", DumpOptions{}),
            "segment \"models\"\n  segment \"model0\"\n    segment \"Sheet0\"\n"
            "      user options: cursor=wait\n      polyline 2 (0 0 0) (10 10 0)\n");
  // The wait cursor is gone once the load returns.
  EXPECT_EQ(app.RegisterCurrentThread().CurrentCursor(), host_api::Cursor::kArrow);

  // The add-in refuses names containing "missing" before it touches the model, so the returned
  // model still has its initial flags. The ".dwg" name below fails earlier, at the registry
  // lookup.
  host_api::HostModel* failed = nullptr;
  EXPECT_EQ(app.OpenFile("/tmp/missing.qtst", &error, &failed), nullptr);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->m_fileLoaded, 0);
  EXPECT_TRUE(failed->GetRotateEnabled());
  EXPECT_EQ(app.OpenFile("/tmp/drawing.dwg", &error), nullptr);
  EXPECT_NE(error.find("no add-in"), std::string::npos);
}

TEST(HostApplication, ModulesWithoutTheEntryAreRefused) {
  HostApplicationImpl app;
  std::string error;
  EXPECT_FALSE(app.LoadAddInModule("/nonexistent/module.so", &error));
  EXPECT_FALSE(error.empty());
  // A library that loads but lacks the entry symbol, so this reaches the second failure branch and
  // the message names the symbol.
  EXPECT_FALSE(app.LoadAddInModule("libz.so.1", &error));
  EXPECT_NE(error.find("OrvexInitAddIn"), std::string::npos);
  EXPECT_TRUE(app.Registry().Entries().empty());
}

TEST(HostApplication, ServiceEntriesBelongToTheirThreads) {
  HostApplicationImpl app;
  ServiceEntryImpl& mine = app.RegisterCurrentThread();
  EXPECT_EQ(app.GetServiceEntry(host_api::CurrentThreadId()), &mine);
  host_api::GraphicsInterface* other = nullptr;
  // Starts non-null, so that null after the join proves the worker's lookup ran and found nothing.
  host_api::ServiceEntry* unregistered = &mine;
  std::thread worker([&] {
    unregistered = app.GetServiceEntry(host_api::CurrentThreadId());
    other = app.RegisterCurrentThread().GetGraphics();
    // Frees the worker's entry, so from here on other may be compared as an address but not
    // dereferenced.
    app.ForgetCurrentThread();
  });
  worker.join();
  EXPECT_EQ(unregistered, nullptr);
  EXPECT_NE(other, nullptr);
  EXPECT_NE(other, mine.GetGraphics());
  EXPECT_EQ(app.GetGraphicsInterface(host_api::CurrentThreadId()), mine.GetGraphics());
}

TEST(HostApplication, RegistryRefusesFiltersWithoutPatterns) {
  AddInRegistryImpl registry;
  EXPECT_FALSE(registry.RegisterAddIn(nullptr, "X (*.x)|*.x|"));
  struct Dummy : host_api::ViewerAddIn {
    const char* GetAddInName() override { return ""; }
    const char* GetFilterString() override { return ""; }
    const char* GetFileExtension() override { return ""; }
    bool LoadFile(const char*, void*, host_api::HostModel*, void*) override { return false; }
    bool QueryTextA(const char*, const char*, long, long, std::string*) override { return false; }
    bool QueryTextB(const char*, long, long, std::string*) override { return false; }
    bool QueryFlagA(const char*, long, long) override { return false; }
    bool QueryPair(long*, long*) override { return false; }
    long QueryValue() override { return 0; }
    bool QueryFlagB(const char*, long, long) override { return false; }
    bool QueryFlagC() override { return false; }
  } dummy;
  // Without a bar the whole text is the description field, which is not searched for patterns.
  EXPECT_FALSE(registry.RegisterAddIn(&dummy, "no patterns here"));
  EXPECT_TRUE(registry.RegisterAddIn(&dummy, "Both (*.a;*.b)|*.a;*.b|"));
  EXPECT_EQ(registry.ForFile("x.B"), &dummy);
  EXPECT_EQ(registry.ForFile("x.c"), nullptr);
}

}  // namespace
}  // namespace qdw::host
