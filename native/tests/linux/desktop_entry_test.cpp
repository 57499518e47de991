#include "os/linux/desktop_entry.h"

#include <gtest/gtest.h>

#include "os/linux/xdg_url_scheme.h"

namespace {

using qm::os::linux_shell::default_handler;
using qm::os::linux_shell::exec_arguments;
using qm::os::linux_shell::is_file_manager_entry;
using qm::os::linux_shell::key_file_value;
using qm::os::linux_shell::url_handler_exec_line;
using qm::os::linux_shell::with_default_handler;
using Words = std::vector<std::string>;

// What the Exec line of the desktop's program for folders becomes when it opens a folder: never a
// shell line, and never a line whose program itself would be the folder.
TEST(DesktopEntry, ExecLinesBecomeArgumentsWithTheFolderFilledIn) {
    struct Case {
        const char* exec;
        std::optional<Words> arguments;
    };
    const std::string path = "/home/ann/Down loads", url = "file:///home/ann/Down%20loads";
    const Case cases[] = {
        {"thunar %F", Words{"thunar", path}},
        {"nautilus --new-window %U", Words{"nautilus", "--new-window", url}},
        {R"("/opt/my files/fm" %u)", Words{"/opt/my files/fm", url}},
        {R"(fm --name="a \"b\"" %f)", Words{"fm", "--name=a \"b\"", path}},
        {R"(fm "\\$HOME" %f)", Words{"fm", "$HOME", path}},
        {"fm %i %c %k --x=100%% %U", Words{"fm", "--x=100%", url}},
        {"fm;rm -rf ~ %f", Words{"fm;rm", "-rf", "~", path}},
        {"fm", std::nullopt},       // takes no folder
        {"%f", std::nullopt},       // the folder as the program
        {"fm \"%f", std::nullopt},  // open quote
        {"fm %", std::nullopt},     // cut field code
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(exec_arguments(c.exec, path, url), c.arguments) << c.exec;
}

TEST(DesktopEntry, OnlyFileManagersTakeFolders) {
    EXPECT_TRUE(is_file_manager_entry("[Desktop Entry]\nName=Files\nCategories=System;FileTools;FileManager;\n"));
    EXPECT_TRUE(is_file_manager_entry("[Desktop Entry]\nCategories = FileManager\n"));
    EXPECT_FALSE(is_file_manager_entry("[Desktop Entry]\nCategories=Network;WebBrowser;\n"));
    EXPECT_FALSE(is_file_manager_entry("[Desktop Entry]\nCategories=FileManagerLike;\n"));
    EXPECT_FALSE(is_file_manager_entry("[Desktop Action x]\nCategories=FileManager;\n[Desktop Entry]\nName=y\n"));
    EXPECT_EQ(key_file_value("[A]\nk=1\n[B]\nk = 2 \nk=3\n", "[B]", "k"), "2");
    EXPECT_EQ(key_file_value("[A]\nk=1\n", "[B]", "k"), std::nullopt);
}

// mimeapps.list as `xdg-mime default` keeps it: the type's line in [Default Applications] is
// replaced, everything else stays where it was.
TEST(DesktopEntry, DefaultHandlersInMimeappsList) {
    const std::string type = "x-scheme-handler/quillmarch", ours = "app.quillmarch.desktop.desktop";
    struct Case {
        std::string before, after;
    };
    const Case cases[] = {
        {"", "[Default Applications]\nx-scheme-handler/quillmarch=app.quillmarch.desktop.desktop\n"},
        {"[Added Associations]\ntext/plain=vim.desktop;\n",
         "[Added Associations]\ntext/plain=vim.desktop;\n\n"
         "[Default Applications]\nx-scheme-handler/quillmarch=app.quillmarch.desktop.desktop\n"},
        {"[Default Applications]\ntext/html=b.desktop\nx-scheme-handler/quillmarch = "
         "old.desktop;other.desktop;\n[X]\ny=1",
         "[Default "
         "Applications]\nx-scheme-handler/quillmarch=app.quillmarch.desktop.desktop\ntext/html=b.desktop\n[X]\ny=1\n"},
    };
    for (const auto& c : cases) {
        const std::string written = with_default_handler(c.before, type, ours);
        EXPECT_EQ(written, c.after) << c.before;
        EXPECT_EQ(default_handler(written, type), ours);
    }
    EXPECT_EQ(default_handler("[Default Applications]\nx-scheme-handler/quillmarch=old.desktop;new.desktop\n", type),
              "old.desktop");
    EXPECT_EQ(default_handler("[Added Associations]\nx-scheme-handler/quillmarch=a.desktop;\n", type), std::nullopt);
    EXPECT_EQ(default_handler("[Default Applications]\nx-scheme-handler/quillmarch=\n", type), std::nullopt);
}

// The handler's Exec line: a plain path as it is (xdg-open takes the first word literally),
// anything else quoted and escaped; never a command with more than the program and the link.
TEST(DesktopEntry, TheUrlHandlerRunsTheProgramWithTheLink) {
    struct Case {
        const char* command;
        std::optional<std::string> exec;
    };
    const Case cases[] = {
        {R"("/opt/quillmarch/bin/quillmarch" "%1")", "/opt/quillmarch/bin/quillmarch %u"},
        {R"("/home/ann/My Apps/quillmarch" "%1")", R"("/home/ann/My Apps/quillmarch" %u)"},
        {R"("/a/100%/q" "%1")", R"("/a/100%%/q" %u)"},
        {R"("/a/q" --x "%1")", std::nullopt},
        {R"("/a/q" %1)", std::nullopt},
        {R"("" "%1")", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(url_handler_exec_line(c.command), c.exec) << c.command;
}

}  // namespace
