// The look for fonts before the window shows: fontconfig's configuration read as far as the folders
// it names, on configurations and folders made for each case. It says "none" only where that is
// certain; whatever it cannot follow counts as fonts present.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "base/SysUtils.h"
#include "fonts/TextFont.h"

namespace {

namespace fs = std::filesystem;
using platform::fonts::NoFontFiles;

// A folder of its own with the files a case writes ("a/b.conf" -> text), the environment
// fontconfig reads set to point into it, and put back afterwards.
class FontFilesTest : public ::testing::Test {
protected:
    static constexpr const char* kEnvironment[] = {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT",
                                                   "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"};
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("font-files-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        for (const char* name : kEnvironment) {
            if (const char* value = std::getenv(name)) saved_[name] = value;
            ::unsetenv(name);
        }
        ::setenv("HOME", (root_ / "home").c_str(), 1);
        ::setenv("FONTCONFIG_FILE", (root_ / "fonts.conf").c_str(), 1);
    }
    void TearDown() override {
        for (const char* name : kEnvironment) ::unsetenv(name);
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
        fs::remove_all(root_);
    }

    std::string Path(const std::string& relative) const { return (root_ / relative).string(); }
    void Write(const std::string& relative, const std::string& text) const {
        fs::create_directories(fs::path(Path(relative)).parent_path());
        std::ofstream(Path(relative)) << text;
    }
    void Folder(const std::string& relative) const { fs::create_directories(Path(relative)); }
    static std::string Config(const std::string& body) {
        return "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n" + body +
               "\n</fontconfig>\n";
    }

    fs::path root_;
    std::map<std::string, std::string> saved_;
};

TEST_F(FontFilesTest, AnEmptyConfigurationHasNoFontAndSaysWhichFileItRead) {
    Write("fonts.conf", Config(""));
    const std::optional<std::string> why = NoFontFiles();
    ASSERT_TRUE(why.has_value());
    EXPECT_EQ(*why, "no font file in the folders that " + Path("fonts.conf") + " names");
    // The start-up's error says it as the font machinery's own does.
    try {
        platform::fonts::CheckFontFilesPresent();
        ADD_FAILURE() << "no EFontError";
    } catch (const platform::EFontError& error) {
        EXPECT_EQ(error.Message(), "No font available: " + *why);
    }
}

// The folders a configuration names, and what is in them.
TEST_F(FontFilesTest, AFaceIsAnyFileInANamedFolderOrBelowItButFontconfigsOwn) {
    const struct {
        const char* name;
        const char* body;                               // inside <fontconfig>; ROOT is the case's folder
        std::map<std::string, std::string> files;       // beside fonts.conf
        const char* emptyFolder;                        // made empty, or nullptr
        bool present;
    } cases[] = {
        {"a file in the folder", "<dir>ROOT/fonts</dir>", {{"fonts/a.ttf", "x"}}, nullptr, true},
        {"a file two folders below", "<dir>ROOT/fonts</dir>", {{"fonts/truetype/family/a.otf", "x"}}, nullptr, true},
        {"fontconfig's own files only", "<dir>ROOT/fonts</dir>",
         {{"fonts/.uuid", "u"}, {"fonts/fonts.dir", "0"}, {"fonts/fonts.scale", "0"}, {"fonts/sub/.uuid", "u"}},
         "fonts/empty", false},
        {"a folder that is not there", "<dir>ROOT/none</dir>", {}, nullptr, false},
        {"the folder only in a comment", "<!-- <dir>ROOT/fonts</dir> -->", {{"fonts/a.ttf", "x"}}, nullptr, false},
        {"a second folder after an empty one", "<dir>ROOT/empty</dir>\n<dir>ROOT/fonts</dir>", {{"fonts/a.pcf.gz", "x"}},
         "empty", true},
        {"a remapped folder", "<remap-dir as-path=\"/usr/share/fonts\">ROOT/fonts</remap-dir>", {{"fonts/a.ttf", "x"}},
         nullptr, true},
        {"the home folder", "<dir>~/fonts</dir>", {{"home/fonts/a.ttf", "x"}}, nullptr, true},
        {"the XDG data home", "<dir prefix=\"xdg\">fonts</dir>", {{"home/.local/share/fonts/a.ttf", "x"}}, nullptr, true},
        {"beside the configuration", "<dir prefix=\"relative\">fonts</dir>", {{"fonts/a.ttf", "x"}}, nullptr, true},
        {"an included folder of files", "<include>ROOT/conf.d</include>",
         {{"conf.d/10-fonts.conf", "<fontconfig><dir>ROOT/fonts</dir></fontconfig>"}, {"fonts/a.ttf", "x"}}, nullptr, true},
        {"included files end in .conf", "<include>ROOT/conf.d</include>",
         {{"conf.d/10-fonts.conf.bak", "<fontconfig><dir>ROOT/fonts</dir></fontconfig>"}, {"fonts/a.ttf", "x"}}, nullptr,
         false},
        {"an included file that includes another", "<include ignore_missing=\"yes\">ROOT/one.conf</include>",
         {{"one.conf", "<fontconfig><include>ROOT/two.conf</include></fontconfig>"},
          {"two.conf", "<fontconfig><dir>ROOT/fonts</dir></fontconfig>"},
          {"fonts/a.ttf", "x"}},
         nullptr, true},
        {"an include that is not there", "<include ignore_missing=\"yes\">ROOT/none.conf</include>", {}, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_);
        fs::create_directories(root_);
        std::string body = c.body;
        for (std::size_t at; (at = body.find("ROOT")) != std::string::npos;) body.replace(at, 4, root_.string());
        Write("fonts.conf", Config(body));
        for (const auto& [path, text] : c.files) {
            std::string content = text;
            for (std::size_t at; (at = content.find("ROOT")) != std::string::npos;) content.replace(at, 4, root_.string());
            Write(path, content);
        }
        if (c.emptyFolder != nullptr) Folder(c.emptyFolder);
        EXPECT_EQ(!NoFontFiles().has_value(), c.present);
    }
}

