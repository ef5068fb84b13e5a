// Out-of-process servers. CoCreateInstance and CoGetClassObject with CLSCTX_LOCAL_SERVER
// start the program named by the class's LocalServer32 key with "-Embedding" (from an
// argument vector) and wait, bounded, until it has registered its class objects with
// CoRegisterClassObject(CLSCTX_LOCAL_SERVER); each activation starts a process of its own.
// Calls then travel over a Unix-domain socket in a per-user folder of mode 0700
// ($XDG_RUNTIME_DIR/qdw-com, else /tmp/qdw-com-<uid>), and each side checks that the other
// runs as the same user. A server that dies, or does not answer within the call timeout,
// fails its caller's calls (RPC_E_DISCONNECTED, RPC_E_TIMEOUT) instead of hanging it.
//
// A server's objects count in the server process count; when it falls to 0 the runtime posts
// WM_QUIT to the thread that registered the class objects, so that its GetMessage loop ends.
// The same happens when the client that started the server goes away before any object
// holds the process.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/com_runtime.h"

namespace platform {

QDW_PLATFORM_API ULONG CoAddRefServerProcess();
QDW_PLATFORM_API ULONG CoReleaseServerProcess();

// Timeouts in milliseconds: for an answer to a call (measured from the last message of the
// other side) and for a started server to register its class objects. Defaults 60000 and
// 30000, or QDW_COM_CALL_TIMEOUT_MS and QDW_COM_ACTIVATION_TIMEOUT_MS when set.
QDW_PLATFORM_API void SetComTimeouts(DWORD callMs, DWORD activationMs);

// Decides whether a peer process with this user id may talk to this one. The default accepts
// only this process's own effective user. Replaceable so that tests can see a refusal.
using PeerUserCheck = std::function<bool(std::uint32_t peerUid)>;
QDW_PLATFORM_API PeerUserCheck SetPeerUserCheck(PeerUserCheck check);

}  // namespace platform
