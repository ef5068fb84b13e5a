// The embedded document: its Contents record in a real compound file, working copies, the
// extent, the automation interface, the wait loop, in-place activation and the verbs.
#include "automator_app.h"
#include "automator_doc.h"
#include "automator_view.h"
#include "office_automator/embedded_objects.h"
#include "office_automator/framework/gdi.h"
#include "office_automator/ids.h"
#include "office_automator/storage/storage_objects.h"
#include "office_automator/testing/container_site.h"
#include "office_automator/testing/test_support.h"
#include "srvr_item.h"

namespace oa {
namespace {

namespace fs = std::filesystem;
using platform::Variant;

// Uses the embedded document as a container would: the application starts with -Embedding,
// NewDocument makes a document through the template server, and the tests reach it through COM
// interfaces or the plain pointer. That pointer is good only while references such as object_ keep
// the document alive, so it must not be used after the next NewDocument. SaveInto and LoadFrom
// pass the state through a compound file, and Contents reads the stored bytes without help from
// the document. File opening ends with an event that clears m_bBusy, so tests serve messages
// through Idle before they rely on it.
class DocumentTest : public testing::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    RegisterControl();
    // A quit message left by an earlier test of this process (its last object went).
    MSG msg;
    while (platform::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    app_ = std::make_unique<CQuorvaneOfficeAutomatorApp>();
    app_->SetArguments({ProgramPath(), "-Embedding"});
    ASSERT_TRUE(app_->InitInstance());
  }
  void TearDown() override {
    // The object goes first, while the application that serves it still exists, and the folder
    // with its files goes last.
    object_.Reset();
    app_.reset();
    ServerTest::TearDown();
  }
  // A new document, as the template server makes one for a container.
  CQuorvaneOfficeAutomatorDoc* NewDocument() {
    // Releasing the old object first lets its document and working copy go before the new one is
    // made.
    object_.Reset();
    auto* doc = static_cast<CQuorvaneOfficeAutomatorDoc*>(
        app_->TemplateServer().Template()->OpenDocumentFile(nullptr, FALSE));
    // object_ takes the reference; the pointer returned is only borrowed.
    if (doc) doc->GetInterface(platform::IidOf<IUnknown>(), object_.PutVoid());
    return doc;
  }
  template <class I>
  ComPtr<I> As() {
    return object_.As<I>();
  }
  // Serves messages until the busy flag falls; false means that WaitFor's time limit ran out.
  bool Idle(CQuorvaneOfficeAutomatorDoc* doc) {
    return WaitFor([&] { return !doc->m_bBusy; });
  }
  // A missing storage or a wrong class id is recorded as a failure without stopping the test, and
  // a missing stream gives an empty vector.
  std::vector<std::uint8_t> Contents(const std::string& file, const char* storage) {
    storage::Node root;
    std::string error;
    EXPECT_TRUE(storage::ReadCompoundFile(file, &root, &error)) << error;
    const storage::Node* s = root.Child(storage);
    const storage::Node* c = s ? s->Child("Contents") : nullptr;
    EXPECT_TRUE(s && s->clsid == CLSID_QuorvaneOfficeAutomatorDocument);
    return c ? c->data : std::vector<std::uint8_t>{};
  }
  // Follows a container's steps: a new file, a storage of its own for the object, the save, and
  // the commit of the root last. Each step runs only if the one before succeeded, so the first
  // error is the one returned.
  HRESULT SaveInto(const std::string& file, const char16_t* name) {
    ComPtr<IStorage> root, object;
    HRESULT hr = storage::CreateDocfile(file, STGM_CREATE | STGM_READWRITE, root.Put());
    if (SUCCEEDED(hr))
      hr = root->CreateStorage(name, STGM_CREATE | STGM_READWRITE, 0, 0, object.Put());
    if (SUCCEEDED(hr)) hr = As<IPersistStorage>()->Save(object.Get(), FALSE);
    if (SUCCEEDED(hr)) hr = root->Commit(0);
    return hr;
  }
  // Opens for reading only. Both local storage pointers are released on return, so what a test
  // looks at afterwards comes from the document's own state and working copy.
  HRESULT LoadFrom(const std::string& file, const char16_t* name) {
    ComPtr<IStorage> root, object;
    HRESULT hr = storage::OpenDocfile(file, STGM_READ, root.Put());
    if (SUCCEEDED(hr)) hr = root->OpenStorage(name, nullptr, STGM_READ, nullptr, 0, object.Put());
    if (SUCCEEDED(hr)) hr = As<IPersistStorage>()->Load(object.Get());
    return hr;
  }
  // Counts the entries directly in the folder, subfolders included, without going down into them.
  int FilesIn(const std::string& folder) {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
    return n;
  }

