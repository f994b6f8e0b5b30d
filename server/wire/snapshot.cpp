#include "server/wire/snapshot.hpp"

namespace ombrel::wire {

void snapshot_serialize(std::string& out, const WorkspaceSnapshot& snapshot) { json::write(out, snapshot); }

}  // namespace ombrel::wire
