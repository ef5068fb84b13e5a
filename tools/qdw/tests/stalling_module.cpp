// An add-in module that never finishes starting: a qdw worker that loads it stalls for good,
// as one held up by a file would.
#include <unistd.h>

#include "host/api/addin.h"

host_api::AddInBase* OrvexInitAddIn(host_api::HostApplication*) {
  for (;;) pause();
}