  std::unique_ptr<CQuorvaneOfficeAutomatorApp> app_;
  // Declared after app_, so it is also destroyed before it should TearDown not have reset it.
  ComPtr<IUnknown> object_;
};

TEST_F(DocumentTest, StorageRoundTripKeepsTheFileItsExtensionAndTheExtent) {
  std::string document(5000, '\0');
  // Steps of 13 run through all 256 byte values, zeros and line ends included, so a text
  // conversion or a stop at a zero byte would show. The 5000 bytes also exceed 4096, the usual
  // limit below which compound files keep a stream in the mini stream.
  for (std::size_t i = 0; i < document.size(); ++i) document[i] = static_cast<char>(i * 13);
  Write(P("part.qasm"), document);
  CQuorvaneOfficeAutomatorDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  ASSERT_TRUE(doc->OnOpenDocument(P("part.qasm").c_str()));
  // The user's file is read only through a private copy; the working copy holds its bytes.
  EXPECT_NE(doc->m_strOpenCopyPath, P("part.qasm"));
  EXPECT_EQ(ExtensionOf(doc->m_strWorkingPath), "qasm");
  EXPECT_EQ(Read(doc->m_strWorkingPath), document);
  // The control is still busy with the file when OnOpenDocument returns; size and save are tried
  // only once it has finished.
  ASSERT_TRUE(Idle(doc));

  platform::DispatchDriver automation;
  // Detach hands the reference over to the driver, which from then on keeps the document alive on
  // its own.
  automation.AttachDispatch(As<IDispatch>().Detach());
  ASSERT_HRESULT_SUCCEEDED(automation.Call(7, LONG{400}, LONG{300}));  // Resize
  ASSERT_HRESULT_SUCCEEDED(SaveInto(P("c.cfb"), u"Obj"));
  StoredDocument stored;
  std::string error;
  ASSERT_TRUE(ReadStoredDocument(Contents(P("c.cfb"), "Obj"), &stored, &error)) << error;
  EXPECT_EQ(stored.extension, "qasm");
  EXPECT_EQ(std::string(stored.bytes.begin(), stored.bytes.end()), document);
  EXPECT_EQ(stored.cx, 400);
  EXPECT_EQ(stored.cy, 300);
  // Copied now, because doc is no longer valid after the next NewDocument.
  const std::string working = doc->m_strWorkingPath;
  // The driver's reference has to go before NewDocument. Otherwise the first document would live
  // on, and its working copy would still exist at the check below.
  automation.ReleaseDispatch();

  // A second object loads it: the stored extent goes to m_sizeStoredExtent only.
  doc = NewDocument();
  EXPECT_FALSE(fs::exists(working));  // the first document's working copy went with it
  ASSERT_HRESULT_SUCCEEDED(LoadFrom(P("c.cfb"), u"Obj"));
  EXPECT_EQ(doc->m_sizeStoredExtent.cx, 400);
  EXPECT_EQ(doc->m_sizeStoredExtent.cy, 300);
  // 320 x 229 is a new document's own size, which loading leaves as it was.
  EXPECT_EQ(doc->m_sizeExtent.cx, 320);
  EXPECT_EQ(doc->m_sizeExtent.cy, 229);
  EXPECT_EQ(ExtensionOf(doc->m_strWorkingPath), "qasm");
  EXPECT_EQ(Read(doc->m_strWorkingPath), document);
}

TEST_F(DocumentTest, ANewEmbeddingSavedBeforeAnyFileStoresAnEmptyQprt) {
  CQuorvaneOfficeAutomatorDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  ASSERT_HRESULT_SUCCEEDED(SaveInto(P("c.cfb"), u"Obj"));
  // The record in order: N = 0 in four bytes, the extension's length 4 and its letters, no
  // document bytes, then the extent with the low byte first. 0x40 + 1 * 256 = 320 and 0xE5 = 229.
  // Together that is 4 + 1 + 4 + 0 + 8 = 17 bytes.
  const std::vector<std::uint8_t> expected = {0,    0, 0, 0, 4,    'q', 'p', 'r', 't',
                                              0x40, 1, 0, 0, 0xE5, 0,   0,   0};
  EXPECT_EQ(Contents(P("c.cfb"), "Obj"), expected);
  EXPECT_EQ(ExtensionOf(doc->m_strWorkingPath), "qprt");

  // And it loads back: N = 0 with its extension before the extent.
  NewDocument();
  EXPECT_HRESULT_SUCCEEDED(LoadFrom(P("c.cfb"), u"Obj"));
}

// An extension with path parts or a line end does not make the load fail; the working copy gets
// the extension qprt instead. A record whose lengths go beyond its stream does fail, and must
// leave neither a file nor a working path behind.
TEST_F(DocumentTest, StoredTextNeverSteersAPathAndShortStreamsFailCleanly) {
  struct Case {
    std::vector<std::uint8_t> contents;
    bool loads;
  };
  // Builds a record as the document stores it. Only the low byte of each length is filled, so text
  // and data must stay under 256 bytes: "abc" gives 3, 0, 0, 0. The eight zeros at the end are an
  // extent of 0 x 0.
  auto record = [](const std::string& ext, const std::string& data) {
    std::vector<std::uint8_t> r = {static_cast<std::uint8_t>(data.size()), 0, 0, 0,
                                   static_cast<std::uint8_t>(ext.size())};
    r.insert(r.end(), ext.begin(), ext.end());
    r.insert(r.end(), data.begin(), data.end());
    for (int i = 0; i < 8; ++i) r.push_back(0);
    return r;
  };
  // In the third case the length bytes give N = 0x7FFFFFFF = 2147483647 with no data behind them;
  // in the fourth the extension should have 4 letters but only 2 follow.
  const Case cases[] = {
      {record("../../../etc/x", "abc"), true},
      {record("qdrw\n", "abc"), true},
      {{0xFF, 0xFF, 0xFF, 0x7F, 4, 'q', 'd', 'r', 'w'}, false},  // N beyond the stream
      {{3, 0, 0, 0, 4, 'q', 'd'}, false},                        // cut short
  };
  for (const Case& c : cases) {
    // The file is put together from nodes instead of being saved by a document, so that its
    // Contents stream can hold any bytes.
    storage::Node root;
    auto object = std::make_unique<storage::Node>();
    object->name = "Obj";
    object->isStorage = true;
    object->clsid = CLSID_QuorvaneOfficeAutomatorDocument;
    auto contents = std::make_unique<storage::Node>();
    contents->name = "Contents";
    contents->data = c.contents;
    object->children.push_back(std::move(contents));
    root.isStorage = true;
    root.children.push_back(std::move(object));
    std::string error;
    ASSERT_TRUE(storage::WriteCompoundFile(P("h.cfb"), root, &error));
    CQuorvaneOfficeAutomatorDoc* doc = NewDocument();
    // Counted after NewDocument, so that files made for the new document itself are not blamed on
    // the load.
    const int before = FilesIn(P("tmp"));
    const HRESULT hr = LoadFrom(P("h.cfb"), u"Obj");
    if (c.loads) {
      ASSERT_HRESULT_SUCCEEDED(hr);
      // The parent is exactly the folder TMPDIR names, so no part of the stored text has moved the
      // path elsewhere.
      EXPECT_EQ(fs::path(doc->m_strWorkingPath).parent_path(), fs::path(P("tmp")));
      EXPECT_EQ(ExtensionOf(doc->m_strWorkingPath), "qprt");
    } else {
      EXPECT_HRESULT_FAILED(hr);
      EXPECT_EQ(FilesIn(P("tmp")), before);  // no working copy was made
      EXPECT_TRUE(doc->m_strWorkingPath.empty());
    }
  }
}

TEST_F(DocumentTest, ExtentAndTheAutomationInterface) {
  CQuorvaneOfficeAutomatorDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  SIZEL extent{};
  ASSERT_HRESULT_SUCCEEDED(As<IOleObject>()->GetExtent(DVASPECT_CONTENT, &extent));
  // Extents are in hundredths of a millimetre, 2540 to the inch: 320 * 2540 / 96 = 8466.7, rounded
  // to 8467, and 229 gives 6058.96, rounded to 6059.
  EXPECT_EQ(extent.cx, 8467);  // 320 x 229 pixels at 96 dpi
  EXPECT_EQ(extent.cy, 6059);

  platform::DispatchDriver automation;
  automation.AttachDispatch(As<IDispatch>().Detach());
  // By name, as late-bound clients call it.
  LPOLESTR name = const_cast<LPOLESTR>(u"resize");
  DISPID id = 0;
  // The lower-case name must give the id that the tests call directly; the interface argument is
  // reserved in COM and has to be the null GUID.
  ASSERT_HRESULT_SUCCEEDED(automation.Get()->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id));
  EXPECT_EQ(id, 7);
  CWnd* control = doc->GetView()->GetDlgItem(1000);
  const RECT before = control->GetWindowRect();
  ASSERT_HRESULT_SUCCEEDED(automation.Call(7, LONG{100}, LONG{50}));
  ASSERT_HRESULT_SUCCEEDED(As<IOleObject>()->GetExtent(DVASPECT_CONTENT, &extent));
  // 100 * 2540 / 96 = 2645.8 and 50 * 2540 / 96 = 1322.9, both rounded to the nearest whole unit.
  EXPECT_EQ(extent.cx, 2646);
  EXPECT_EQ(extent.cy, 1323);
  EXPECT_EQ(control->GetWindowRect().right, before.right);  // the control keeps its size

