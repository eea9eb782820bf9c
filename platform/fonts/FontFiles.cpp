// Whether fontconfig's configuration can give any face, found without fontconfig, so that a
// desktop without fonts is told so before the window shows and without the machinery's start.
// The configuration's files are read only as far as their <dir> and <include> elements, in the
// order fontconfig reads them, and the first folder that holds a file ends the search. Whatever
// it cannot be sure of (a file it cannot read, a prefix it does not know, too much to look at)
// counts as fonts present: the machinery's own start then decides, as before. Kept small: it is
// part of every start.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/SysUtils.h"
#include "fonts/TextFont.h"

#ifndef SIMPLEDEMO_FONTCONFIG_CONFDIR
#error "SIMPLEDEMO_FONTCONFIG_CONFDIR: fontconfig's own folder of configuration files"
#endif

namespace platform::fonts {

namespace {

enum class TFound { Face, Nothing, Unsure };

constexpr int kMaxDepth = 12;       // of includes, and of folders below a font folder
constexpr int kMaxLooks = 20000;    // files read and folder entries looked at

std::string_view Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// stat's answer: 'd' a folder, 'f' a file, 0 neither or none.
char Kind(const std::string& path) {
    struct stat info{};
    if (stat(path.c_str(), &info) != 0) return 0;
    return S_ISDIR(info.st_mode) ? 'd' : S_ISREG(info.st_mode) ? 'f' : 0;
}

// A folder or file that could not be opened for want of descriptors or memory may well hold fonts.
bool ShortOfResources() { return errno == EMFILE || errno == ENFILE || errno == ENOMEM; }

class TSearch {
public:
    // The configuration file fontconfig reads first: FONTCONFIG_FILE, else fonts.conf; a
    // relative name in FONTCONFIG_PATH's folders, then in fontconfig's own.
    static std::string ConfigFile() {
        std::string_view name = Environment("FONTCONFIG_FILE");
        if (name.empty()) name = "fonts.conf";
        return Located(name, {}, {});
    }

    TFound Run(const std::string& config) {
        const TFound found = config.empty() ? Unsure() : ReadFile(config, 0, true);
        return found == TFound::Nothing && unsure_ ? TFound::Unsure : found;
    }

private:
    // A path as the configuration gives it: "~" the home folder, an absolute one as it is, a
    // relative one under `under` where that is given, else in the configuration path; empty
    // where it cannot be known.
    static std::string Located(std::string_view text, std::string_view under, std::string_view beside) {
        std::string path;
        if (text[0] == '~') {
            const std::string_view home = Environment("HOME");
            if (!home.empty()) path.append(home).append(text.substr(1));
        } else if (text[0] == '/') {
            path = text;
        } else if (!under.empty()) {
            path.append(under).append("/").append(text);
        } else {
            // FONTCONFIG_PATH's folders, fontconfig's own, then beside the file that names it.
            std::string folders(Environment("FONTCONFIG_PATH"));
            folders.append(":" SIMPLEDEMO_FONTCONFIG_CONFDIR ":").append(beside);
            for (std::size_t at = 0; at < folders.size() && path.empty();) {
                const std::size_t end = std::min(folders.find(':', at), folders.size());
                std::string candidate = folders.substr(at, end - at);
                if (!candidate.empty() && Kind(candidate.append("/").append(text)) != 0) path = std::move(candidate);
                at = end + 1;
            }
            if (path.empty()) path.append(SIMPLEDEMO_FONTCONFIG_CONFDIR "/").append(text);
        }
        return path;
    }

    // fontconfig's XDG folder (the data home for fonts, the configuration home for includes).
    static std::string XdgHome(const char* variable, const char* fallback) {
        std::string home(Environment(variable));
        if (!home.empty() && home[0] == '/') return home;
        home = Environment("HOME");
        return home.empty() ? home : home.append(fallback);
    }

    TFound LookInFolder(const std::string& folder, int depth) {
        if (depth > kMaxDepth) return Unsure();
        DIR* listing = opendir(folder.c_str());
        if (listing == nullptr) return ShortOfResources() ? Unsure() : TFound::Nothing;
        std::vector<std::string> subfolders;
        TFound found = TFound::Nothing;
        while (const dirent* entry = readdir(listing)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == ".." || name == ".uuid" || name == "fonts.dir" || name == "fonts.scale" ||
                name == "fonts.alias" || name == "encodings.dir" || name.starts_with("fonts.cache-"))
                continue;
            if (++looks_ > kMaxLooks) {
                found = Unsure();
                break;
            }
            std::string path = folder + "/" + entry->d_name;
            const char kind = entry->d_type == DT_DIR ? 'd' : entry->d_type == DT_REG ? 'f' : Kind(path);
            if (kind == 'f') {
                found = TFound::Face;
                break;
            }
            if (kind == 'd') subfolders.push_back(std::move(path));
        }
        closedir(listing);
        for (const std::string& subfolder : subfolders)
            if (found == TFound::Nothing && LookInFolder(subfolder, depth + 1) == TFound::Face) found = TFound::Face;
        return found;
    }

