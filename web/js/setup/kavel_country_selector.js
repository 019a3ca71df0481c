/* KAVEL DORUN · selector de países con bandera: botón por competidor y diálogo
 * con frecuentes, catálogo completo y búsqueda. */
(function () {
  "use strict";

  var TEXT = {
    change: "CAMBIAR",
    unassigned: "Sin asignar",
    title: "SELECCIONAR PAÍS",
    subtitle: "Elegí la bandera del competidor",
    favourites: "WT / FRECUENTES",
    all: "TODOS LOS PAÍSES",
    allNote: function (n) {
      return "Catálogo mundial · " + n + " banderas";
    },
    search: "Buscar país o código...",
    count: function (n) {
      return n + " países disponibles";
    },
    close: "×",
    globe: "🌐"
  };
  var MODAL_ID = "kavel-country-modal";

  function catalog() {
    return Array.isArray(window.KAVEL_COUNTRY_CATALOG) ? window.KAVEL_COUNTRY_CATALOG : [];
  }

  function normCode(code) {
    return code === null || code === undefined ? "" : String(code).trim().toLowerCase();
  }

  function country(code) {
    var c = normCode(code);
    if (!c) return null;
    var by = window.KAVEL_COUNTRY_BY_CODE;
    if (by && Object.prototype.hasOwnProperty.call(by, c)) return by[c];
    return typeof window.kavelGetCountry === "function" ? window.kavelGetCountry(c) : null;
  }

  function flagOf(code, entry) {
    if (entry && entry.flag) return entry.flag;
    return typeof window.kavelGetCountryFlag === "function" ? window.kavelGetCountryFlag(code) : "banderas/" + normCode(code) + ".png";
  }

  function el(tag, cls, text) {
    var node = document.createElement(tag);
    if (cls) node.className = cls;
    if (text !== undefined && text !== null) node.textContent = text;
    return node;
  }

  function flagImg(code, entry) {
    var img = el("img", "kcs-flag");
    img.alt = "";
    img.draggable = false;
    img.setAttribute("src", flagOf(code, entry));
    img.addEventListener("error", function () {
      img.classList.add("kcs-flag-missing");
    });
    return img;
  }

  function hosts(category) {
    var all = Array.prototype.slice.call(document.querySelectorAll("[data-country-category]"));
    return category === undefined ? all : all.filter(function (h) {
      return h.getAttribute("data-country-category") === category;
    });
  }

  function linkedSelect(host) {
    var id = host.getAttribute("data-country-select-target");
    return id ? document.getElementById(id) : null;
  }

  function selectedCode(host) {
    var select = linkedSelect(host);
    if (select && normCode(select.value)) return normCode(select.value);
    var category = host.getAttribute("data-country-category");
    var hud = window.CONFIG_HUD;
    if (hud && typeof hud === "object" && normCode(hud[category])) return normCode(hud[category]);
    if (normCode(host.getAttribute("data-country-selected"))) return normCode(host.getAttribute("data-country-selected"));
    return normCode(host.getAttribute("data-default-country")) || "ar";
  }

  function draw(host) {
    var code = selectedCode(host);
    var entry = country(code);
    host.setAttribute("data-country-selected", code);
    while (host.firstChild) host.removeChild(host.firstChild);
    var btn = el("button", "kcs-button");
    btn.type = "button";
    if (entry) {
      btn.appendChild(flagImg(code, entry));
      var texts = el("span", "kcs-texts");
      texts.appendChild(el("span", "kcs-name", entry.name));
      texts.appendChild(el("span", "kcs-label", entry.label));
      btn.appendChild(texts);
    } else {
      btn.appendChild(el("span", "kcs-globe", TEXT.globe));
      btn.appendChild(el("span", "kcs-texts")).appendChild(el("span", "kcs-name", TEXT.unassigned));
    }
    btn.appendChild(el("span", "kcs-change", TEXT.change));
    btn.addEventListener("click", function () {
      kavelOpenCountrySelector(host.getAttribute("data-country-category"), host);
    });
    host.appendChild(btn);
    host.classList.add("kcs-host");
  }

  function redraw(category) {
    hosts(category).forEach(draw);
  }

  function saveHud() {
    try {
      if (typeof window.kavelSaveConfig === "function") window.kavelSaveConfig();
      else if (typeof window.kavelWriteStorage === "function") {
        var key = window.KAVEL_APP && window.KAVEL_APP.storage ? window.KAVEL_APP.storage.config : KAVEL_APP.storage.config;
        window.kavelWriteStorage(key, window.CONFIG_HUD);
      }
    } catch (err) {
      console.warn("[KAVEL DORUN] No se pudo guardar el país elegido", err);
    }
  }

  function kavelSelectCountry(category, code) {
    var c = normCode(code);
    var list = hosts(category);
    var wrote = false;
    list.forEach(function (host) {
      var select = linkedSelect(host);
      if (select) {
        var known = Array.prototype.some.call(select.options, function (o) {
          return o.value === c;
        });
        if (!known) {
          var opt = document.createElement("option");
          opt.value = c;
          opt.textContent = (country(c) || {}).name || c;
          select.appendChild(opt);
        }
        select.value = c;
        select.dispatchEvent(new Event("change", { bubbles: true }));
        wrote = true;
      }
      host.setAttribute("data-country-selected", c);
    });
    if (!wrote) {
      if (!window.CONFIG_HUD || typeof window.CONFIG_HUD !== "object") window.CONFIG_HUD = {};
      window.CONFIG_HUD[category] = c;
      saveHud();
    }
    redraw(category);
    window.dispatchEvent(new CustomEvent("kavel:country-changed", { detail: { category: category, code: c } }));
    return c;
  }

  function kavelSyncCountrySelector(hostId, code) {
    var host = document.getElementById(hostId);
    if (!host) return;
    if (code !== undefined && code !== null) {
      var select = linkedSelect(host);
      if (select) select.value = normCode(code);
      host.setAttribute("data-country-selected", normCode(code));
      var category = host.getAttribute("data-country-category");
      if (!select && window.CONFIG_HUD && typeof window.CONFIG_HUD === "object" && category) window.CONFIG_HUD[category] = normCode(code);
    }
    draw(host);
  }

  function fold(text) {
    return String(text || "")
      .toLowerCase()
      .normalize("NFD")
      .replace(/[\u0300-\u036f]/g, "");
  }

  function matches(entry, query) {
    if (!query) return true;
    return fold(entry.name).indexOf(query) !== -1 || fold(entry.label).indexOf(query) !== -1 || fold(entry.code).indexOf(query) !== -1;
  }

  // Order of a match: an exact code first, then a name that starts with the query,
  // then a code that starts with it, then the rest (catalogue order within each).
  function rank(entry, query) {
    var code = fold(entry.code);
    var label = fold(entry.label);
    if (code === query || label === query) return 0;
    if (fold(entry.name).indexOf(query) === 0) return 1;
    if (code.indexOf(query) === 0 || label.indexOf(query) === 0) return 2;
    return 3;
  }

  function ranked(query) {
    var shown = catalog().filter(function (entry) { return matches(entry, query); });
    if (!query) return shown;
    // On equal ranks the WT / FRECUENTES entries come first.
    var favourites = window.KAVEL_COUNTRY_FAVORITES || [];
    var fav = function (entry) { return favourites.indexOf(entry.code) >= 0 ? 0 : 1; };
    return shown.map(function (entry, i) { return { entry: entry, rank: rank(entry, query), fav: fav(entry), i: i }; })
      .sort(function (a, b) { return a.rank - b.rank || a.fav - b.fav || a.i - b.i; })
      .map(function (x) { return x.entry; });
  }

  function closeModal() {
    var modal = document.getElementById(MODAL_ID);
    if (modal && modal.parentNode) modal.parentNode.removeChild(modal);
    document.removeEventListener("keydown", onKey, true);
  }

  function onKey(ev) {
    if (ev.key === "Escape" || ev.key === "Esc") {
      ev.preventDefault();
      ev.stopPropagation();
      closeModal();
    }
  }

  function countryItem(entry, current, onPick) {
    var item = el("button", "kcs-item" + (entry.code === current ? " is-current" : ""));
    item.type = "button";
    item.setAttribute("data-code", entry.code);
    item.appendChild(flagImg(entry.code, entry));
    item.appendChild(el("span", "kcs-item-name", entry.name));
    item.appendChild(el("span", "kcs-item-label", entry.label));
    item.addEventListener("click", function () {
      onPick(entry.code);
    });
    return item;
  }

  function kavelOpenCountrySelector(category, fromHost) {
    closeModal();
    var host = fromHost || hosts(category)[0];
    var current = host ? selectedCode(host) : normCode(window.CONFIG_HUD && window.CONFIG_HUD[category]);
    var pick = function (code) {
      closeModal();
      kavelSelectCountry(category, code);
    };

    var overlay = el("div", "kcs-overlay");
    overlay.id = MODAL_ID;
    overlay.setAttribute("role", "dialog");
    overlay.setAttribute("aria-modal", "true");
    var card = el("div", "kcs-card");
    var head = el("div", "kcs-head");
    var titles = el("div", "kcs-titles");
    titles.appendChild(el("h2", "kcs-title", TEXT.title));
    titles.appendChild(el("p", "kcs-subtitle", TEXT.subtitle));
    head.appendChild(titles);
    var closeBtn = el("button", "kcs-close", TEXT.close);
    closeBtn.type = "button";
    closeBtn.setAttribute("aria-label", "Cerrar");
    closeBtn.addEventListener("click", closeModal);
    head.appendChild(closeBtn);
    card.appendChild(head);

    var favSection = el("section", "kcs-section kcs-favourites");
    favSection.appendChild(el("h3", "kcs-section-title", TEXT.favourites));
    var favGrid = el("div", "kcs-fav-grid");
    (window.KAVEL_COUNTRY_FAVORITES || []).forEach(function (code) {
      var entry = country(code);
      if (entry) favGrid.appendChild(countryItem(entry, current, pick));
    });
    favSection.appendChild(favGrid);
    card.appendChild(favSection);

    var allSection = el("section", "kcs-section kcs-all");
    var allHead = el("div", "kcs-all-head");
    allHead.appendChild(el("h3", "kcs-section-title", TEXT.all));
    allHead.appendChild(el("span", "kcs-all-note", TEXT.allNote(catalog().length)));
    allSection.appendChild(allHead);
    var search = el("input", "kcs-search");
    search.type = "search";
    search.placeholder = TEXT.search;
    search.setAttribute("autocomplete", "off");
    allSection.appendChild(search);
    var count = el("div", "kcs-count");
    allSection.appendChild(count);
    var list = el("div", "kcs-list");
    allSection.appendChild(list);
    card.appendChild(allSection);

    var render = function () {
      var query = fold(search.value.trim());
      while (list.firstChild) list.removeChild(list.firstChild);
      var shown = ranked(query);
      shown.forEach(function (entry) {
        list.appendChild(countryItem(entry, current, pick));
      });
      count.textContent = TEXT.count(shown.length);
    };
    search.addEventListener("input", render);
    render();

    overlay.appendChild(card);
    overlay.addEventListener("click", function (ev) {
      if (ev.target === overlay) closeModal();
    });
    document.addEventListener("keydown", onKey, true);
    (document.body || document.documentElement).appendChild(overlay);
    setTimeout(function () {
      try {
        search.focus();
      } catch (_) {
        /* focus is cosmetic */
      }
    }, 30);
    return overlay;
  }

  window.kavelSelectCountry = kavelSelectCountry;
  window.kavelSyncCountrySelector = kavelSyncCountrySelector;
  window.kavelOpenCountrySelector = kavelOpenCountrySelector;

  function init() {
    redraw();
  }
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", init);
  else init();
})();
