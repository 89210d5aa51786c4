#include "records/file_names.h"

namespace velmorin {

std::filesystem::path resolvedFile(const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p = fs::absolute(name, ec);
    if (ec) return fs::path(name).lexically_normal();
    for (int depth = 0; depth < 40; ++depth) {
        const fs::path leaf = p.filename();
        if (leaf.empty() || leaf == "." || leaf == "..") return fs::weakly_canonical(p, ec).lexically_normal();
        const fs::path dir = fs::weakly_canonical(p.parent_path(), ec);
        if (ec) return p.lexically_normal();
        p = dir / leaf;
        if (!fs::is_symlink(fs::symlink_status(p, ec))) break;
        const fs::path target = fs::read_symlink(p, ec);
        if (ec) break;
        p = target.is_absolute() ? target : dir / target;
    }
    return p.lexically_normal();
}

}  // namespace velmorin
