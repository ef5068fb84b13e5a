// The viewer's display control, as the embedding server hosts it: an in-process class that
// opens a document file, shows it in the window its container gives it, saves the document
// it holds, opens markup files and prints. A file whose content is a drawing the add-in loads
// is rendered through the host stand-in; any other file is kept as bytes and shown as a
// labelled placeholder. Each call is carried out when the control's window gets to it in the
// thread's message queue, and ends with one of the finishing events.
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/app/application.h"
#include "host/render/render.h"
#include "office_automator/framework/gdi.h"
#include "office_automator/framework/ole.h"
#include "office_automator/ids.h"
#include "platform/com_object.h"
#include "platform/com_runtime.h"
#include "platform/connection_points.h"
#include "platform/dispatch.h"
#include "platform/messages.h"
#include "platform/registrar.h"
#include "platform/system.h"

// Declared ahead of the unnamed namespace because ModuleFolder and RunScript pass this function's
// address to find the path of the module that contains it.
QDW_EXPORT HRESULT QDW_STDCALL DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
QDW_EXPORT HRESULT QDW_STDCALL DllCanUnloadNow();
QDW_EXPORT HRESULT QDW_STDCALL DllRegisterServer();
QDW_EXPORT HRESULT QDW_STDCALL DllUnregisterServer();

namespace {

using platform::DispatchCall;
using platform::DispatchKind;
using platform::Variant;

// Event numbers: 1 progress, 3 opened, 4 markup opened, 5 saved, 6 printed, 7 open failed,
// 8 markup failed. Saving and printing report failure through their code argument.
enum Event : DISPID {
  // Fired once as an open begins, before the file is read, with the path and the numbers 0 and
  // 100.
  kProgress = 1,
  kOpened = 3,
  kMarkupOpened = 4,
  kSaved = 5,
  kPrinted = 6,
  kOpenFailed = 7,
  kMarkupFailed = 8
};

// Carries no parameters: the message only says that an entry waits in work_. WM_APP is 0x8000, so
// the value is 0x8100, inside the range Windows leaves to applications.
constexpr UINT WM_CONTROL_WORK = WM_APP + 0x100;
// 1 GiB. The limit also keeps a document's size within the DWORD counts that ReadFile and
// WriteFile take.
constexpr std::size_t kMaxDocumentBytes = std::size_t{1} << 30;
// The sheet is rendered once per open at this width; Draw then scales that image to whatever
// bounds the container passes.
constexpr double kRenderWidth = 1600;

// Keeps the trailing slash, so a file name can be appended directly: "/opt/x/control.so" gives
// "/opt/x/". A path without a slash gives "", since npos + 1 wraps to 0.
std::string ModuleFolder() {
  char path[4096];
  if (!platform::GetModuleFileNameFromAddress(reinterpret_cast<const void*>(&DllGetClassObject), path,
                                    sizeof path))
    return "";
  std::string p = path;
  return p.substr(0, p.find_last_of('/') + 1);
}

// Reads the whole file or reports failure; a short read counts as failure. On false the vector may
// already be resized, so callers must not use its contents.
bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>* bytes) {
  HANDLE h =
      platform::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD high = 0;
  const DWORD size = platform::GetFileSize(h, &high);
  // A non-zero high half means 4 GiB or more, which the low half alone would hide.
  // INVALID_FILE_SIZE is tested so that a failed query is not taken for a length.
  bool ok = size != INVALID_FILE_SIZE && high == 0 && size <= kMaxDocumentBytes;
  if (ok) bytes->resize(size);
  DWORD read = 0;
  ok = ok && platform::ReadFile(h, bytes->data(), size, &read, nullptr) && read == size;
  platform::CloseHandle(h);
  return ok;
}

// Writes through a private temporary file beside the target, renamed over it when complete.
bool WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // The temporary file goes into the target's own folder, so the rename stays within one file
  // system: "dir/a.bin" uses "dir", and a bare "a.bin" uses ".".
  const std::size_t slash = path.find_last_of('/');
  std::string temp;
  if (!platform::CreateUniqueFile(slash == std::string::npos ? "." : path.substr(0, slash),
                                  ".qdwsave", "part", &temp))
    return false;
  HANDLE h = platform::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr);
  bool ok = h != INVALID_HANDLE_VALUE;
  DWORD written = 0;
  ok = ok && platform::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
       written == bytes.size();
  // CloseHandle stands first so that the handle is closed even after a failed write. A failing
  // close also cancels the rename, and the file must be closed before it is moved.
  if (h != INVALID_HANDLE_VALUE) ok = platform::CloseHandle(h) && ok;
  ok = ok && platform::MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
  // After a failure at any step the target has not been replaced, and only the partial temporary
  // file is removed.
  if (!ok) platform::DeleteFileA(temp.c_str());
  return ok;
}

