#pragma once

// Firefox ESR with the extension, set up as a clinic's IT sets it up: the
// extension packed as the build packs the shipped .xpi (cmake/Xpi.cmake), and
// force-installed by a policies.json in the distribution folder beside the
// browser. That folder belongs to the install and every profile shares it,
// so a test runs a private install: the browser's own files linked, its
// program copied (Firefox finds its distribution folder from where its
// program is), a distribution folder of its own. A policy install grants the
// extension its host permissions with no prompt. The one setting IT would not
// make is in the test's profile alone: the test's add-on is not signed by
// Mozilla, which Firefox ESR accepts where xpinstall.signatures.required is
// false.
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace kestrova::test {

// The browsers the end-to-end tests run in: each test runs in every one.
enum class BrowserKind { Chromium, Firefox };

inline std::string browser_name(BrowserKind kind) { return kind == BrowserKind::Chromium ? "Chromium" : "Firefox"; }

inline void PrintTo(BrowserKind kind, std::ostream* os) { *os << browser_name(kind); }

// Runs a program to its end; true when it ended well.
inline bool run_to_end(const std::vector<std::string>& args)
{
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(args.front().c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline std::string json_quoted(const std::string& s)
{
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Packs `extension` into `dir`, installs Firefox (the program `firefox`, as
// found on the path) privately in `dir`/firefox with the policy that installs
// it, and writes `profile`'s settings (with `more_prefs`, user.js lines). Gives the program to start with
// --profile `profile`, or an empty path when something could not be set up.
inline std::filesystem::path install_firefox(const std::filesystem::path& firefox,
                                             const std::filesystem::path& extension, const std::filesystem::path& dir,
                                             const std::filesystem::path& profile, const std::string& more_prefs = {})
{
    namespace fs = std::filesystem;
    const fs::path xpi = dir / "kestrova-connector.xpi";
    if (!run_to_end({KESTROVA_CMAKE_PROGRAM, "-DEXTENSION_DIR=" + extension.string(), "-DOUTPUT=" + xpi.string(), "-P",
                     KESTROVA_XPI_SCRIPT}))
        return {};
    std::error_code ec;
    const fs::path program = fs::canonical(firefox, ec);
    if (ec) return {};
    const fs::path install = dir / "firefox";
    fs::create_directories(install / "distribution", ec);
    if (ec) return {};
    for (const auto& entry : fs::directory_iterator(program.parent_path(), ec)) {
        const auto name = entry.path().filename();
        // Already there when the same install starts a browser again.
        if (name == "distribution" || fs::is_symlink(install / name) || fs::exists(install / name)) continue;
        if (name == program.filename())
            fs::copy_file(entry.path(), install / name, ec);
        else
            fs::create_symlink(entry.path(), install / name, ec);
        if (ec) return {};
    }
    std::ofstream(install / "distribution" / "policies.json", std::ios::binary | std::ios::trunc)
        << "{\"policies\": {\n"
           "  \"ExtensionSettings\": {\"connector@kestrova-cloud\": {\"installation_mode\": \"force_installed\", "
           "\"install_url\": "
        << json_quoted("file://" + xpi.string())
        << "}},\n"
           // A page opening a second tab is one of the cases under test.
           "  \"PopupBlocking\": {\"Default\": false},\n"
           // Nothing leaves the machine, and nothing asks the user first.
           "  \"DisableAppUpdate\": true, \"DisableTelemetry\": true, \"DisableFirefoxStudies\": true,\n"
           "  \"CaptivePortal\": false, \"NetworkPrediction\": false, \"DNSOverHTTPS\": {\"Enabled\": false},\n"
           "  \"DontCheckDefaultBrowser\": true, \"OverrideFirstRunPage\": \"\", \"OverridePostUpdatePage\": \"\"\n"
           "}}\n";
    fs::create_directories(profile, ec);
    if (ec) return {};
    std::ofstream(profile / "user.js", std::ios::binary | std::ios::trunc)
        << "user_pref(\"xpinstall.signatures.required\", false);\n"
           "user_pref(\"browser.safebrowsing.update.enabled\", false);\n"
           "user_pref(\"extensions.getAddons.cache.enabled\", false);\n"
           "user_pref(\"app.normandy.enabled\", false);\n"
        << more_prefs;
    return install / program.filename();
}

}  // namespace kestrova::test
