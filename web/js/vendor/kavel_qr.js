// KavelQR: a small QR Code encoder for the LAN links. One symbol size: version 4
// (33 x 33 modules), error-correction level M, byte mode, at most 62 bytes of UTF-8.
// The mask is chosen by the standard's penalty score; the image is an SVG.
(function (root) {
  "use strict";

  var texts = {
    tooLong: "La URL es demasiado larga para el QR local de KAVEL.",
    label: "Código QR"
  };

  var SIZE = 33;
  var MAX_BYTES = 62;
  var DATA_CODEWORDS = 64;
  var BLOCKS = 2;
  var EC_PER_BLOCK = 18;
  var ALIGNMENT_CENTER = 26;
  var MASKS = [0, 1, 2, 3, 4, 5, 7];

  function utf8(text) {
    if (typeof TextEncoder !== "undefined") return Array.from(new TextEncoder().encode(text));
    var s = unescape(encodeURIComponent(text));
    var out = [];
    for (var i = 0; i < s.length; i++) out.push(s.charCodeAt(i));
    return out;
  }

  // GF(256) with the polynomial 0x11D.
  var EXP = new Array(512);
  var LOG = new Array(256);
  (function () {
    var x = 1;
    for (var i = 0; i < 255; i++) {
      EXP[i] = x;
      LOG[x] = i;
      x <<= 1;
      if (x & 0x100) x ^= 0x11d;
    }
    for (var j = 255; j < 512; j++) EXP[j] = EXP[j - 255];
  })();

  function gfMul(a, b) {
    return a === 0 || b === 0 ? 0 : EXP[LOG[a] + LOG[b]];
  }

  // The generator with roots alpha^0 .. alpha^(n-1), highest power first (leading 1 left out).
  function generator(n) {
    var g = [1];
    for (var i = 0; i < n; i++) {
      var next = new Array(g.length + 1).fill(0);
      for (var j = 0; j < g.length; j++) {
        next[j] ^= g[j];
        next[j + 1] ^= gfMul(g[j], EXP[i]);
      }
      g = next;
    }
    return g.slice(1);
  }
  var GENERATOR = generator(EC_PER_BLOCK);

  function remainder(data) {
    var rem = new Array(EC_PER_BLOCK).fill(0);
    for (var i = 0; i < data.length; i++) {
      var factor = data[i] ^ rem.shift();
      rem.push(0);
      for (var j = 0; j < EC_PER_BLOCK; j++) rem[j] ^= gfMul(GENERATOR[j], factor);
    }
    return rem;
  }

  // Mode 0100, 8-bit count, the bytes, terminator, zero bits to the byte, pads EC 11.
  function dataCodewords(bytes) {
    var bits = [];
    function put(value, length) {
      for (var i = length - 1; i >= 0; i--) bits.push((value >>> i) & 1);
    }
    put(4, 4);
    put(bytes.length, 8);
    bytes.forEach(function (b) { put(b, 8); });
    var capacity = DATA_CODEWORDS * 8;
    put(0, Math.min(4, capacity - bits.length));
    while (bits.length % 8) bits.push(0);
    var words = [];
    for (var i = 0; i < bits.length; i += 8) {
      var w = 0;
      for (var k = 0; k < 8; k++) w = (w << 1) | bits[i + k];
      words.push(w);
    }
    for (var pad = 0xec; words.length < DATA_CODEWORDS; pad ^= 0xec ^ 0x11) words.push(pad);
    return words;
  }

  // Both blocks' data interleaved, then both blocks' error correction.
  function codewords(bytes) {
    var data = dataCodewords(bytes);
    var per = DATA_CODEWORDS / BLOCKS;
    var blocks = [];
    for (var b = 0; b < BLOCKS; b++) {
      var d = data.slice(b * per, (b + 1) * per);
      blocks.push({ data: d, ec: remainder(d) });
    }
    var out = [];
    for (var i = 0; i < per; i++) blocks.forEach(function (bl) { out.push(bl.data[i]); });
    for (var j = 0; j < EC_PER_BLOCK; j++) blocks.forEach(function (bl) { out.push(bl.ec[j]); });
    return out;
  }

  function grid(value) {
    var g = [];
    for (var r = 0; r < SIZE; r++) g.push(new Array(SIZE).fill(value));
    return g;
  }

  // The function patterns of version 4; `fn` marks their modules.
  function functionPatterns() {
    var m = grid(false);
    var fn = grid(false);
    function set(r, c, dark) {
      if (r < 0 || c < 0 || r >= SIZE || c >= SIZE) return;
      m[r][c] = dark;
      fn[r][c] = true;
    }
    [[0, 0], [0, SIZE - 7], [SIZE - 7, 0]].forEach(function (p) {
      for (var dr = -1; dr <= 7; dr++)
        for (var dc = -1; dc <= 7; dc++) {
          var ring = Math.max(Math.abs(dr - 3), Math.abs(dc - 3));
          set(p[0] + dr, p[1] + dc, ring !== 2 && ring !== 4);
        }
    });
    for (var i = 8; i < SIZE - 8; i++) {
      set(6, i, i % 2 === 0);
      set(i, 6, i % 2 === 0);
    }
    for (var ar = -2; ar <= 2; ar++)
      for (var ac = -2; ac <= 2; ac++)
        set(ALIGNMENT_CENTER + ar, ALIGNMENT_CENTER + ac, Math.max(Math.abs(ar), Math.abs(ac)) !== 1);
    set(4 * 4 + 9, 8, true);
    // Reserve both format areas; their bits are written per mask.
    for (var k = 0; k < 9; k++) {
      set(8, k, m[8][k]);
      set(k, 8, m[k][8]);
    }
    for (var t = 0; t < 8; t++) {
      set(8, SIZE - 1 - t, false);
      set(SIZE - 1 - t, 8, m[SIZE - 1 - t][8]);
    }
    return { modules: m, fn: fn };
  }

  // Two-column zigzag from the bottom-right, skipping the timing column and function modules.
  function placeCodewords(m, fn, words) {
    var bit = 0;
    var total = words.length * 8;
    for (var right = SIZE - 1; right >= 1; right -= 2) {
      if (right === 6) right = 5;
      var upward = ((right + 1) & 2) === 0;
      for (var v = 0; v < SIZE; v++) {
        var r = upward ? SIZE - 1 - v : v;
        for (var j = 0; j < 2; j++) {
          var c = right - j;
          if (fn[r][c]) continue;
          m[r][c] = bit < total ? ((words[bit >>> 3] >>> (7 - (bit & 7))) & 1) === 1 : false;
          bit++;
        }
      }
    }
  }

  function masked(mask, i, j) {
    switch (mask) {
      case 0: return (i + j) % 2 === 0;
      case 1: return i % 2 === 0;
      case 2: return j % 3 === 0;
      case 3: return (i + j) % 3 === 0;
      case 4: return (Math.floor(i / 2) + Math.floor(j / 3)) % 2 === 0;
      case 5: return ((i * j) % 2) + ((i * j) % 3) === 0;
      case 6: return (((i * j) % 2) + ((i * j) % 3)) % 2 === 0;
      default: return (((i + j) % 2) + ((i * j) % 3)) % 2 === 0;
    }
  }

  // Level M (00) and the mask, BCH 0x537, XOR 0x5412; bit 14 first.
  function formatBits(mask) {
    var data = mask;
    var rem = data;
    for (var i = 0; i < 10; i++) rem = (rem << 1) ^ ((rem >>> 9) * 0x537);
    return ((data << 10) | rem) ^ 0x5412;
  }

  function writeFormat(m, mask) {
    var bits = formatBits(mask);
    function bit(i) { return ((bits >>> i) & 1) === 1; }
    for (var i = 0; i <= 5; i++) m[i][8] = bit(i);
    m[7][8] = bit(6);
    m[8][8] = bit(7);
    m[8][7] = bit(8);
    for (var k = 9; k < 15; k++) m[8][14 - k] = bit(k);
    for (var a = 0; a < 8; a++) m[8][SIZE - 1 - a] = bit(a);
    for (var b = 8; b < 15; b++) m[SIZE - 15 + b][8] = bit(b);
    m[SIZE - 8][8] = true;
  }

  function runPenalty(line) {
    var score = 0;
    var run = 1;
    for (var i = 1; i <= line.length; i++) {
      if (i < line.length && line[i] === line[i - 1]) {
        run++;
        continue;
      }
      if (run >= 5) score += 3 + (run - 5);
      run = 1;
    }
    return score;
  }

  var FINDER_LIKE = [
    [true, false, true, true, true, false, true, false, false, false, false],
    [false, false, false, false, true, false, true, true, true, false, true]
  ];

  function finderPenalty(line) {
    var score = 0;
    for (var s = 0; s + 11 <= line.length; s++)
      FINDER_LIKE.forEach(function (p) {
        for (var k = 0; k < 11; k++) if (line[s + k] !== p[k]) return;
        score += 40;
      });
    return score;
  }

  function penalty(m) {
    var score = 0;
    var dark = 0;
    for (var r = 0; r < SIZE; r++) {
      var column = [];
      for (var c = 0; c < SIZE; c++) {
        column.push(m[c][r]);
        if (m[r][c]) dark++;
        if (r + 1 < SIZE && c + 1 < SIZE && m[r][c] === m[r][c + 1] && m[r][c] === m[r + 1][c] &&
            m[r][c] === m[r + 1][c + 1])
          score += 3;
      }
      score += runPenalty(m[r]) + runPenalty(column) + finderPenalty(m[r]) + finderPenalty(column);
    }
    score += Math.floor(Math.abs((dark * 100) / (SIZE * SIZE) - 50) / 5) * 10;
    return score;
  }

  function encode(text) {
    var bytes = utf8(String(text == null ? "" : text));
    if (bytes.length > MAX_BYTES) throw new Error(texts.tooLong);
    var words = codewords(bytes);
    var best = null;
    var bestScore = Infinity;
    MASKS.forEach(function (mask) {
      var base = functionPatterns();
      var m = base.modules;
      placeCodewords(m, base.fn, words);
      for (var i = 0; i < SIZE; i++)
        for (var j = 0; j < SIZE; j++) if (!base.fn[i][j] && masked(mask, i, j)) m[i][j] = !m[i][j];
      writeFormat(m, mask);
      var score = penalty(m);
      if (score < bestScore) {
        bestScore = score;
        best = m;
      }
    });
    return best;
  }

  function settings(options) {
    var o = options || {};
    function whole(v, fallback) {
      var n = Number(v);
      return v === undefined || v === null || !isFinite(n) || n < 0 ? fallback : Math.floor(n);
    }
    return {
      quiet: whole(o.quiet, 4),
      scale: Math.max(1, whole(o.scale, 6)),
      background: o.background == null ? "#ffffff" : String(o.background),
      foreground: o.foreground == null ? "#000000" : String(o.foreground)
    };
  }

  function pathData(matrix, s) {
    var d = "";
    for (var r = 0; r < SIZE; r++)
      for (var c = 0; c < SIZE; c++)
        if (matrix[r][c]) d += "M" + (c + s.quiet) * s.scale + " " + (r + s.quiet) * s.scale + "h" + s.scale + "v" +
          s.scale + "h-" + s.scale + "z";
    return d;
  }

  function escapeAttribute(v) {
    return v.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
  }

  function svg(text, options) {
    var s = settings(options);
    var size = (SIZE + 2 * s.quiet) * s.scale;
    return '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ' + size + " " + size + '" width="' + size +
      '" height="' + size + '" role="img" aria-label="' + texts.label + '"><rect width="100%" height="100%" fill="' +
      escapeAttribute(s.background) + '"/><path fill="' + escapeAttribute(s.foreground) + '" d="' +
      pathData(encode(text), s) + '"/></svg>';
  }

  // Builds the image as elements (no markup parsing).
  function renderSvg(container, text, options) {
    if (!container) return;
    var value = text == null ? "" : String(text);
    while (container.firstChild) container.removeChild(container.firstChild);
    container.setAttribute("data-qr-value", value);
    if (!value) return;
    var matrix = encode(value);
    var s = settings(options);
    var size = String((SIZE + 2 * s.quiet) * s.scale);
    var doc = container.ownerDocument;
    var ns = "http://www.w3.org/2000/svg";
    var image = doc.createElementNS(ns, "svg");
    [["viewBox", "0 0 " + size + " " + size], ["width", size], ["height", size], ["role", "img"],
      ["aria-label", texts.label]].forEach(function (a) { image.setAttribute(a[0], a[1]); });
    var rect = doc.createElementNS(ns, "rect");
    rect.setAttribute("width", "100%");
    rect.setAttribute("height", "100%");
    rect.setAttribute("fill", s.background);
    var path = doc.createElementNS(ns, "path");
    path.setAttribute("fill", s.foreground);
    path.setAttribute("d", pathData(matrix, s));
    image.appendChild(rect);
    image.appendChild(path);
    container.appendChild(image);
  }

  var KavelQR = { encode: encode, svg: svg, renderSvg: renderSvg, version: 4, maxBytes: MAX_BYTES, texts: texts };
  if (root) root.KavelQR = KavelQR;
  if (typeof module === "object" && module && module.exports) module.exports = KavelQR;
})(typeof window !== "undefined" ? window : typeof globalThis !== "undefined" ? globalThis : null);
