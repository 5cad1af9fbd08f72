#include "lib/VelCtrlLaunch.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "lib/VelCtrl.hpp"
#include "lib/VelLogger.hpp"
#include "platform/Paths.hpp"
#include "platform/Signals.hpp"

namespace vel_launch {
namespace {

constexpr std::string_view kVersionField = "{toolchain_ver}";

// The code points of strict UTF-8 (no overlong forms, surrogates or values past U+10FFFF);
// none at the first byte that breaks the rules.
std::optional<std::u32string> decode_utf8(std::string_view bytes) {
    std::u32string out;
    size_t i = 0;
    while (i < bytes.size()) {
        auto b = static_cast<unsigned char>(bytes[i]);
        // The high bits of the lead byte give the number of bytes that follow: 0xC3 one, 0xE2 two,
        // 0xF0 three. A stray continuation byte such as 0x82 gives -1.
        int extra = b < 0x80           ? 0
                    : (b >> 5) == 0x6  ? 1
                    : (b >> 4) == 0xE  ? 2
                    : (b >> 3) == 0x1E ? 3
                                       : -1;
        if (extra < 0 || bytes.size() - i <= static_cast<size_t>(extra)) return std::nullopt;
        // The shifted mask keeps the payload bits of the lead byte. For E2 82 AC it is 0x0F,
        // leaving 0x2; the followers then add 0x02 and 0x2C, which makes U+20AC.
        char32_t cp = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            auto c = static_cast<unsigned char>(bytes[i + k]);
            if ((c & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (c & 0x3F);
        }
        // The smallest value that needs each length: C0 80 would decode to 0, below 0x80, and is
        // refused as overlong.
        static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return std::nullopt;
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

std::string encode_utf8(std::u32string_view text) {
    std::string out;
    for (char32_t cp : text) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            continue;
        }
        // Indexed by the number of following bytes; index 0 is not reached, as ASCII is handled
        // above.
        static constexpr unsigned char kLead[] = {0, 0xC0, 0xE0, 0xF0};
        int extra = cp < 0x800 ? 1 : cp < 0x10000 ? 2 : 3;
        out += static_cast<char>(kLead[extra] | (cp >> (6 * extra)));
        for (int k = extra - 1; k >= 0; --k)
            out += static_cast<char>(0x80 | ((cp >> (6 * k)) & 0x3F));
    }
    return out;
}

// White space as Unicode counts it: the separators and the control characters that act as such.
bool is_space(char32_t c) {
    // U+FEFF is not in this list, so strip leaves a byte-order mark in place.
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

std::u32string_view strip(std::u32string_view line) {
    while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
    while (!line.empty() && is_space(line.back())) line.remove_suffix(1);
    return line;
}

// Lines end at "\r\n", "\r" or "\n"; a last line without an end counts too.
std::vector<std::string> stripped_lines(std::u32string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        // Without a line end, `end` is npos and substr takes the whole rest. Blank lines stay as
        // empty entries, while a final line end adds none: "a\r\n\r\nb\n" gives "a", "" and "b".
        size_t end = text.find_first_of(U"\r\n");
        lines.push_back(encode_utf8(strip(text.substr(0, end))));
        if (end == std::u32string_view::npos) break;
        size_t next = end + (text.substr(end, 2) == U"\r\n" ? 2 : 1);
        text.remove_prefix(next);
    }
    return lines;
}

std::string read_bytes(const std::string& cmd_file) {
    const auto path = platform::utf8_path(cmd_file);
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw CommandFileError("Command file " + cmd_file + " is a folder.");
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    if (in.is_open()) bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (!in.is_open() || in.bad())
        throw CommandFileError("Command file " + cmd_file + " can't be read.");
    return bytes;
}

}  // namespace

std::string with_version(std::string_view text, std::string_view velsky_ver) {
    std::string out;
    size_t at = 0, found;
    // The search goes on behind the replaced field, so a version text that itself holds the field
    // is not expanded again.
    while ((found = text.find(kVersionField, at)) != std::string_view::npos) {
        out.append(text.substr(at, found - at));
        out.append(velsky_ver);
        at = found + kVersionField.size();
    }
    out.append(text.substr(at));
    return out;
}

platform::Environment shell_environment(platform::Environment env, const std::string& velsky_ver,
                                        const ToolPaths& tools, char separator) {
    auto version = [&](const std::string& tool_path) {
        return with_version(tool_path, velsky_ver);
    };
    env.set("VELSKY_VER", velsky_ver);
    env.set("VELSKY_OLD_PATH", env.get("PATH").value_or(""));
    env.set("GIT_EXEC_PATH", version(tools.git_exe_path));
    env.set("GIT_TEMPLATE_DIR", version(tools.git_template_dir));
    env.set("GIT_CONFIG_NOSYSTEM", "1");
    env.set("PATH", version(tools.path) + separator + env.get("PATH").value_or(""));
    env.set("PYTHONHOME", version(tools.python_home));
    env.set("PYTHONPATH", version(tools.python_path));
    env.set("VELSKY_OLD_PS1", env.get("PROMPT").value_or(""));
    env.set("PROMPT", "(" + velsky_ver + ") " + env.get("PROMPT").value_or("$P$G"));
    env.set("ZEPHYR_SDK_INSTALL_DIR", version(tools.zephyr_sdk_path));
    env.set("ZEPHYR_TOOLCHAIN_VARIANT", "zephyr");
    return env;
}

std::vector<std::string> command_file_lines(const std::string& cmd_file) {
    std::error_code ec;
    if (cmd_file.empty() || !std::filesystem::exists(platform::utf8_path(cmd_file), ec)) return {};
    auto text = decode_utf8(read_bytes(cmd_file));
    if (!text) throw CommandFileError("Command file " + cmd_file + " is not UTF-8 text.");
    return stripped_lines(*text);
}

platform::Session session(platform::Environment env, std::vector<std::string> commands,
                          bool no_popup) {
    platform::Session s{std::move(env),
                        {"Velmora Zephyr (", "VELSKY_VER", ")"},
                        {
                            "╔═══════════════════════════════════════════╗",
                            "║     Velmora Zephyr Develop Environment    ║",
                            "╚═══════════════════════════════════════════╝",
                            "Type 'exit' to quit...",
                        },
                        std::move(commands),
                        !no_popup};
    return s;
}

bool launch_toolchain(const Launcher& launcher, const std::string& velsky_ver,
                      const std::string& cmd_file, bool no_popup) {
    const auto toolchain_dir =
        platform::utf8_path(platform::join_path(launcher.toolchain_path, velsky_ver));
    std::error_code ec;
    if (!std::filesystem::exists(toolchain_dir, ec)) {
        launcher.vel_log.print_log("Toolchain can't be empty.");
        return false;
    }
    platform::Environment env =
        shell_environment(platform::Environment::current(), velsky_ver, launcher.tools);
    std::vector<std::string> file_lines;
    try {
        file_lines = command_file_lines(cmd_file);
    } catch (const CommandFileError& e) {
        launcher.vel_log.print_log(e.what());
        return false;
    }
    platform::Session shell = session(std::move(env), std::move(file_lines), no_popup);
    shell.interpreter = launcher.interpreter;
    try {
        platform::run_session(shell);
    } catch (const platform::Interrupted&) {
        launcher.vel_log.print_log("Exit toolchain.");
    } catch (const platform::ProcessError& e) {
        launcher.vel_log.print_log(std::string("Start toolchain shell failed: ") + e.what());
        return false;
    }
    return true;
}

}  // namespace vel_launch

bool VelCtrl::launch_toolchain(const std::string& velsky_ver, const std::string& cmd_file,
                               bool no_popup) {
    // Filled by position: the six paths must follow the field order of ToolPaths, and as all are
    // strings, a swap would still compile. The interpreter keeps its default.
    vel_launch::Launcher launcher{
        toolchain_path,
        {path, git_exe_path, git_template_dir, python_home, python_path, zephyr_sdk_path},
        vel_log};
    return vel_launch::launch_toolchain(launcher, velsky_ver, cmd_file, no_popup);
}
