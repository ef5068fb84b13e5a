// The server as another program drives it: a client creates the object by its ProgID (the
// runtime starts the server with "-Embedding"), opens a drawing through IDispatch and has the
// object saved into a compound file; a second server process loads that file, is activated
// in place and draws the drawing's pixels into the container's metafile.
#include "office_automator/embedded_objects.h"
#include "office_automator/framework/gdi.h"
#include "office_automator/ids.h"
#include "office_automator/storage/storage_objects.h"
#include "office_automator/testing/container_site.h"
#include "office_automator/testing/test_support.h"
#include "platform/com_ptr.h"
#include "platform/dispatch.h"
#include "platform/local_server.h"

namespace oa {
namespace {

namespace fs = std::filesystem;

class EndToEnd : public testing::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    platform::SetComTimeouts(30000, 30000);  // every call and start-up is bounded
    ASSERT_EQ(std::system((ProgramPath() + " /RegServer").c_str()), 0);
    RegisterControl();
    ASSERT_EQ(
        std::system(
            (std::string(QDWGEN_PATH) + " sample " + P("sample.qDw") + " >/dev/null").c_str()),
        0);
    fs::copy_file(P("sample.qDw"), P("bracket.qdrw"));
    ASSERT_GE(platform::CoInitialize(nullptr), 0);
  }
  void TearDown() override {
    platform::CoUninitialize();
    ServerTest::TearDown();
  }
};

