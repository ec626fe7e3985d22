#include "downloads/tool_paths.h"

#include "app/files.h"
#include "app/folders.h"

namespace downloads {

ToolFolders ToolFolders::ForProcess() { return ToolFolders{app::ExeDir(), app::ToolsDir()}; }

std::string ToolPath(const ToolFolders& folders, const std::string& fileName) {
    const std::string candidates[] = {folders.exeDir + "/" + fileName, folders.exeDir + "/tools/" + fileName,
                                      folders.toolsDir + "/" + fileName};
    for (const std::string& candidate : candidates)
        if (app::IsFile(candidate)) return candidate;
    return candidates[2];
}

bool HasTool(const ToolFolders& folders, const std::string& fileName) {
    return app::IsFile(ToolPath(folders, fileName));
}

std::string ToolPath(const std::string& fileName) { return ToolPath(ToolFolders::ForProcess(), fileName); }
bool HasYtDlp() { return HasTool(ToolFolders::ForProcess(), kYtDlpName); }
bool HasFfmpeg() { return HasTool(ToolFolders::ForProcess(), kFfmpegName); }

}  // namespace downloads
