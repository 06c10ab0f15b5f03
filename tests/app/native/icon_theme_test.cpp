/*
 * Checks icon lookup by name, the choice of the desktop's icon theme and the icon given to a
 * listed application, all against themes written into a temporary folder. A fixture writes the
 * files and points the environment at them; each scenario is a plain function that builds the
 * fixture first, then calls the code and returns 0 or a failure code. The tests run these
 * functions in child processes, because the environment and what GLib reads from it last for a
 * whole process.
 */
#include "app/native/icon_theme.h"
#include "app/native/icon_theme_name.h"
#include "app/native/open_with.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace korvel::native {
namespace {

using test::TempDir;

// A 2×2 PNG, enough to be drawn at any size.
std::string const png = [] {
    static unsigned char const bytes[] = { 0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
        0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72,
        0xb6, 0x0d, 0x24, 0x00, 0x00, 0x00, 0x11, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xd0, 0xcf, 0xfe, 0xff,
        0x1f, 0x84, 0x19, 0x60, 0x0c, 0x00, 0x57, 0x6a, 0x0a, 0x61, 0x35, 0x9f, 0x76, 0x41, 0x00, 0x00, 0x00, 0x00,
        0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82 };
    // The length is passed because the bytes contain zeros, at which a plain C string would end.
    return std::string(reinterpret_cast<char const*>(bytes), sizeof bytes);
}();

// Themes as a desktop installs them, in the test's own data folders only: "Korvel-Test" (chosen)
// inherits "Korvel-Base" (under ~/.icons); hicolor and pixmaps hold what no theme has.
class ThemeFixture {
public:
    // Writes the files before it sets the variables, and does not restore the variables
    // afterwards, so it belongs in a process that ends with its scenario.
    ThemeFixture()
    {
        // The three folder types give the size matching something to decide. Threshold defaults to
        // 2, so the 16 px folder covers 14 to 18 px; Fixed takes 48 px only; Scalable takes 32 to
        // 256 px.
        m_dir.write_file("share/icons/Korvel-Test/index.theme",
            "[Icon Theme]\nName=Korvel Test\nInherits=Korvel-Base\n"
            "Directories=16x16/apps,48x48/apps,scalable/apps\n"
            "[16x16/apps]\nSize=16\nType=Threshold\n"
            "[48x48/apps]\nSize=48\nType=Fixed\n"
            "[scalable/apps]\nSize=64\nMinSize=32\nMaxSize=256\nType=Scalable\n");
        // The same name in two sizes, so that the path found tells which folder was chosen.
        icon("share/icons/Korvel-Test/16x16/apps/korvel-themed.png");
        icon("share/icons/Korvel-Test/48x48/apps/korvel-themed.png");
        icon("share/icons/Korvel-Test/scalable/apps/korvel-large.png");
        icon("share/icons/Korvel-Test/48x48/apps/korvel-both.png");
        // A theme's folders may be spread over several data folders; the index is in one of them.
        icon("data-home/icons/Korvel-Test/48x48/apps/korvel-elsewhere.png");

        // Neither this theme nor the chosen one lists hicolor as a parent, so icons found there
        // come from the final fallback.
        m_dir.write_file("home/.icons/Korvel-Base/index.theme",
            "[Icon Theme]\nName=Korvel Base\nDirectories=apps/32\n[apps/32]\nSize=32\n");
        icon("home/.icons/Korvel-Base/apps/32/korvel-inherited.png");

        m_dir.write_file("share/icons/hicolor/index.theme",
            "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n[48x48/apps]\nSize=48\nType=Threshold\n");
        icon("share/icons/hicolor/48x48/apps/korvel-both.png");
        icon("share/icons/hicolor/48x48/apps/korvel-hicolor.png");
        icon("share/pixmaps/korvel-unthemed.png");

        m_dir.write_file("config/gtk-3.0/settings.ini", "[Settings]\ngtk-icon-theme-name=Korvel-Test\n");

        // The system's MIME database, but none of the system's applications or icons.
        m_dir.make_dir("system");
        ::symlink("/usr/share/mime", (m_dir / "system/mime").c_str());
        ::setenv("HOME", (m_dir / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (m_dir / "data-home").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (m_dir / "share:" + m_dir / "system").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (m_dir / "config-dirs").c_str(), 1);
        ::setenv("GSETTINGS_SCHEMA_DIR", system_schemas, 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + m_dir / "no-bus").c_str(), 1);
    }