  Variant value;
  // Property 1 can be set but not read. The refusal arrives as an exception with a description,
  // not as an unknown member.
  EXPECT_EQ(automation.GetProperty(1, VT_BSTR, &value), DISP_E_EXCEPTION);
  EXPECT_EQ(automation.LastDescription(), "Unable to read write-only property.");
  ASSERT_HRESULT_SUCCEEDED(automation.SetProperty(1, std::string()));  // nothing to open
  // An empty path starts no work in the control, so no finishing event would come to clear a busy
  // flag.
  EXPECT_FALSE(doc->m_bBusy);

  // OpenDoc outside in-place activation returns at once and leaves m_bBusy set; the
  // control's finishing event clears it later.
  Write(P("x.qprt"), "bytes");
  ASSERT_HRESULT_SUCCEEDED(automation.Call(2, P("x.qprt"), false, false, true, std::string()));
  EXPECT_TRUE(doc->m_bBusy);
  EXPECT_TRUE(Idle(doc));
}

TEST_F(DocumentTest, InPlaceActivationSizesObjectAndControl) {
  CQuorvaneOfficeAutomatorDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  // The test keeps its own reference, so the counters can be read whatever the object does with
  // its pointer to the site.
  ComPtr<testing::ContainerSite> site =
      ComPtr<testing::ContainerSite>::Attach(new testing::ContainerSite());
  site->AddRef();
  // Set before the verb runs, because the object asks for its place while it is being activated.
  site->position = {10, 20, 410, 320};
  // The site has to be known before DoVerb, which is given none itself and must ask this one
  // whether it may activate in place.
  ASSERT_HRESULT_SUCCEEDED(
      As<IOleObject>()->SetClientSite(static_cast<IOleClientSite*>(site.Get())));
  ASSERT_HRESULT_SUCCEEDED(
      As<IOleObject>()->DoVerb(OLEIVERB_PRIMARY, nullptr, nullptr, 0, nullptr, nullptr));
  ASSERT_NE(doc->GetInPlaceFrame(), nullptr);
  EXPECT_NE(doc->GetInPlaceFrame()->GetDlgItem(AFX_IDW_RESIZE_BAR), nullptr);
  EXPECT_EQ(site->inPlaceActivations, 1);
  // The width comes from the container's rectangle: 410 - 10 = 400.
  EXPECT_EQ(doc->m_sizeExtent.cx, 400);
  EXPECT_EQ(doc->m_sizeStoredExtent.cx, 400);  // the first item rectangle sets it

  const RECT smaller{0, 0, 200, 100};
  ASSERT_HRESULT_SUCCEEDED(As<IOleInPlaceObject>()->SetObjectRects(&smaller, &smaller));
  EXPECT_EQ(doc->m_sizeExtent.cy, 100);
  EXPECT_EQ(doc->m_sizeStoredExtent.cx, 400);  // only once
  // A new rectangle from the container resizes the control as well, unlike the automation call
  // Resize, which changes only the extent.
  const RECT control = doc->GetView()->GetDlgItem(1000)->GetWindowRect();
  EXPECT_EQ(control.right - control.left, 200);
  EXPECT_EQ(control.bottom - control.top, 100);

  // In place, OpenDoc returns only when the control has finished: the wait loop ran.
  Write(P("x.qprt"), "bytes");
  platform::DispatchDriver automation;
  automation.AttachDispatch(As<IDispatch>().Detach());
  ASSERT_HRESULT_SUCCEEDED(automation.Call(2, P("x.qprt"), false, false, true, std::string()));
  // The same call outside in-place activation returns with this flag still set.
  EXPECT_FALSE(doc->m_bBusy);

  // Deactivating the user interface refreshes the container's picture first.
  const int updates = doc->UpdateCount();
  ASSERT_HRESULT_SUCCEEDED(As<IOleInPlaceObject>()->UIDeactivate());
  EXPECT_EQ(doc->UpdateCount(), updates + 1);
  EXPECT_EQ(site->uiDeactivations, 1);
  // UIDeactivate has ended only the user interface; the in-place frame goes with this second step.
  ASSERT_HRESULT_SUCCEEDED(As<IOleInPlaceObject>()->InPlaceDeactivate());
  EXPECT_EQ(doc->GetInPlaceFrame(), nullptr);
}

