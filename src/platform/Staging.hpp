#pragma once
// A folder inside a destination where a tree is built before it is moved into place, so that a
// failed or interrupted build leaves nothing of it in the destination. Being inside it, the
// folder lies on the destination's file system, and moving an entry out is a rename.
#include <filesystem>
#include <string>

namespace platform {

class Staging {
public:
    // Creates `dst` when it is missing and a fresh folder `name` inside it; whatever was left
    // there before is removed first. Throws std::runtime_error.
    Staging(const std::string& dst, const std::string& name);
    // Removes the folder with whatever is still in it, unless commit() emptied it.
    ~Staging();
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

    // The staging folder, as UTF-8.
    const std::string& path() const;
    // Moves every entry of the staging folder into the destination, then removes the folder.
    // A folder meeting a folder of the same name is merged into it; anything else takes the
    // place of what is there (a link is replaced, never followed), except that a folder that
    // still holds entries is never replaced by a file or a link. Entries that replace or merge
    // go first, so that a failure among them leaves none of the new top-level entries in place. Throws
    // std::runtime_error, naming the path and the reason.
    void commit();

private:
    std::filesystem::path dst_, folder_;
    std::string path_;
};

// Removes `path` with everything below it, also entries whose permissions forbid it (folders
// without write permission, read-only files on Windows). Links are removed, never followed.
// Nothing there is no failure. Throws std::runtime_error.
void remove_tree(const std::filesystem::path& path);

}  // namespace platform
