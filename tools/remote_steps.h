#pragma once
// Runs the steps of an orvendel-remote script with a RemoteClient.

#include <ostream>
#include <string>

#include "tools/remote_client.h"
#include "tools/remote_script.h"

// Runs one step. The listing goes to `out`, progress notes to `notes`. False with a message in
// *error when the step failed.
bool RunRemoteStep(const RemoteStep& step, const RemoteScript& script, RemoteClient& client,
                   std::ostream& out, std::ostream& notes, std::string* error);