// With no container site and no activation, the picture is asked for as a metafile and played into
// a small surface, where single pixels can be checked.
TEST_F(DocumentTest, OutsideInPlaceActivationThePictureIsTheProgramsBitmap) {
  CQuorvaneOfficeAutomatorDoc* doc = NewDocument();
  ASSERT_NE(doc, nullptr);
  const FORMATETC format{CF_METAFILEPICT, nullptr, DVASPECT_CONTENT, -1, TYMED_MFPICT};
  STGMEDIUM medium{};
  ASSERT_HRESULT_SUCCEEDED(As<IDataObject>()->GetData(&format, &medium));
  const auto* pict = static_cast<const METAFILEPICT*>(win::GlobalLock(medium.hMetaFilePict));
  ASSERT_NE(pict, nullptr);
  EXPECT_EQ(pict->xExt, 8467);  // the content extent
  EXPECT_EQ(pict->yExt, 6059);
  Surface picture;
  // Filled with 0 at first, so the colours found below must have been drawn by the metafile.
  picture.Resize(64, 48, 0);
  ASSERT_TRUE(PlayMetafile(static_cast<const std::uint8_t*>(win::GlobalLock(pict->hMF)),
                           win::GlobalSize(pict->hMF), &picture));
  // Released only after the playback, because pict and the metafile's bytes belong to the medium;
  // picture has its own pixels.
  win::ReleaseStgMedium(&medium);
  EXPECT_EQ(picture.At(10, 5), 0xC0C0C0u);   // the tile
  EXPECT_EQ(picture.At(32, 24), 0x203060u);  // its band
  // Merely asking for the picture must not count as an update.
  EXPECT_EQ(doc->UpdateCount(), 0);
}