TEST_F(EndToEnd, ClientSavesTheObjectAndASecondServerDrawsIt) {
  CLSID clsid{};
  ASSERT_HRESULT_SUCCEEDED(platform::CLSIDFromProgID(u"QuorvaneOfficeAutomator.Document", &clsid));
  EXPECT_EQ(clsid, CLSID_QuorvaneOfficeAutomatorDocument);
  const std::string drawing = Read(P("bracket.qdrw"));
  ASSERT_GT(drawing.size(), 1000u);
  {
    ComPtr<IDispatch> object;
    ASSERT_HRESULT_SUCCEEDED(platform::CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER,
                                              platform::IidOf<IDispatch>(), object.PutVoid()));
    platform::DispatchDriver doc;
    doc.AttachDispatch(object.Get(), false);
    // Late bound, by name.
    auto id = [&](const char16_t* name) {
      LPOLESTR n = const_cast<LPOLESTR>(name);
      DISPID d = DISPID_UNKNOWN;
      EXPECT_HRESULT_SUCCEEDED(object->GetIDsOfNames(GUID_NULL, &n, 1, 0, &d));
      return d;
    };
    ASSERT_HRESULT_SUCCEEDED(doc.SetProperty(id(u"Filename"), P("bracket.qdrw")));
    ASSERT_HRESULT_SUCCEEDED(
        doc.Call(id(u"OpenDoc"), P("bracket.qdrw"), false, false, true, std::string()));
    ASSERT_HRESULT_SUCCEEDED(doc.Call(id(u"Resize"), LONG{400}, LONG{300}));
    ASSERT_HRESULT_SUCCEEDED(doc.Call(id(u"Save"), P("copy.qdrw"), false, std::string()));
    EXPECT_TRUE(WaitFor([&] { return Read(P("copy.qdrw")) == drawing; }));

    ComPtr<IStorage> root, storage;
    ASSERT_HRESULT_SUCCEEDED(
        storage::CreateDocfile(P("container.doc"), STGM_CREATE | STGM_READWRITE, root.Put()));
    ASSERT_HRESULT_SUCCEEDED(
        root->CreateStorage(u"Object 1", STGM_CREATE | STGM_READWRITE, 0, 0, storage.Put()));
    ComPtr<IPersistStorage> persist = object.As<IPersistStorage>();
    ASSERT_TRUE(persist);
    ASSERT_HRESULT_SUCCEEDED(persist->Save(storage.Get(), FALSE));
    ASSERT_HRESULT_SUCCEEDED(root->Commit(0));
  }

  // Another reader sees the class and the record byte for byte.
  const std::string check =
      "import olefile,struct,sys\n"
      "o=olefile.OleFileIO(sys.argv[1])\n"
      "c=o.openstream('Object 1/Contents').read()\n"
      "n=struct.unpack('<I',c[:4])[0]; e=c[5:5+c[4]]\n"
      "d=c[5+c[4]:5+c[4]+n]; cx,cy=struct.unpack('<ii',c[5+c[4]+n:])\n"
      "print(o.getclsid('Object 1'), e.decode(), n, d==open(sys.argv[2],'rb').read(), cx, cy)\n";
  Write(P("check.py"), check);
  FILE* p = popen((std::string(PYTHON3) + " " + P("check.py") + " " + P("container.doc") + " " +
                   P("bracket.qdrw"))
                      .c_str(),
                  "r");
  ASSERT_NE(p, nullptr);
  char line[512] = {};
  std::fgets(line, sizeof line, p);
  pclose(p);
  // A document given through automation has no file of its own: its working copy, and so the
  // stored extension, is the temporary ".qprt".
  EXPECT_EQ(std::string(line), "C8FA0CD6-0EC1-4AA8-AE41-3CBBD3EF08FB qprt " +
                                   std::to_string(drawing.size()) + " True 400 300\n");

  // A second server process loads the object and shows it in place.
  ComPtr<IPersistStorage> persist;
  ASSERT_HRESULT_SUCCEEDED(platform::CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER,
                                            platform::IidOf<IPersistStorage>(), persist.PutVoid()));
  ComPtr<IStorage> root, storage;
  ASSERT_HRESULT_SUCCEEDED(storage::OpenDocfile(P("container.doc"), STGM_READ, root.Put()));
  ASSERT_HRESULT_SUCCEEDED(
      root->OpenStorage(u"Object 1", nullptr, STGM_READ, nullptr, 0, storage.Put()));
  ASSERT_HRESULT_SUCCEEDED(persist->Load(storage.Get()));
  ComPtr<IOleObject> ole = persist.As<IOleObject>();
  ASSERT_TRUE(ole);
  ComPtr<testing::ContainerSite> site =
      ComPtr<testing::ContainerSite>::Attach(new testing::ContainerSite());
  site->AddRef();
  site->position = {0, 0, 400, 300};
  ASSERT_HRESULT_SUCCEEDED(ole->SetClientSite(static_cast<IOleClientSite*>(site.Get())));
  ASSERT_HRESULT_SUCCEEDED(
      ole->DoVerb(OLEIVERB_PRIMARY, nullptr, nullptr, 0, nullptr, &site->position));
  EXPECT_EQ(site->inPlaceActivations, 1);  // called back from the server's process
  SIZEL extent{};
  ASSERT_HRESULT_SUCCEEDED(ole->GetExtent(DVASPECT_CONTENT, &extent));
  EXPECT_EQ(extent.cx, 10583);  // 400 x 300 pixels
  EXPECT_EQ(extent.cy, 7938);

  ComPtr<IDataObject> data = ole.As<IDataObject>();
  ASSERT_TRUE(data);
  const FORMATETC format{CF_METAFILEPICT, nullptr, DVASPECT_CONTENT, -1, TYMED_MFPICT};
  STGMEDIUM medium{};
  ASSERT_HRESULT_SUCCEEDED(data->GetData(&format, &medium));
  ASSERT_EQ(medium.tymed, TYMED_MFPICT);
  const auto* pict = static_cast<const METAFILEPICT*>(win::GlobalLock(medium.hMetaFilePict));
  ASSERT_NE(pict, nullptr);
  EXPECT_EQ(pict->mm, MM_ANISOTROPIC);
  EXPECT_EQ(pict->xExt, 10583);
  Surface picture;
  picture.Resize(400, 300, 0x123456);
  ASSERT_TRUE(PlayMetafile(static_cast<const std::uint8_t*>(win::GlobalLock(pict->hMF)),
                           win::GlobalSize(pict->hMF), &picture));
  win::ReleaseStgMedium(&medium);

  // The bracket's sheet on white: the corners are background, the border and outlines dark,
  // and nothing of the placeholder shown for documents that are not drawings.
  EXPECT_EQ(picture.At(0, 0), 0xFFFFFFu);
  EXPECT_EQ(picture.At(399, 299), 0xFFFFFFu);
  int dark = 0, unpainted = 0, placeholder = 0;
  for (std::uint32_t px : picture.pixels) {
    dark += ((px >> 16) & 0xFF) < 96 && ((px >> 8) & 0xFF) < 96 && (px & 0xFF) < 96;
    unpainted += px == 0x123456u;
    placeholder += px == 0xD9D9D9u;
  }
  EXPECT_GT(dark, 400);
  EXPECT_EQ(unpainted, 0);
  EXPECT_LT(placeholder, 100);
  ASSERT_HRESULT_SUCCEEDED(ole.As<IOleInPlaceObject>()->InPlaceDeactivate());
  EXPECT_EQ(site->inPlaceDeactivations, 1);
  ASSERT_HRESULT_SUCCEEDED(ole->SetClientSite(nullptr));  // the server lets go of the site
}

}  // namespace
}  // namespace oa