// A drawing loaded by the add-in into a host of its own.
class LoadedDrawing {
 public:
  // Loads the file through the add-in, counts its sheets, picks the one to show and then makes
  // them all visible. On false, error holds the reason and the object is not fit for Render or
  // Print; DoOpen discards it.
  bool Load(const std::string& path, std::string* error) {
    const char* env = std::getenv("QDW_MODULE");
    const std::string module = env && *env ? std::string(env) : ModuleFolder() + QDW_DEFAULT_ADDIN;
    // The add-in stays mapped for the life of the process (its thread-local storage must not
    // go while the process runs).
    static const HMODULE keep = platform::LoadLibraryA(module.c_str());
    (void)keep;
    if (!app_.LoadAddInModule(module, error)) return false;
    // The add-in is looked up by a fixed name rather than by the path, so a drawing is recognised
    // by whether LoadFile accepts it and not by its extension.
    host_api::ViewerAddIn* addIn = app_.Registry().ForFile("drawing.qDw");
    if (!addIn) return *error = "no add-in for drawings", false;
    host_api::HostModel* model = app_.CreateModel();
    if (!addIn->LoadFile(path.c_str(), nullptr, model, nullptr))
      return *error = "not a drawing", false;
    host_api::GraphicsInterface* g = app_.GetGraphicsInterface(host_api::CurrentThreadId());
    int sheets = 0;
    // Sheets are numbered from 0 without gaps, so the first missing segment ends the count: sheet0
    // and sheet1 present but no sheet2 gives 2. The bound keeps the loop finite.
    while (sheets < 10000 && host_api::SceneUtils::SegmentExists(g, SheetPath(sheets).c_str()))
      ++sheets;
    if (sheets == 0) return *error = "the drawing has no sheets", false;
    sheets_ = sheets;
    // The first sheet that the loaded drawing left visible is the one shown; if none is, shown_
    // stays 0. This must run before the loop below, which turns visibility on for every sheet and
    // so erases the distinction.
    for (int n = 0; n < sheets; ++n) {
      const qdw::host::Segment* sheet = app_.Tree().Find(SheetPath(n));
      if (sheet && sheet->attributes.visibility.on != 0) {
        shown_ = n;
        break;
      }
    }
    g->OpenSegment("/models/model0");
    // Sheets that were hidden are switched on too, because Print renders each of them as a page.
    // Edges and markers stay off.
    for (int n = 0; n < sheets; ++n) {
      g->OpenSegment(SheetPath(n).c_str());
      g->SetVisibility("everything=on,edges=off,markers=off");
      g->UnSetOneRenderingOption("attribute lock");
      g->CloseSegment();
    }
    g->CloseSegment();
    return true;
  }
  // The shown sheet as an image.
  cairo_surface_t* Render(std::string* error) {
    // The image passes through a temporary PNG, which is deleted whether or not rendering worked.
    // The caller owns the returned surface; null means failure, with the reason in error.
    std::string png;
    char dir[MAX_PATH];
    if (!platform::GetTempPathA(sizeof dir, dir) || !platform::CreateUniqueFile(dir, "qdwctl", "png", &png))
      return *error = "no temporary file", nullptr;
    qdw::host::RenderOptions options;
    options.width = kRenderWidth;
    cairo_surface_t* image = nullptr;
    if (qdw::host::RenderToFile(app_.Tree(), SheetPath(shown_), qdw::host::OutputFormat::kPng, png,
                                options, error)) {
      image = cairo_image_surface_create_from_png(png.c_str());
      // cairo reports a failed load through an error surface, not a null pointer, so the status
      // decides, and the error surface is destroyed like any other.
      if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        image = nullptr;
        *error = "the rendered sheet cannot be read";
      }
    }
    platform::DeleteFileA(png.c_str());
    return image;
  }
  // Prints every sheet in order, not just the shown one: with sheets_ == 3 the pages are sheet0,
  // sheet1 and sheet2.
  bool Print(const std::string& pdf, std::string* error) {
    std::vector<std::string> pages;
    for (int n = 0; n < sheets_; ++n) pages.push_back(SheetPath(n));
    qdw::host::RenderOptions options;
    return qdw::host::RenderPdfPages(app_.Tree(), pages, pdf, options, error);
  }

 private:
  static std::string SheetPath(int n) { return "/models/model0/sheet" + std::to_string(n); }
  qdw::host::HostApplicationImpl app_;
  int sheets_ = 0;
  int shown_ = 0;
};