    TempDir const& dir() const { return m_dir; }

    // Named explicitly because XDG_DATA_DIRS no longer includes /usr/share, where GSettings would
    // otherwise find the desktop's schemas.
    static constexpr char const* system_schemas = "/usr/share/glib-2.0/schemas";

private:
    // Every icon has the same bytes, so lookups can be told apart by path alone.
    void icon(std::string const& file) { m_dir.write_file(file, png); }

    TempDir m_dir;
};

bool has_interface_schema()
{
    return ::access((std::string(ThemeFixture::system_schemas) + "/org.gnome.desktop.interface.gschema.xml").c_str(),
               R_OK)
        == 0;
}

// The result becomes the child's exit status, and the text on stderr says which check failed.
int fail(std::string const& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    return 1;
}

int look_up()
{
    ThemeFixture fixture;
    auto const& dir = fixture.dir();
    struct Case {
        char const* label;
        std::vector<std::string> names;
        std::string expected; // Relative to the fixture; empty: nothing found.
    };
    // Two cases pin the search order. With korvel-hicolor listed before korvel-themed, the second
    // name wins, because the chosen theme is searched for all names before hicolor is tried. The
    // path case would reach the existing share/pixmaps/korvel-unthemed.png if it were simply
    // joined to share/icons, so finding nothing shows that names with separators are refused.
    Case const cases[] = {
        { "only in the chosen theme, from the folder that suits 18 px", { "korvel-themed" },
            "share/icons/Korvel-Test/16x16/apps/korvel-themed.png" },
        { "no folder of the size: the nearest", { "korvel-large" }, "share/icons/Korvel-Test/scalable/apps/korvel-large.png" },
        { "in a parent theme under ~/.icons", { "korvel-inherited" }, "home/.icons/Korvel-Base/apps/32/korvel-inherited.png" },
        { "the chosen theme before hicolor", { "korvel-both" }, "share/icons/Korvel-Test/48x48/apps/korvel-both.png" },
        { "a theme folder in another data folder", { "korvel-elsewhere" },
            "data-home/icons/Korvel-Test/48x48/apps/korvel-elsewhere.png" },
        { "hicolor", { "korvel-hicolor" }, "share/icons/hicolor/48x48/apps/korvel-hicolor.png" },
        { "unthemed", { "korvel-unthemed" }, "share/pixmaps/korvel-unthemed.png" },
        { "a later name of the list", { "korvel-missing", "korvel-inherited" },
            "home/.icons/Korvel-Base/apps/32/korvel-inherited.png" },
        { "the theme's name before the name's place in the list", { "korvel-hicolor", "korvel-themed" },
            "share/icons/Korvel-Test/16x16/apps/korvel-themed.png" },
        { "nowhere", { "korvel-missing" }, "" },
        { "a path is no name", { "../pixmaps/korvel-unthemed" }, "" },
    };
    IconThemes themes("Korvel-Test");
    for (auto const& c : cases) {
        // Nothing found becomes an empty string, which is also how a case states that it expects
        // nothing.
        auto found = themes.find(c.names, 18).value_or("");
        auto expected = c.expected.empty() ? std::string() : dir / c.expected;
        if (found != expected)
            return fail(std::string(c.label) + ": found \"" + found + "\", expected \"" + expected + "\"");
    }
    if (IconThemes("Korvel-No-Such-Theme").find({ "korvel-hicolor" }, 18).value_or("") != dir / "share/icons/hicolor/48x48/apps/korvel-hicolor.png")
        return fail("an unknown theme does not leave hicolor");
    return 0;
}

// GTK's settings.ini names the theme where the desktop's own setting was never set.
int theme_from_settings_ini()
{
    // Comes before the first theme query, which must see the fixture's folders. The memory backend
    // starts empty, so the desktop's setting counts as never set.
    ThemeFixture fixture;
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    if (auto name = desktop_icon_theme_name(); name != "Korvel-Test")
        return fail("settings.ini's theme was not taken: " + name);
    ::unlink((fixture.dir() / "config/gtk-3.0/settings.ini").c_str());
    // With the user's file gone, the system-wide one is next. It names another theme, so an answer
    // kept from the first call would fail here.
    fixture.dir().write_file("config-dirs/gtk-3.0/settings.ini", "[Settings]\ngtk-icon-theme-name=Korvel-Base\n");
    if (auto name = desktop_icon_theme_name(); name != "Korvel-Base")
        return fail("the system's settings.ini was not read: " + name);
    return 0;
}

// The desktop's setting, once the desktop has set it, goes before GTK's files.
int theme_from_desktop_setting()
{
    ThemeFixture fixture;
    // The fixture's settings.ini still names Korvel-Test, so getting Korvel-Base proves which
    // source wins. The keyfile backend reads this path under XDG_CONFIG_HOME, and the inner quotes
    // are part of its string syntax.
    fixture.dir().write_file("config/glib-2.0/settings/keyfile", "[org/gnome/desktop/interface]\nicon-theme='Korvel-Base'\n");
    ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
    if (auto name = desktop_icon_theme_name(); name != "Korvel-Base")
        return fail("the desktop's setting was not taken: " + name);
    return 0;
}

// An application whose icon is a name of the chosen theme is offered with that icon, 18 px square.
int themed_application_icon()
{
    ThemeFixture fixture;
    auto const& dir = fixture.dir();
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    dir.write_file("share/applications/korvel-themed.desktop",
        "[Desktop Entry]\nType=Application\nName=Korvel Themed\nExec=true %F\nMimeType=text/plain;\nIcon=korvel-themed\n");
    dir.write_file("files/note.txt", "text");
    auto icons = dir / "cache/app-icons";
    for (auto const& app : open_with_apps_blocking(dir / "files/note.txt", icons)) {
        if (app.name != "Korvel Themed")
            continue;
        if (!app.icon)
            return fail("the themed application has no icon");
        auto data = test::read_file(*app.icon);
        // Reads four bytes as a big-endian number, as PNG stores them. The casts keep bytes above
        // 0x7f from turning negative.
        auto size_at = [&](std::size_t at) {
            return (static_cast<unsigned char>(data[at]) << 24) | (static_cast<unsigned char>(data[at + 1]) << 16)
                | (static_cast<unsigned char>(data[at + 2]) << 8) | static_cast<unsigned char>(data[at + 3]);
        };
        // A PNG has its width at byte 16 and its height at byte 20, after the 8-byte signature and
        // the header chunk's length and type. The length is tested first, so size_at stays within
        // the data. The source image is 2 by 2, so 18 shows that it was scaled.
        if (data.size() < 24 || !data.starts_with("\x89PNG") || size_at(16) != 18 || size_at(20) != 18)
            return fail("the icon is no PNG of 18 by 18 pixels");
        return 0;
    }
    return fail("the themed application is not listed");
}

TEST(IconTheme, LooksUpNamesAsGtkDoes)
{
    // This style runs the test program anew for the child, so GLib has not yet read any folders
    // there. The scenario returns before std::exit runs, which lets the fixture's destructor run
    // first.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(look_up()), testing::ExitedWithCode(0), "");
}

TEST(IconTheme, TheThemeComesFromGtkSettingsFiles)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(theme_from_settings_ini()), testing::ExitedWithCode(0), "");
}

TEST(IconTheme, TheDesktopsSettingComesFirst)
{
    // Without the schema there is no desktop setting to read, so the scenario could not show its
    // precedence.
    if (!has_interface_schema())
        GTEST_SKIP() << "the desktop's interface settings (gsettings-desktop-schemas) are not installed";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(theme_from_desktop_setting()), testing::ExitedWithCode(0), "");
}

TEST(IconTheme, AThemedApplicationGetsItsIcon)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(themed_application_icon()), testing::ExitedWithCode(0), "");
}

}
}