    // A file, or a folder whose files ending in ".conf" are read in the order of their names.
    TFound ReadFile(const std::string& path, int depth, bool first = false) {
        if (depth > kMaxDepth || ++looks_ > kMaxLooks) return Unsure();
        if (Kind(path) == 'd') {
            dirent** files = nullptr;
            const int count = scandir(path.c_str(), &files, [](const dirent* entry) {
                const std::string_view name = entry->d_name;
                return name.size() > 5 && name.ends_with(".conf") ? 1 : 0;
            }, alphasort);
            TFound found = count < 0 && ShortOfResources() ? Unsure() : TFound::Nothing;
            for (int i = 0; i < count; ++i) {
                if (found == TFound::Nothing && ReadFile(path + "/" + files[i]->d_name, depth + 1) == TFound::Face)
                    found = TFound::Face;
                std::free(files[i]);
            }
            std::free(files);
            return found;
        }
        std::string text;
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 && ShortOfResources()) return Unsure();
        ssize_t got = fd < 0 ? -1 : 0;
        char buffer[2048];
        while (fd >= 0 && (got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
        if (fd >= 0) close(fd);
        // fontconfig starts from its built-in folders where the first file cannot be read.
        if (got < 0) return first ? Unsure() : TFound::Nothing;
        return Scan(text, path.substr(0, path.rfind('/')), depth);
    }

    // The elements that name folders and included files, in document order.
    TFound Scan(std::string_view text, const std::string& beside, int depth) {
        for (std::size_t at = 0; (at = text.find('<', at)) != std::string_view::npos;) {
            if (text.substr(at, 4) == "<!--") {
                at = text.find("-->", at);
                continue;
            }
            if (text.substr(at, 9) == "<![CDATA[") return Unsure();
            const std::size_t close = text.find('>', at);
            if (close == std::string_view::npos) break;
            const std::string_view tag = text.substr(at + 1, close - at - 1);
            at = close + 1;
            const std::string_view name = tag.substr(0, tag.find_first_of(" \t\r\n/"));
            const bool folder = name == "dir" || name == "remap-dir";
            if ((!folder && name != "include") || tag.ends_with("/")) continue;
            const std::size_t end = text.find("</", at);
            if (end == std::string_view::npos) break;
            std::string_view content = text.substr(at, end - at);
            content.remove_prefix(std::min(content.find_first_not_of(" \t\r\n"), content.size()));
            content = content.substr(0, content.find_last_not_of(" \t\r\n") + 1);
            at = end;
            if (content.empty() || content.find('&') != std::string_view::npos) {
                Unsure();
                continue;
            }
            // prefix="...": xdg (a home folder of XDG's), relative (beside this file), default or
            // cwd (a relative path from the working folder, which is no sure thing).
            std::string_view prefix;
            if (const std::size_t p = tag.find("prefix=\""); p != std::string_view::npos)
                prefix = tag.substr(p + 8, tag.find('"', p + 8) - p - 8);
            std::string path;
            if (prefix == "xdg")
                path = XdgHome(folder ? "XDG_DATA_HOME" : "XDG_CONFIG_HOME", folder ? "/.local/share" : "/.config");
            if (prefix == "xdg" && !path.empty())
                path = Located(content, path, {});
            else if (prefix == "relative")
                path = Located(content, beside, {});
            else if (prefix.empty() || prefix == "default" || prefix == "cwd")
                path = folder && content[0] != '/' && content[0] != '~' ? std::string() : Located(content, {}, beside);
            else
                path.clear();
            if (path.empty()) {
                Unsure();
                continue;
            }
            if ((folder ? LookInFolder(path, 0) : ReadFile(path, depth + 1)) == TFound::Face) return TFound::Face;
        }
        return TFound::Nothing;
    }

    TFound Unsure() {
        unsure_ = true;
        return TFound::Unsure;
    }

    int looks_ = 0;
    bool unsure_ = false;
};

}  // namespace

std::optional<std::string> NoFontFiles() {
    // A root that fontconfig puts before every path is not followed here.
    if (!Environment("FONTCONFIG_SYSROOT").empty()) return std::nullopt;
    const std::string config = TSearch::ConfigFile();
    if (TSearch().Run(config) != TFound::Nothing) return std::nullopt;
    return "no font file in the folders that " + config + " names";
}

void CheckFontFilesPresent() {
    static bool present = false;  // once found, for the program's life, as the machinery keeps them
    if (present) return;
    if (const std::optional<std::string> why = NoFontFiles()) throw EFontError("No font available: " + *why);
    present = true;
}

}  // namespace platform::fonts
