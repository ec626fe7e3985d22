#include "pages/tools.h"

#include <string>

#include "app/files.h"
#include "app/folders.h"

namespace pages {

bool ToolPresent(const char* tool) {
    const std::string exeDir = app::ExeDir();
    for (const std::string& folder : {exeDir, exeDir + "/tools", app::ToolsDir()})
        if (app::IsFile(folder + "/" + tool)) return true;
    return false;
}

}  // namespace pages
