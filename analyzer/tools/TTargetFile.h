#pragma once
// A target file written under a temporary name in its own folder and renamed into place once it
// is complete, so a failed or cancelled run never leaves a half-written file under its name.
#include <string>

class TTargetFile {
public:
    explicit TTargetFile(const std::string& Target);
    // Removes the temporary file unless it was committed.
    ~TTargetFile();
    TTargetFile(const TTargetFile&) = delete;
    TTargetFile& operator=(const TTargetFile&) = delete;

    const std::string& Target() const { return m_target; }
    // Where the data goes until Commit.
    const std::string& TempName() const { return m_temp; }
    // Renames the temporary file over the target (an existing target is replaced). Throws
    // EMMToolError when that fails; the temporary file is then removed.
    void Commit();
    void Discard();
    bool Committed() const { return m_committed; }

private:
    std::string m_target;
    std::string m_temp;
    bool m_committed = false;
};
