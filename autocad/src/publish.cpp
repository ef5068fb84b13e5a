/*
 * Saves the active drawing as a copy and has a COM publisher turn it into the output. Publish
 * first obtains the publisher, then saves the copy, gathers the xrefs beside it and makes the
 * call; each stage that fails returns its own result code. Report turns that outcome into text
 * through OutcomeMessage and shows nothing when the text is empty. The xref copies last only as
 * long as the publisher's call.
 */
#include "publish.h"

#include <cstdio>

#include "autocad/host/api/arx.h"
#include "autocad/publisher.h"
#include "platform/com_ptr.h"
#include "platform/error_text.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "xref_copier.h"

namespace acad {

namespace {

// Owns one BSTR for the length of a scope. Copying is deleted because two owners would free the
// same string; Get only lends it, as COM input arguments stay the caller's.
class Bstr {
 public:
  explicit Bstr(std::string_view text) : value_(platform::SysAllocStringUtf8(text)) {}
  ~Bstr() { platform::SysFreeString(value_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR Get() const { return value_; }

 private:
  BSTR value_;
};

bool IsTemplateExtension(std::string_view extension) {
  if (extension.size() != 4 || extension[0] != '.') return false;
  return (extension[1] | 0x20) == 'd' && (extension[2] | 0x20) == 'w' && (extension[3] | 0x20) == 't';
}

std::string TemporaryFolder() {
  char folder[1024];
  const DWORD n = platform::GetTempPathA(sizeof folder, folder);
  // When the buffer is too small the call returns the size it needs, so a result not below the
  // buffer size means that no path was written.
  return n && n < sizeof folder ? std::string(folder, n) : std::string();
}

std::u16string PublisherProgId() {
  char text[64];
  std::snprintf(text, sizeof text, kPublisherProgIdFormat, kPublisherVersion);
  return platform::Widen(text);
}

}  // namespace

// The unique name is prepared first as the fallback. The result is empty when there is no
// temporary folder, or when neither name can be had.
std::string ChooseCopyPath(std::string_view drawingPath) {
  const std::string folder = TemporaryFolder();
  std::string unique;
  char made[MAX_PATH];
  if (!folder.empty() && platform::GetTempFileNameA(folder.c_str(), "DWG", 0, made)) {
    // Making the name also creates an empty file. It is removed because the copy uses that name
    // with ".DWG" added, as in "DWG1A.tmp.DWG".
    platform::DeleteFileA(made);
    unique = std::string(made) + ".DWG";
    platform::DeleteFileA(unique.c_str());
  }
  const platform::PathParts parts = platform::SplitPath(drawingPath);
  // For a drawing "plan.dwt" this gives "plan.DWG" in the temporary folder; "plan.dwg" keeps its
  // extension as it is.
  const std::string preferred =
      folder + parts.name + (IsTemplateExtension(parts.extension) ? std::string(".DWG") : parts.extension);
  // The preferred name is taken only when a file of that name was there and could be removed;
  // the drawing's own file (a drawing opened from the temporary folder) is never removed.
  if (folder.empty() || platform::IsSameFile(preferred, drawingPath)) return unique;
  return platform::DeleteFileA(preferred.c_str()) ? preferred : unique;
}

std::string OutputNameFor(std::string_view drawingPath) { return platform::SplitPath(drawingPath).name + ".qDRW"; }

// The publisher is obtained before anything is saved, so a missing installation leaves no files
// behind. COM must already be initialized on the calling thread.
PublishOutcome Publish() {
  const std::u16string progId = PublisherProgId();
  CLSID clsid{};
  HRESULT hr = platform::CLSIDFromProgID(progId.c_str(), &clsid);
  if (FAILED(hr)) return {kPublisherUnavailable, hr};
  ComPtr<IQDrwViewer> viewer;
  hr = platform::CoCreateInstance(clsid, nullptr, CLSCTX_ALL, platform::IidOf<IQDrwViewer>(), viewer.PutVoid());
  // A call that reports success but gives no object is treated as a failure too.
  if (FAILED(hr) || !viewer) return {kPublisherUnavailable, hr};
  ComPtr<IUnknown> object;
  hr = viewer->GetPublisher(object.Put());
  if (FAILED(hr) || !object) return {kPublisherUnavailable, hr};
  ComPtr<IQDrwPublisher> publisher;
  if (FAILED(object.As(&publisher)) || !publisher) return {kPublisherUnavailable, hr};

  AcApDocManager* documents = acDocManagerPtr();
  AcApDocument* document = documents ? documents->curDocument() : nullptr;
  if (!document) return {kNoActiveDocument, 0};
  const std::string drawingPath = document->fileName() ? document->fileName() : "";
  const std::string copy = ChooseCopyPath(drawingPath);
  // An empty path never reaches the save call; it becomes an error status and ends as kSaveFailed.
  const Acad::ErrorStatus saved = copy.empty() ? Acad::eInvalidInput : acdbSaveAs2000(document->database(), copy.c_str());
  const std::string output = OutputNameFor(drawingPath);
  if (saved != Acad::eOk || !platform::FileExists(copy)) return {kSaveFailed, 0};
  // Clears attributes such as read-only from the copy.
  platform::SetFileAttributesA(copy.c_str(), FILE_ATTRIBUTE_NORMAL);

  // Must stay in scope until the publisher returns, because its destructor deletes the xref copies
  // the publisher may still need to read.
  XrefCopier xrefs(drawingPath, platform::SplitPath(copy).folder, copy);
  xrefs.CopyXrefs();
  const Bstr copyPath(copy), outputName(output), empty("");
  hr = publisher->Publish(copyPath.Get(), outputName.Get(), empty.Get(), empty.Get(), 1, 1);
  return FAILED(hr) ? PublishOutcome{kPublisherFailed, hr} : PublishOutcome{kPublished, 0};
}

std::string OutcomeMessage(PublishOutcome outcome) {
  std::string message;
  switch (outcome.result) {
    case kPublished: return {};
    case kPublisherUnavailable:
      message = "Unable to launch Quorvanes Publisher.\nPlease check your Quorvanes installation.";
      break;
    case kNoActiveDocument: message = "No active document to publish."; break;
    case kSaveFailed: message = "Unable to save current document for publishing."; break;
    case kPublisherFailed: message = "Quorvanes Publisher failure.\nPlease report fault."; break;
    default: return {};
  }
  // An error of 0 adds no second part, as with kNoActiveDocument and kSaveFailed.
  if (outcome.error != 0) {
    // Zeroed, so a code without a system text leaves an empty string and the message shows "()".
    char text[1024] = {};
    platform::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             static_cast<DWORD>(outcome.error), 0, text, sizeof text, nullptr);
    // System texts end in a line break; dropping control characters keeps the closing bracket on
    // the same line.
    std::string clean;
    for (const char* c = text; *c; ++c)
      if (static_cast<unsigned char>(*c) >= 0x20 && *c != 0x7F) clean += *c;
    // Holds the longest case: 1023 characters of text plus at most 30 for the label, number,
    // brackets and terminator. The code prints as signed decimal, so 0x80040154 shows as
    // -2147221164.
    char line[1200];
    std::snprintf(line, sizeof line, "\n\nError code : %d\n(%s)", static_cast<int>(outcome.error), clean.c_str());
    message += line;
  }
  return message;
}

void Report(PublishOutcome outcome) {
  const std::string message = OutcomeMessage(outcome);
  if (message.empty()) return;
  platform::MessageBoxA(adsw_acadMainWnd(), message.c_str(), "Quorvanes", MB_OK | MB_ICONERROR);
}

void PublishCommand() { Report(Publish()); }

}  // namespace acad
