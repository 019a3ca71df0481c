#include "shell/bridge_script.hpp"

#include <nlohmann/json.hpp>

namespace kavel::shell {
namespace {

// window.__KAVEL_SHELL__: core.invoke, event.listen, window.getCurrent().close, app.getVersion.
// Commands travel as JSON text through the "kavel" message handler; the reply is an envelope
// {ok, value} or {ok: false, error}. Events arrive through __KAVEL_SHELL_INTERNAL__.emit.
// __MEDIA__ takes the bundle's media script (js/native/kavel_shell_media.js).
constexpr const char* kScript = R"JS((function () {
  'use strict';
  if (location.protocol !== 'kavel:' || window.__KAVEL_SHELL__) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kavel;
  if (!handler) return;
  var VERSION = __VERSION__;
  var listeners = new Map();
  var nextListener = 1;
  function post(cmd, args) {
    var text = JSON.stringify({ cmd: String(cmd), args: (args === undefined || args === null) ? {} : args });
    return handler.postMessage(text).then(function (reply) {
      var envelope = JSON.parse(reply);
      if (envelope.ok) return envelope.value;
      throw envelope.error;
    });
  }
  var shell = {
    core: { invoke: function (cmd, args) { return post(cmd, args); } },
    event: {
      listen: function (name, handler) {
        var id = nextListener++;
        if (!listeners.has(name)) listeners.set(name, new Map());
        listeners.get(name).set(id, handler);
        return Promise.resolve(function () {
          var m = listeners.get(name);
          if (m) m.delete(id);
        });
      }
    },
    window: {
      getCurrent: function () {
        return { close: function () { return post('__shell_close_current', {}); } };
      }
    },
    app: { getVersion: function () { return Promise.resolve(VERSION); } }
  };
  __MEDIA__
  Object.freeze(shell.core); Object.freeze(shell.event); Object.freeze(shell.window); Object.freeze(shell.app);
  Object.defineProperty(window, '__KAVEL_SHELL__', { value: Object.freeze(shell), writable: false, configurable: false });
  Object.defineProperty(window, '__KAVEL_SHELL_INTERNAL__', {
    value: Object.freeze({
      emit: function (name, payload) {
        var m = listeners.get(name);
        if (!m) return;
        Array.from(m.values()).forEach(function (fn) {
          try { fn({ event: name, payload: payload }); } catch (e) { console.error(e); }
        });
      }
    }),
    writable: false, configurable: false
  });
})();)JS";

}  // namespace

std::string bridge_script(const std::string& version, const std::string& media_script) {
  std::string s = kScript;
  const std::string marker = "__VERSION__";
  s.replace(s.find(marker), marker.size(), nlohmann::json(version).dump());
  const std::string media = "__MEDIA__";
  s.replace(s.find(media), media.size(), media_script);
  return s;
}

}  // namespace kavel::shell
