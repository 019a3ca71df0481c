// Injected by the shell into every page of our scheme, before the page's own scripts, as
// part of the shell bridge (read from the bundle at start).
// Media of our scheme: WebKitGTK's media player takes no custom scheme, so an audio or
// video element given a kavel: address plays the same bytes, fetched through the scheme,
// from a data: address. Not a blob: address: WebKit opens those on its newer pipeline,
// whose opening waits on the page's thread while a page going away waits on the opening,
// and the page hangs for good. play() called meanwhile waits for the bytes; pause()
// cancels that wait. The sounds are small, so the copy costs little.
(function () {
  'use strict';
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