// Calls from the container only append to work_ and post a message; DoNext later carries out one
// entry per message and fires the result. DoOpen replaces the document state that Draw, saving and
// printing use, so an Open followed by a Save works on the newly opened file, provided it could be
// read.
class DisplayControl final
    : public platform::ComObject<DisplayControl, platform::DispatchImpl<DisplayControl>,
                                 platform::ConnectionPointContainerImpl, IViewObject> {
 public:
  DisplayControl() {
    events_ = AddConnectionPoint(oa::DIID_DisplayControlEvents);
    // If no window could be created, window_ is null and Queue refuses work with E_UNEXPECTED.
    window_ = platform::CreateMessageWindow(&WindowProcedure, this);
  }
  ~DisplayControl() {
    if (window_) {
      // Cleared before the window is destroyed, so that a message delivered during destruction
      // finds no object and WindowProcedure ignores it.
      platform::SetWindowUserData(window_, nullptr);
      platform::DestroyWindow(window_);
    }
    if (image_) cairo_surface_destroy(image_);
  }

  static std::span<const platform::DispatchMember<DisplayControl>> DispatchMembers() {
    using K = DispatchKind;
    // The numbers 16, 18, 27 and 49 reappear as Work::id and as the cases in DoNext; change them
    // together. Option uses 23 for both directions, told apart by the call's kind.
    static constexpr platform::DispatchMember<DisplayControl> kMembers[] = {
        {16,
         u"Open",
         K::kMethod,
         {VT_BSTR, VT_BOOL, VT_BOOL, VT_BOOL, VT_BSTR},
         VT_EMPTY,
         &DisplayControl::Open},
        {18, u"Save", K::kMethod, {VT_BSTR, VT_BOOL, VT_BSTR}, VT_EMPTY, &DisplayControl::Save},
        {23, u"Option", K::kPropertyPut, {VT_I4, VT_BOOL}, VT_EMPTY, &DisplayControl::PutOption},
        {23, u"Option", K::kPropertyGet, {VT_I4}, VT_BOOL, &DisplayControl::GetOption},
        {27, u"OpenMarkup", K::kMethod, {VT_BSTR}, VT_EMPTY, &DisplayControl::OpenMarkup},
        {49,
         u"Print",
         K::kMethod,
         {VT_BOOL, VT_BSTR, VT_BOOL, VT_BOOL, VT_BOOL, VT_I4},
         VT_EMPTY,
         &DisplayControl::Print},
    };
    return kMembers;
  }

  // S_OK means only that the work was queued; whether the file opened is told later by an event.
  // The path is converted to a string of the control's own, because the work outlives the call.
  HRESULT Open(DispatchCall& call) { return Queue({16, platform::Utf8FromBstr(call.String(0))}); }
  HRESULT Save(DispatchCall& call) { return Queue({18, platform::Utf8FromBstr(call.String(0))}); }
  HRESULT OpenMarkup(DispatchCall& call) {
    return Queue({27, platform::Utf8FromBstr(call.String(0))});
  }
  // The path is argument 1 here, not 0 as in the other queued methods, since a flag comes first.
  HRESULT Print(DispatchCall& call) { return Queue({49, platform::Utf8FromBstr(call.String(1))}); }
  HRESULT PutOption(DispatchCall& call) {
    const LONG index = call.Long(0);
    // Valid indexes are 0 to 63. The negative test is needed because the caller's index is signed
    // and goes straight into the array.
    if (index < 0 || index >= static_cast<LONG>(std::size(options_))) return DISP_E_BADINDEX;
    options_[index] = call.Bool(1);
    return S_OK;
  }
  HRESULT GetOption(DispatchCall& call) {
    const LONG index = call.Long(0);
    if (index < 0 || index >= static_cast<LONG>(std::size(options_))) return DISP_E_BADINDEX;
    call.Result() = Variant::Bool(options_[index]);
    return S_OK;
  }

  // IViewObject: the document scaled to fit the bounds, on white.
  HRESULT STDMETHODCALLTYPE Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC draw,
                                 LPCRECT bounds, LPCRECT, BOOL(QDW_STDCALL*)(std::uintptr_t),
                                 std::uintptr_t) override {
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    CBitmap* bitmap = draw ? draw->GetSelectedBitmap() : nullptr;
    Surface* target = bitmap ? bitmap->Pixels() : nullptr;
    if (!target || !bounds) return E_INVALIDARG;
    // cairo draws straight into the bitmap's own pixels, four bytes each with no row padding, so
    // nothing has to be copied back. The surface must not outlive the bitmap.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(target->pixels.data()), CAIRO_FORMAT_RGB24, target->width,
        target->height, target->width * 4);
    cairo_t* cr = cairo_create(surface);
    const double w = bounds->right - bounds->left, h = bounds->bottom - bounds->top;
    cairo_rectangle(cr, bounds->left, bounds->top, w, h);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    if (image_) {
      const double iw = cairo_image_surface_get_width(image_),
                   ih = cairo_image_surface_get_height(image_);
      // The smaller ratio keeps the proportions and fits both sides: a 1600x1200 image in 800x300
      // bounds gives min(0.5, 0.25) = 0.25, hence 400x300, placed at the top left corner.
      const double scale = std::min(w / iw, h / ih);
      // Translation comes before scaling so that the offset stays in target pixels; the other way
      // round it would be scaled too.
      cairo_translate(cr, bounds->left, bounds->top);
      cairo_scale(cr, scale, scale);
      cairo_set_source_surface(cr, image_, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
      cairo_paint(cr);
    } else if (!path_.empty()) {
      // A document this control cannot show: a grey placeholder with its name and size.
      cairo_rectangle(cr, bounds->left + 4, bounds->top + 4, w - 8, h - 8);
      cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
      cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
      cairo_set_font_size(cr, 12);
      // "/docs/a.bin" holding 2048 bytes is labelled "a.bin (2048 bytes)".
      const std::string name = path_.substr(path_.find_last_of('/') + 1);
      const std::string label = name + " (" + std::to_string(bytes_.size()) + " bytes)";
      cairo_move_to(cr, bounds->left + 12, bounds->top + 24);
      cairo_show_text(cr, label.c_str());
    }
    cairo_destroy(cr);
    // Pending drawing must reach the pixel memory before the loop below edits it directly.
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    for (std::uint32_t& px : target->pixels) px &= 0xFFFFFF;  // cairo leaves the unused byte set
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC,
                                        LOGPALETTE** colors) override {
    // Null with S_FALSE tells the container that the control has no palette to offer.
    if (colors) *colors = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unfreeze(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetAdvise(DWORD, DWORD, IAdviseSink*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAdvise(DWORD*, DWORD*, IAdviseSink**) override { return E_NOTIMPL; }

 private:
  struct Work {
    DISPID id;
    std::string path;
  };

  static LRESULT QDW_STDCALL WindowProcedure(HWND window, UINT message, WPARAM, LPARAM) {
    auto* self = static_cast<DisplayControl*>(platform::GetWindowUserData(window));
    if (self && message == WM_CONTROL_WORK) self->DoNext();
    return 0;
  }

  // Entries and posted messages correspond one to one. If posting fails, the entry just added is
  // taken back; otherwise a later message would run work whose caller had been told it failed.
  HRESULT Queue(Work work) {
    if (!window_) return E_UNEXPECTED;
    work_.push_back(std::move(work));
    if (!platform::PostMessage(window_, WM_CONTROL_WORK, 0, 0)) {
      work_.pop_back();
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  void DoNext() {
    if (work_.empty()) return;
    // Copied and removed before it is carried out, because an event sink may call back into the
    // control and queue more, which changes work_.
    const Work work = work_.front();
    work_.pop_front();
    AddRef();  // a sink may release the control while it is told
    switch (work.id) {
      case 16:
        DoOpen(work.path);
        break;
      case 18: {
        // What is written is the bytes read when the document was opened, not a rendering, so
        // placeholder documents can be saved too. With no document open, no file is touched.
        const bool ok = !path_.empty() && WriteFileBytes(work.path, bytes_);
        Fire(kSaved, work.path, ok ? 0 : 1,
             ok ? "" : (path_.empty() ? "no document" : "cannot write"));
        break;
      }
      case 27: {
        std::vector<std::uint8_t> markup;
        const bool ok = ReadFileBytes(work.path, &markup);
        if (events_) events_->FireEvent(ok ? kMarkupOpened : kMarkupFailed, work.path);
        break;
      }
      case 49: {
        // This text is what the sink receives when there is no loaded drawing or no output path,
        // since Print is then not reached.
        std::string error = "no drawing to print";
        const bool ok = drawing_ && !work.path.empty() && drawing_->Print(work.path, &error);
        Fire(kPrinted, work.path, ok ? 0 : 1, ok ? "" : error);
        break;
      }
    }
    // May drop the last reference and destroy the control, so no member may be used after it.
    Release();
  }

  // For the saved and printed events, whose arguments are path, code and text; the code is 0 for
  // success and 1 for failure. The other events take different arguments and go to FireEvent
  // directly.
  void Fire(Event event, const std::string& path, LONG code, const std::string& text) {
    if (events_) events_->FireEvent(event, path, code, text);
  }

  void DoOpen(const std::string& path) {
    if (events_) events_->FireEvent(kProgress, path, LONG{0}, LONG{100});
    std::vector<std::uint8_t> bytes;
    if (!ReadFileBytes(path, &bytes)) {
      // Nothing has been replaced yet, so after a failed read the previous document stays shown
      // and can still be saved or printed.
      if (events_) events_->FireEvent(kOpenFailed, path);
      return;
    }
    path_ = path;
    bytes_ = std::move(bytes);
    if (image_) cairo_surface_destroy(image_);
    image_ = nullptr;
    drawing_ = std::make_unique<LoadedDrawing>();
    std::string error;
    // Failure here is not a failed open: drawing_ is dropped, image_ stays null, Draw shows the
    // placeholder and kOpened still fires. If only Render fails, drawing_ is kept, so printing
    // remains possible.
    if (drawing_->Load(path, &error))
      image_ = drawing_->Render(&error);
    else
      drawing_.reset();
    if (events_) events_->FireEvent(kOpened, path);
  }

  platform::ConnectionPoint* events_ = nullptr;
  HWND window_ = nullptr;
  std::deque<Work> work_;
  bool options_[64] = {};
  // Empty until a file has first been read; saving and Draw take that as "no document".
  std::string path_;
  std::vector<std::uint8_t> bytes_;
  std::unique_ptr<LoadedDrawing> drawing_;
  // Owned here. Null with a non-empty path_ selects the placeholder in Draw.
  cairo_surface_t* image_ = nullptr;
};

// The class id is spelled out and must equal oa::CLSID_DisplayControl, the one DllGetClassObject
// accepts. In registrar syntax NoRemove protects the shared CLSID key when the script is run to
// unregister.
const char16_t kScript[] =
    u"HKCR\n{\n  NoRemove CLSID\n  {\n    ForceRemove {3210C390-2125-46DF-A99D-3398F70F9483} = s "
    u"'Display Control'\n"
    u"    {\n      InprocServer32 = s '%MODULE%'\n      {\n        val ThreadingModel = s "
    u"'Apartment'\n      }\n"
    u"      Control\n    }\n  }\n}\n";

HRESULT RunScript(bool doRegister) {
  char path[4096];
  if (!platform::GetModuleFileNameFromAddress(reinterpret_cast<const void*>(&DllGetClassObject), path,
                                    sizeof path))
    return E_FAIL;
  std::u16string module;
  for (char16_t c : platform::Widen(path)) {
    module += c;
    // The path lands inside a single-quoted script string, so an apostrophe is doubled:
    // "/o'x/c.so" becomes "/o''x/c.so". Undoubled, it would end the string early.
    if (c == u'\'') module += u'\'';
  }
  const platform::RegistryReplacement replacement{u"MODULE", module.c_str()};
  return platform::RunRegistryScript(kScript, &replacement, 1, doRegister);
}

}  // namespace

HRESULT QDW_STDCALL DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (rclsid != oa::CLSID_DisplayControl) return CLASS_E_CLASSNOTAVAILABLE;
  IClassFactory* factory = nullptr;
  HRESULT hr = platform::ClassFactory<DisplayControl>::Create(&factory);
  if (FAILED(hr)) return hr;
  hr = factory->QueryInterface(riid, ppv);
  // Gives up the creation reference; the caller's pointer holds its own. If the interface was
  // refused, this frees the factory.
  factory->Release();
  return hr;
}

HRESULT QDW_STDCALL DllCanUnloadNow() {
  // S_FALSE keeps the module loaded while any lock is counted.
  return platform::ModuleLockCount() == 0 ? S_OK : S_FALSE;
}
HRESULT QDW_STDCALL DllRegisterServer() {
  return RunScript(true);
}
HRESULT QDW_STDCALL DllUnregisterServer() {
  return RunScript(false);
}
