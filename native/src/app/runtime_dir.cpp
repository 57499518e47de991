/*
 * Returns only the path of the folder choose_runtime_folder picks, and passes on its error.
 */
#include "app/runtime_dir.h"

#include "lib/runtime_folder.h"

namespace qm::app {

Result<std::filesystem::path> user_runtime_dir() {
    RuntimeFolder folder = QM_TRY(choose_runtime_folder());
    return folder.path;
}

}  // namespace qm::app
