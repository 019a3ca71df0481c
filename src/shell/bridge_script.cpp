#include "shell/bridge_script.hpp"

#include <nlohmann/json.hpp>

namespace kavel::shell {
namespace {

// window.__KAVEL_SHELL__: core.invoke, event.listen, window.getCurrent().close, app.getVersion.
// Commands travel as JSON text through the "kavel" message handler; the reply is an envelope
// {ok, value} or {ok: false, error}. Events arrive through __KAVEL_SHELL_INTERNAL__.emit.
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
  // Media of our scheme: WebKitGTK's media player takes no custom scheme, so an audio or
  // video element given a kavel: address plays the same bytes, fetched through the scheme,
  // from a data: address. Not a blob: address: WebKit opens those on its newer pipeline,
  // whose opening waits on the page's thread while a page going away waits on the opening,
  // and the page hangs for good. play() called meanwhile waits for the bytes; pause()
  // cancels that wait. The sounds are small, so the copy costs little.
  (function () {
    var Media = window.HTMLMediaElement;
    if (!Media || !window.fetch || !window.FileReader) return;
    var srcProp = Object.getOwnPropertyDescriptor(Media.prototype, 'src');
    if (!srcProp || !srcProp.set) return;
    var setSrc = srcProp.set, getSrc = srcProp.get;
    var play = Media.prototype.play, setAttr = Element.prototype.setAttribute;
    var copies = new Map();
    var mapped = new WeakMap();
    function dataAddress(blob) {
      return new Promise(function (resolve, reject) {
        var reader = new FileReader();
        reader.onload = function () { resolve(reader.result); };
        reader.onerror = function () { reject(reader.error); };
        reader.readAsDataURL(blob);
      });
    }
    function copyOf(href) {
      if (!copies.has(href)) {
        var p = fetch(href).then(function (r) {
          if (!r.ok) throw new Error(href + ': ' + r.status);
          return r.blob();
        }).then(dataAddress);
        p.catch(function () { copies.delete(href); });
        copies.set(href, p);
      }
      return copies.get(href);
    }
    function ownMedia(value) {
      try {
        var u = new URL(String(value), location.href);
        return u.protocol === 'kavel:' ? u.href : null;
      } catch (e) { return null; }
    }
    function assign(el, value) {
      var href = ownMedia(value);
      if (!href) {
        mapped.delete(el);
        return setSrc.call(el, value);
      }
      var entry = { href: href, pauses: 0 };
      entry.ready = copyOf(href).then(function (address) {
        if (mapped.get(el) === entry) setSrc.call(el, address);
      }, function () {
        if (mapped.get(el) === entry) setSrc.call(el, href);  // the element reports the failure itself
      });
      mapped.set(el, entry);
    }
    Object.defineProperty(Media.prototype, 'src', {
      configurable: true, enumerable: srcProp.enumerable,
      get: function () { var e = mapped.get(this); return e ? e.href : getSrc.call(this); },
      set: function (value) { assign(this, value); }
    });
    var pause = Media.prototype.pause;
    Media.prototype.play = function () {
      var e = mapped.get(this), el = this;
      if (!e) return play.call(this);
      var pauses = e.pauses;
      return e.ready.then(function () {
        if (e.pauses !== pauses) throw new DOMException('The play() request was interrupted by a call to pause().', 'AbortError');
        return play.call(el);
      });
    };
    Media.prototype.pause = function () {
      var e = mapped.get(this);
      if (e) e.pauses += 1;  // a play() still waiting for the bytes does not start
      return pause.call(this);
    };
    Element.prototype.setAttribute = function (name, value) {
      if (this instanceof Media && String(name).toLowerCase() === 'src') return assign(this, value);
      return setAttr.call(this, name, value);
    };
    var NativeAudio = window.Audio;
    if (typeof NativeAudio === 'function') {
      var Audio = function Audio(src) {
        var a = new NativeAudio();
        if (src !== undefined) a.src = src;
        return a;
      };
      Audio.prototype = NativeAudio.prototype;
      window.Audio = Audio;
    }
  })();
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

std::string bridge_script(const std::string& version) {
  std::string s = kScript;
  const std::string marker = "__VERSION__";
  s.replace(s.find(marker), marker.size(), nlohmann::json(version).dump());
  return s;
}

}  // namespace kavel::shell
