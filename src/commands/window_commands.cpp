// The window commands and the saving of generated files.
#include <system_error>

#include "commands/dispatcher.hpp"
#include "commands/window_texts.hpp"
#include "persistence/kept_files.hpp"
#include "shell/file_names.hpp"
#include "shell/shell.hpp"

namespace kavel::commands {
namespace {

template <class T>
Result<json> fail(const Result<T>& r) {
  return Result<json>::failure(r.error());
}

// Brings an open window up in the asked mode (a reused one reloads first). A step that fails
// (the window went away meanwhile) is the answer, for a new window and a reused one alike.
Status present_window(const std::string& l, bool fullscreen, bool reload) {
  if (reload)
    if (auto s = shell::reload_window(l); !s.ok()) return s;
  if (auto s = shell::set_fullscreen(l, fullscreen); !s.ok()) return s;
  if (auto s = shell::show_window(l); !s.ok()) return s;
  if (auto s = shell::unminimize_window(l); !s.ok()) return s;
  return shell::focus_window(l);
}

// Runs on the worker pool; every window request goes to the main thread.
Result<json> open_window_task(CommandContext& c) {
  auto label = arg_text(c.args, "label");
  if (!label.ok()) return fail(label);
  auto url = arg_text(c.args, "url");
  if (!url.ok()) return fail(url);
  auto fs = arg_opt_bool(c.args, "fullscreen");
  if (!fs.ok()) return fail(fs);
  bool fullscreen = fs->value_or(false);
  std::string l = *label, u = *url;
  return shell::call_on_main([l, u, fullscreen]() -> Result<json> {
    if (shell::has_window(l)) {
      if (auto s = present_window(l, fullscreen, true); !s.ok())
        return Result<json>::failure(texts::kModeFailed + s.error());
      return json{{"ok", true}, {"reused", true}, {"label", l}};
    }
    shell::WindowConfig cfg;
    cfg.label = l;
    cfg.url = u;
    cfg.title = texts::kPublicTitle;
    cfg.width = 1280;
    cfg.height = 720;
    cfg.min_width = 960;
    cfg.min_height = 540;
    cfg.visible = false;
    if (auto s = shell::create_window(cfg); !s.ok())
      return Result<json>::failure(texts::kCreateFailed + l + ": " + s.error());
    if (auto s = present_window(l, fullscreen, false); !s.ok())
      return Result<json>::failure(texts::kModeFailed + s.error());
    return json{{"ok", true}, {"reused", false}, {"label", l}};
  });
}

Result<json> close_window(CommandContext& c) {
  auto label = arg_text(c.args, "label");
  if (!label.ok()) return fail(label);
  if (!shell::has_window(*label)) return json{{"ok", true}, {"closed", false}, {"label", *label}};
  if (auto s = shell::close_window(*label); !s.ok()) return fail(s);
  return json{{"ok", true}, {"closed", true}, {"label", *label}};
}

Result<json> close_current_window(CommandContext& c) {
  if (c.window_label == "main") return Result<json>::failure(texts::kMainNotClosable);
  if (auto s = shell::close_window(c.window_label); !s.ok()) return fail(s);
  return json{{"ok", true}, {"closed", c.window_label}};
}

Result<json> window_status(CommandContext& c) {
  auto label = arg_text(c.args, "label");
  if (!label.ok()) return fail(label);
  return json{{"ok", true}, {"label", *label}, {"open", shell::has_window(*label)}};
}

Result<json> get_window_mode(CommandContext& c) {
  auto fs = shell::is_fullscreen(c.window_label);
  if (!fs.ok()) return fail(fs);
  return json{{"ok", true}, {"fullscreen", *fs}};
}

Result<json> toggle_fullscreen(CommandContext& c) {
  auto fs = shell::is_fullscreen(c.window_label);
  if (!fs.ok()) return fail(fs);
  if (auto s = shell::set_fullscreen(c.window_label, !*fs); !s.ok()) return fail(s);
  return json{{"ok", true}, {"fullscreen", !*fs}};
}

}  // namespace

Result<std::filesystem::path> saved_file_path(const std::string& file_name) {
  using R = Result<std::filesystem::path>;
  auto folder = shell::saved_files_dir();
  if (!folder.ok()) return folder;
  std::error_code ec;
  std::filesystem::create_directories(*folder, ec);
  if (ec) return R::failure(ec.message());
  // What a save killed midway left here goes before this one is written.
  (void)persistence::remove_stale_partial_files(*folder);
  return shell::choose_free_path(*folder, shell::clean_file_name(file_name));
}

namespace {

Result<json> save_generated_file(CommandContext& c) {
  auto name = arg_text(c.args, "fileName");
  if (!name.ok()) return fail(name);
  auto content = arg_long_text(c.args, "content");
  if (!content.ok()) return fail(content);
  auto path = saved_file_path(*name);
  if (!path.ok()) return fail(path);
  // Whole or not at all: a full disk leaves no partial file in the folder.
  if (auto written = persistence::write_file_whole(*path, *content, {}, true); !written) return fail(written);
  return json{{"ok", true}, {"filePath", path->string()}};
}

}  // namespace

std::vector<CommandSpec> window_commands() {
  return {
      {"kavel_open_window", Thread::Async, open_window_task},
      {"kavel_close_window", Thread::Main, close_window},
      {"kavel_close_current_window", Thread::Main, close_current_window},
      {"kavel_window_status", Thread::Main, window_status},
      {"kavel_get_window_mode", Thread::Main, get_window_mode},
      {"kavel_toggle_fullscreen", Thread::Main, toggle_fullscreen},
      // A long file is written off the window thread.
      {"kavel_save_generated_file", Thread::Async, save_generated_file},
  };
}

}  // namespace kavel::commands
