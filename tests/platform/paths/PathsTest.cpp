/*
 * Checks how the program's directories are derived from environment variables and from an
 * installation root. The environment belongs to the whole process, so tests that depend on it
 * first create an EnvGuard, which clears the variables concerned, and then set the ones they need;
 * the guard restores the old values when its scope ends. A TempDir supplies absolute paths for the
 * directories that get created. The last two tests need no environment and work on
 * InstallationLayout alone.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "platform/paths/Paths.h"
#include "support/TempDir.h"

namespace qor::paths {
namespace {

using std::filesystem::path;

// Sets the variables that decide the directories for one test and puts the old values back afterwards.
class EnvGuard {
  public:
    // Clearing first matters: a variable left over from the caller's environment, such as
    // TAV_CONFIG_DIR, would otherwise decide the result. Only variables that were set go into
    // saved_, so an empty value and an unset one stay distinct.
    EnvGuard() {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            if (value) saved_[name] = value;
            ::unsetenv(name);
        }
    }
    // A name absent from saved_ was unset before and is unset again, so values the test added do
    // not reach the next one.
    ~EnvGuard() {
        for (const char* name : kNames) {
            auto it = saved_.find(name);
            if (it == saved_.end()) {
                ::unsetenv(name);
            } else {
                ::setenv(name, it->second.c_str(), 1);
            }
        }
    }
    // Use it only with the names in kNames; any other variable would keep its new value after the
    // guard is gone.
    void Set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

  private:
    static constexpr const char* kNames[] = {"HOME",          "TAV_CONFIG_DIR",  "XDG_CONFIG_HOME",
                                             "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"};
    std::map<std::string, std::string> saved_;
};

unsigned Mode(const path& p) {
    // lstat() looks at a link itself instead of its target. If it fails, the zeroed struct gives
    // mode 0, which cannot match the expected 0700.
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(PathsTest, ConfigDirectoryPrecedence) {
    qor::test::TempDir tmp;
    struct Case {
        const char* name;
        std::optional<std::string> tavConfigDir, xdgConfigHome;
        path expected;
    };
    // TAV_CONFIG_DIR names the directory itself, while XDG_CONFIG_HOME gets qor3 appended and HOME
    // gets .config/qor3.
    const Case cases[] = {
        {"TAV_CONFIG_DIR first", (tmp / "tav").string(), (tmp / "xdg").string(), tmp / "tav"},
        {"then XDG_CONFIG_HOME", std::nullopt, (tmp / "xdg").string(), tmp / "xdg/qor3"},
        {"then HOME", std::nullopt, std::nullopt, tmp / "home/.config/qor3"},
        {"empty values count as unset", "", "", tmp / "home/.config/qor3"},
        {"a relative XDG value is ignored", std::nullopt, "relative/dir", tmp / "home/.config/qor3"},
        {"TAV_CONFIG_DIR is normalised", (tmp / "tav/../tav2/").string(), std::nullopt, tmp / "tav2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new guard in each pass clears what the previous case set, so a std::nullopt here
        // really means unset.
        EnvGuard env;
        env.Set("HOME", (tmp / "home").string());
        if (c.tavConfigDir) env.Set("TAV_CONFIG_DIR", *c.tavConfigDir);
        if (c.xdgConfigHome) env.Set("XDG_CONFIG_HOME", *c.xdgConfigHome);
        EXPECT_EQ(ConfigDirectory(), c.expected);
        EXPECT_FALSE(std::filesystem::exists(c.expected));  // computing it creates nothing
    }
}

TEST(PathsTest, ConfigDirectoryIsCreatedPrivatelyAndFilesFoundWithoutCase) {
    qor::test::TempDir tmp;
    EnvGuard env;
    env.Set("XDG_CONFIG_HOME", (tmp / "cfg").string());
    EXPECT_EQ(ConfigFile("TAV.INI"), tmp / "cfg/qor3/TAV.INI");
    EXPECT_EQ(EnsureConfigDirectory(), tmp / "cfg/qor3");
    EXPECT_EQ(Mode(tmp / "cfg/qor3"), 0700u);
    std::ofstream(tmp / "cfg/qor3/Tav.ini") << "[Tav Directories]\n";
    // The file on disk is spelled Tav.ini, so that spelling is returned; before it existed, the
    // name came back as asked.
    EXPECT_EQ(ConfigFile("TAV.INI"), tmp / "cfg/qor3/Tav.ini");
}

TEST(PathsTest, DefaultInstallationDirectory) {
    qor::test::TempDir tmp;
    EnvGuard env;
    env.Set("HOME", (tmp / "home").string());
    EXPECT_EQ(DefaultInstallationDirectory(), tmp / "home/.local/share/qor3");
    env.Set("XDG_DATA_HOME", (tmp / "data").string());
    EXPECT_EQ(DefaultInstallationDirectory(), tmp / "data/qor3");
    env.Set("XDG_DATA_HOME", "not/absolute");
    EXPECT_EQ(DefaultInstallationDirectory(), tmp / "home/.local/share/qor3");
}

TEST(PathsTest, HomeFallsBackToTheAccountEntry) {
    EnvGuard env;
    // The guard has removed HOME, so the path must come from elsewhere.
    path home = HomeDirectory();
    EXPECT_TRUE(home.is_absolute());
    EXPECT_EQ(ConfigDirectory(), home / ".config/qor3");
}

TEST(PathsTest, RuntimeDirectory) {
    qor::test::TempDir tmp;
    EnvGuard env;
    env.Set("XDG_RUNTIME_DIR", (tmp / "run").string());
    EXPECT_EQ(RuntimeDirectory(), tmp / "run");

    // Without it, a private directory of the user's own, not a name in the shared /tmp.
    env.Set("XDG_RUNTIME_DIR", "");
    env.Set("XDG_CACHE_HOME", "");
    env.Set("HOME", (tmp / "home").string());
    // Unlike ConfigDirectory(), this call also creates the directory it falls back to.
    path fallback = RuntimeDirectory();
    EXPECT_EQ(fallback, tmp / "home/.cache/qor3/run");
    EXPECT_TRUE(std::filesystem::is_directory(fallback));
    EXPECT_EQ(Mode(fallback), 0700u);
    env.Set("XDG_CACHE_HOME", (tmp / "cache").string());
    EXPECT_EQ(RuntimeDirectory(), tmp / "cache/qor3/run");

    // Where none can be made the refusal says which variable to set.
    std::ofstream(tmp / "file") << "";
    // A regular file stands where the cache directory should be, so nothing can be created beneath
    // it.
    env.Set("XDG_CACHE_HOME", (tmp / "file").string());
    try {
        RuntimeDirectory();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("XDG_RUNTIME_DIR is not set"), std::string::npos) << e.what();
    }
}

TEST(PathsTest, InstallationLayoutAndAliases) {
    InstallationLayout layout("/opt/inst");
    EXPECT_EQ(layout.global, "/opt/inst/GLOBAL");
    EXPECT_EQ(layout.skeleton, "/opt/inst/GLOBAL/SKELETON");
    EXPECT_EQ(layout.market, "/opt/inst/GLOBAL/MARKET");
    EXPECT_EQ(layout.mls, "/opt/inst/GLOBAL/TEXT/MLS");
    EXPECT_EQ(layout.work, "/opt/inst/WORK");
    EXPECT_EQ(layout.temp, "/opt/inst/TEMP");
    EXPECT_EQ(layout.project, "/opt/inst/PROJECT");
    EXPECT_EQ(layout.micro, "/opt/inst/MICRO");
    EXPECT_EQ(layout.bin, "/opt/inst/BIN");
    EXPECT_EQ(layout.help, "/opt/inst/Help");

    const std::pair<const char*, const char*> aliases[] = {
        {"TAV_GLOBAL", "/opt/inst/GLOBAL"},       {"TAV_TEMP", "/opt/inst/TEMP"},
        {"TAV_WORK", "/opt/inst/WORK"},           {"TAV", "/opt/inst"},
        {"TAV_MLS", "/opt/inst/GLOBAL/TEXT/MLS"}, {"tav_work", "/opt/inst/WORK"},
    };
    for (const auto& [alias, dir] : aliases) EXPECT_EQ(layout.AliasDirectory(alias), path(dir)) << alias;
    // The layout has a project directory, but no alias stands for it.
    EXPECT_EQ(layout.AliasDirectory("TAV_PROJECT"), std::nullopt);
    EXPECT_EQ(layout.AliasDirectory(""), std::nullopt);
}

TEST(PathsTest, CreateDirectoriesMakesTheWholeTree) {
    qor::test::TempDir tmp;
    // The root does not exist yet, so it has to be made along with the directories below it.
    InstallationLayout layout(tmp / "inst");
    layout.CreateDirectories();
    for (const path& dir :
         {layout.root, layout.global, layout.skeleton, layout.market, layout.mls, layout.work, layout.temp,
          layout.project, layout.micro, layout.bin, layout.help}) {
        EXPECT_TRUE(std::filesystem::is_directory(dir)) << dir;
        EXPECT_EQ(Mode(dir), 0700u) << dir;
    }
    layout.CreateDirectories();  // again: nothing to do, no error
}

}  // namespace
}  // namespace qor::paths
