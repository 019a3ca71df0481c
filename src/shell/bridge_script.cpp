/*
 * Builds the script that gives a page its command and event functions, by filling three markers in
 * a JavaScript template. In the page, invoke and close go through post, which writes the call as
 * JSON text, has send deliver it whole or in pieces, has receive gather the answer, and turns the
 * envelope into a value or a rejection. Pieces go one at a time, each waiting for the reply to the
 * one before, and an error reply stops the sending. Listeners sit in one map by event name, filled
 * by listen and read by emit.
 */
#include "shell/bridge_script.hpp"

#include <nlohmann/json.hpp>

#include "shell/bridge_message.hpp"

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
  // A long call goes in pieces of PIECE characters and a long answer comes back in pieces, so
  // the window never copies one whole; each piece sent or taken is told to the page as the
  // window event kavel:call-progress {cmd, part ("envio" or "respuesta"), done, total}.
  var PIECE = __PIECE__;
  var nextLong = 1;
  function progress(cmd, part, done, total) {
    try { window.dispatchEvent(new CustomEvent('kavel:call-progress', { detail: { cmd: cmd, part: part, done: done, total: total } })); } catch (e) {}
  }
  function send(cmd, text) {
    if (text.length <= PIECE) return handler.postMessage(text);
    var id = String(nextLong++), ends = [], at = 0;
    while (at < text.length) {
      var end = Math.min(text.length, at + PIECE);
      var c = text.charCodeAt(end - 1);
      if (end < text.length && c >= 0xD800 && c <= 0xDBFF) end--;  // never between a surrogate pair
      ends.push(end);
      at = end;
    }
    function next(k) {
      var head = '\u0001' + id + ' ' + k + ' ' + ends.length + '\n';
      return handler.postMessage(head + text.slice(k ? ends[k - 1] : 0, ends[k])).then(function (reply) {
        progress(cmd, 'envio', k + 1, ends.length);
        return k + 1 < ends.length && reply.indexOf('{"ok":true') === 0 ? next(k + 1) : reply;
      });
    }
    return next(0);
  }
  function receive(cmd, reply) {
    if (reply.charAt(0) !== '\u0002') return reply;
    var head = reply.slice(1).split(' '), id = head[0], count = Number(head[1]), parts = [];
    function next(k) {
      if (k === count) return parts.join('');
      return handler.postMessage('\u0002' + id + ' ' + k).then(function (piece) {
        if (piece.charAt(0) === '\u0003') return JSON.stringify({ ok: false, error: piece.slice(1) });
        parts.push(piece);
        progress(cmd, 'respuesta', k + 1, count);
        return next(k + 1);
      });
    }
    return next(0);
  }
  function post(cmd, args) {
    var text = JSON.stringify({ cmd: String(cmd), args: (args === undefined || args === null) ? {} : args });
    return send(String(cmd), text).then(function (reply) { return receive(String(cmd), reply); }).then(function (reply) {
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

// Each marker is replaced at its first occurrence only, so the template must not mention a marker
// ahead of the place meant for it. If a marker were missing from the template, find would give
// npos and replace would throw std::out_of_range.
std::string bridge_script(const std::string& version, const std::string& media_script) {
  std::string s = kScript;
  const std::string marker = "__VERSION__";
  // Dumping through JSON adds the quotes and escapes that make the version a JavaScript string
  // literal: 1.2 goes in as "1.2". Text that is not valid UTF-8 makes dump throw.
  s.replace(s.find(marker), marker.size(), nlohmann::json(version).dump());
  const std::string piece = "__PIECE__";
  // The page compares this number with text.length, which counts UTF-16 units, the unit of
  // kCallPieceChars. With 524288, a call of exactly that length goes whole and one unit more makes
  // two pieces.
  s.replace(s.find(piece), piece.size(), std::to_string(kCallPieceChars));
  const std::string media = "__MEDIA__";
  // The media script goes in as it is, so it must be valid statements at that point of the
  // function. It runs after the shell object is built and before it is frozen: there it can still
  // add members to shell and use post and listeners, which the page itself cannot reach.
  s.replace(s.find(media), media.size(), media_script);
  return s;
}

}  // namespace kavel::shell