// What the look cannot be sure of counts as fonts present, so that the machinery's own start
// decides: it never refuses a desktop that fontconfig would give a font.
TEST_F(FontFilesTest, WhatItCannotFollowCountsAsFontsPresent) {
    const struct {
        const char* name;
        const char* body;
    } cases[] = {
        {"a prefix it does not know", "<dir prefix=\"elsewhere\">fonts</dir>"},
        {"a folder relative to the working folder", "<dir>fonts</dir>"},
        {"an entity in a path", "<dir>/usr/share/f&#111;nts</dir>"},
        {"character data", "<dir><![CDATA[/usr/share/fonts]]></dir>"},
        {"a file that includes itself", "<include>ROOT/fonts.conf</include>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body = c.body;
        if (const std::size_t at = body.find("ROOT"); at != std::string::npos) body.replace(at, 4, root_.string());
        Write("fonts.conf", Config(body));
        EXPECT_FALSE(NoFontFiles().has_value());
    }
    // fontconfig starts from its built-in folders where its configuration cannot be read.
    ::setenv("FONTCONFIG_FILE", Path("missing.conf").c_str(), 1);
    EXPECT_FALSE(NoFontFiles().has_value());
    // A root before every path is not followed.
    Write("fonts.conf", Config(""));
    ::setenv("FONTCONFIG_FILE", Path("fonts.conf").c_str(), 1);
    ::setenv("FONTCONFIG_SYSROOT", Path("sysroot").c_str(), 1);
    EXPECT_FALSE(NoFontFiles().has_value());
}

// A relative configuration name is looked for in FONTCONFIG_PATH's folders first.
TEST_F(FontFilesTest, ARelativeConfigurationIsFoundInTheConfigurationPath) {
    Write("etc/mine.conf", Config(""));
    ::setenv("FONTCONFIG_FILE", "mine.conf", 1);
    ::setenv("FONTCONFIG_PATH", (Path("nowhere") + ":" + Path("etc")).c_str(), 1);
    const std::optional<std::string> why = NoFontFiles();
    ASSERT_TRUE(why.has_value());
    EXPECT_NE(why->find(Path("etc/mine.conf")), std::string::npos) << *why;
}

// This machine's own configuration, which the suite installs fonts for.
TEST_F(FontFilesTest, TheInstalledConfigurationHasFonts) {
    ::unsetenv("FONTCONFIG_FILE");
    EXPECT_FALSE(NoFontFiles().has_value());
}

}  // namespace
