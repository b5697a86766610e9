// Replacing a small state file so that a crash leaves either the old or the new content,
// never an empty or half-written file.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Where a replacement failed.
enum class ReplaceStage {
    None,   // the file holds the new content
    Open,   // "<path>.temp" could not be created
    Write,  // writing or flushing the temporary file failed
    Rename, // the temporary file could not take the file's place
};

struct REPLACE_RESULT {
    ReplaceStage failedStage = ReplaceStage::None;
    int nError = 0; // errno of the failure
    bool Succeeded() const { return failedStage == ReplaceStage::None; }
};

// Writes the content to "<path>.temp" in the same folder, flushes it to disk and renames it
// over the path. On failure the file at the path is unchanged and no temporary file stays.
REPLACE_RESULT ReplaceFileContent(const std::string& path, std::string_view content);

} // namespace platform
