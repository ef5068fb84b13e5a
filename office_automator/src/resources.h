// The program's resources: its string table, menus, and registry script 131.
#pragma once

#include <string_view>

#include "platform/system.h"

namespace oa {

inline constexpr int IDP_OLE_INIT_FAILED = 100;
inline constexpr int IDR_MAINFRAME = 128;    // template string, menu, icon
inline constexpr int IDR_SRVR_EMBEDDED = 5;  // menus for embedding and in place
inline constexpr int IDR_REGISTRY = 131;
inline constexpr int IDB_PICTURE = 132;  // the picture shown outside in-place activation
inline constexpr int IDD_FORM = 101;
inline constexpr int IDC_VIEWER_CONTROL = 1000;
inline constexpr int ID_DEACTIVATE_UI = 32769;
inline constexpr int AFX_IDS_ALLFILTER = 61442;
inline constexpr int AFX_IDP_UNREG_DONE = 61707;
inline constexpr int AFX_IDP_UNREG_FAILURE = 61708;
inline constexpr int AFX_IDP_FAILED_TO_OPEN_DOC = 61697;
inline constexpr int AFX_IDP_FAILED_TO_AUTO_REGISTER = 61833;
inline constexpr int AFX_IDP_SET_NOT_SUPPORTED = 61836;

const platform::ResourceTable& ProgramResources();
std::string_view RegistryScript();

}  // namespace oa