TEST_F(DocumentTest, PrimaryVerbWithoutInPlaceActivationStartsTheViewer) {
  // The first pass has no file, so the viewer gets an empty argument; the second hands over the
  // path of an opened file, with a space in it.
  for (bool fromFile : {false, true}) {
    // The first pass's log would otherwise end the second pass's wait at once.
    fs::remove(P("viewer.log"));
    CQuorvaneOfficeAutomatorDoc* doc = NewDocument();
    ASSERT_NE(doc, nullptr);
    const std::string path = P("my drawing.qdrw");
    if (fromFile) {
      Write(path, "x");
      ASSERT_TRUE(doc->OnOpenDocument(path.c_str()));
      // In MFC the document template sets the path after OnOpenDocument; the test calls the
      // document directly and has to do it itself.
      doc->SetPathName(path);
    }
    ComPtr<testing::ContainerSite> site =
        ComPtr<testing::ContainerSite>::Attach(new testing::ContainerSite());
    site->AddRef();
    // CanInPlaceActivate now answers S_FALSE, and the primary verb falls back to the viewer while
    // still reporting success.
    site->allowInPlace = false;
    As<IOleObject>()->SetClientSite(static_cast<IOleClientSite*>(site.Get()));
    ASSERT_HRESULT_SUCCEEDED(
        As<IOleObject>()->DoVerb(OLEIVERB_PRIMARY, nullptr, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(doc->GetInPlaceFrame(), nullptr);
    const std::string handed = fromFile ? path : "";
    auto* item = static_cast<CQuorvaneOfficeAutomatorSrvrItem*>(doc->GetEmbeddedItem());
    EXPECT_EQ(item->m_strViewerCommandLine,
              "\"" + Bin("OrvexViewer.exe") + "\" \"" + handed + "\"");
    // The log begins with the argc line, so the wait also looks for a bracket: a log that holds
    // only its first line is not taken for complete.
    ASSERT_TRUE(WaitFor([&] {
      return !ViewerLog().empty() && ViewerLog().back() == '\n' &&
             ViewerLog().find('[') != std::string::npos;
    }));
    EXPECT_EQ(ViewerLog(), "argc=1\n[" + handed + "]\n");
    // Lets the control finish with the file before the next pass or the tear-down releases the
    // document.
    Idle(doc);
  }
}

}  // namespace
}  // namespace oa
