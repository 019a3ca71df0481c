/* KAVEL DORUN · capa UX: preferencias del operador, bienvenida y botones
 * de utilidades del lobby. Se registra antes del núcleo (v15_ux.js). */
(function (global) {
  "use strict";

  var doc = global.document;
  var TEXT = {
    soon: "Próximamente",
    soonButtons: ["🖥 MULTI-PC · PRÓXIMAMENTE", "🌐 ONLINE · PRÓXIMAMENTE", "🥋 MULTI-TATAMI · PRÓXIMAMENTE"],
    history: "▦ HISTORIAL",
    judges: "🎮 JUECES / MANDOS",
    settings: "⚙ CONFIGURACIÓN",
    welcomeTitle: "BIENVENIDO A KAVEL DORUN",
    welcomeSub: "Configuración inicial rápida.",
    welcomeSteps: [
      { title: "REGLAMENTO", text: "WT 2026 · Mejor de 3.", mark: "✓" },
      { title: "JUECES J1 / J2", text: "Conectá y asigná los controles físicos.", button: "CONFIGURAR" },
      { title: "PANTALLA PÚBLICA", text: "Disponible desde Setup y la barra inferior.", mark: "TV" }
    ],
    start: "COMENZAR",
    settingsKicker: "PREFERENCIAS DEL OPERADOR",
    settingsTitle: "CONFIGURACIÓN",
    settingsSub: "Ajustes habituales de KAVEL, agrupados por función.",
    product: "KAVEL DORUN ",
    defaultVersion: "2.4.9",
    quickTitle: "COMBATE RÁPIDO",
    quickSub: "Perfil que se carga al crear una pelea.",
    profiles: [["WT_2026_BEST_OF_THREE", "WT 2026 · Mejor de 3"], ["WT_2026_TRADITIONAL", "WT 2026 · Acumulativo"]],
    audioTitle: "AUDIO",
    audioSub: "Gong, beep y alertas de competencia.",
    effects: "EFECTOS",
    effectsSub: "Sonidos de competencia",
    perfTitle: "RENDIMIENTO",
    perfFallback: "Detección automática disponible.",
    perfChoices: [["auto", "AUTOMÁTICO · RECOMENDADO"], ["normal", "NORMAL · VISUAL COMPLETO"], ["performance", "RENDIMIENTO · PC BÁSICA"]],
    updatesTitle: "ACTUALIZACIONES",
    updatesSub: "Mantené KAVEL al día sin salir del programa.",
    cancel: "CANCELAR",
    save: "GUARDAR CAMBIOS"
  };
  var KEYS = {
    onboarding: KAVEL_STORAGE_KEYS.v15OnboardingDone,
    profile: KAVEL_STORAGE_KEYS.v15DefaultRulesProfile,
    audio: KAVEL_STORAGE_KEYS.audioConfig
  };

  function readLocal(key) { return global.KavelStorage.text("local", key); }
  function writeLocal(key, v) { global.KavelStorage.setText("local", key, v); }

  function button(ux, text, cls, onClick) {
    var b = ux.el("button", cls || "kavel-v15-btn", text);
    b.type = "button";
    if (onClick) b.addEventListener("click", onClick);
    return b;
  }

  // ---------------------------------------------------------------- lobby

  function buildLobby(ux) {
    var cards = doc.querySelectorAll(".module-card");
    if (cards.length < 2 || doc.getElementById("kavel-v15-utility")) return;
    var block = ux.el("section", "kavel-v15-utility kavel-lobby-utility");
    block.id = "kavel-v15-utility";
    var soon = ux.el("div", "kavel-v15-utility-row kavel-lobby-soon");
    TEXT.soonButtons.forEach(function (t) {
      var b = button(ux, t, "kavel-v15-util-btn");
      b.disabled = true;
      b.title = TEXT.soon;
      soon.appendChild(b);
    });
    var tools = ux.el("div", "kavel-v15-utility-row kavel-lobby-tools");
    tools.appendChild(button(ux, TEXT.history, "kavel-v15-util-btn", function () { ux.navigate("historial.html"); }));
    tools.appendChild(button(ux, TEXT.judges, "kavel-v15-util-btn", function () { ux.navigate("diagnostico.html"); }));
    tools.appendChild(button(ux, TEXT.settings, "kavel-v15-util-btn", function () { openSettings(ux); }));
    block.appendChild(soon);
    block.appendChild(tools);
    var modules = cards[1].parentNode;
    modules.parentNode.insertBefore(block, modules.nextSibling);
    if (readLocal(KEYS.onboarding) !== "1") showWelcome(ux);
  }

  function showWelcome(ux) {
    if (doc.getElementById("kavel-v15-welcome")) return;
    var finish = function () {
      writeLocal(KEYS.onboarding, "1");
      var d = doc.getElementById("kavel-v15-welcome");
      if (d) d.remove();
    };
    var o = ux.overlay("kavel-v15-welcome", function () { /* the welcome closes with its buttons */ });
    o.card.appendChild(ux.el("h2", "kavel-v15-dialog-title", TEXT.welcomeTitle));
    o.card.appendChild(ux.el("p", "kavel-v15-dialog-sub", TEXT.welcomeSub));
    var list = ux.el("ol", "kavel-v15-steps");
    TEXT.welcomeSteps.forEach(function (s) {
      var li = ux.el("li", "kavel-v15-step");
      li.appendChild(ux.el("strong", "", s.title));
      li.appendChild(ux.el("span", "", s.text));
      if (s.mark) li.appendChild(ux.el("em", "kavel-v15-step-mark", s.mark));
      if (s.button) {
        li.appendChild(button(ux, s.button, "kavel-v15-btn", function () {
          finish();
          ux.navigate("diagnostico.html?from=onboarding");
        }));
      }
      list.appendChild(li);
    });
    o.card.appendChild(list);
    o.card.appendChild(button(ux, TEXT.start, "kavel-v15-btn kavel-v15-btn-primary", finish));
  }

  // ---------------------------------------------------------------- settings

  function readAudio() {
    try {
      var v = JSON.parse(readLocal(KEYS.audio));
      return v && typeof v === "object" && !Array.isArray(v) ? v : {};
    } catch (_) { return {}; }
  }

  function choiceGroup(ux, name, choices, current, onChange) {
    var group = ux.el("div", "kavel-v15-choices");
    choices.forEach(function (c) {
      var label = ux.el("label", "kavel-v15-choice");
      var input = ux.el("input");
      input.type = "radio";
      input.name = name;
      input.value = c[0];
      input.checked = c[0] === current;
      if (onChange) input.addEventListener("change", function () { if (input.checked) onChange(c[0]); });
      label.appendChild(input);
      label.appendChild(ux.el("span", "", c[1]));
      group.appendChild(label);
    });
    return group;
  }

  function checked(card, name) {
    var input = card.querySelector('input[name="' + name + '"]:checked');
    return input ? input.value : null;
  }

  function card(ux, title, sub) {
    var c = ux.el("section", "kavel-v15-settings-card");
    c.appendChild(ux.el("h3", "", title));
    var s = ux.el("p", "kavel-v15-card-sub", sub);
    c.appendChild(s);
    return c;
  }

  function openSettings(ux) {
    if (doc.getElementById("kavel-v15-settings")) return false;
    var close = function () { var d = doc.getElementById("kavel-v15-settings"); if (d) d.remove(); };
    var o = ux.overlay("kavel-v15-settings", close);
    var head = ux.el("header", "kavel-v15-settings-head");
    head.appendChild(ux.el("div", "kavel-v15-kicker", TEXT.settingsKicker));
    head.appendChild(ux.el("h2", "kavel-v15-dialog-title", TEXT.settingsTitle));
    head.appendChild(ux.el("p", "kavel-v15-dialog-sub", TEXT.settingsSub));
    var version = ux.el("div", "kavel-v15-version", TEXT.product + ((global.KAVEL_APP && global.KAVEL_APP.version) || TEXT.defaultVersion));
    head.appendChild(version);
    if (ux.native) {
      ux.native.getAppVersion().then(function (v) { if (v) version.textContent = TEXT.product + v; });
    }
    o.card.appendChild(head);
    var grid = ux.el("div", "kavel-v15-settings-grid");

    var storedProfile = readLocal(KEYS.profile) === "WT_2026_TRADITIONAL" ? "WT_2026_TRADITIONAL" : "WT_2026_BEST_OF_THREE";
    var quick = card(ux, TEXT.quickTitle, TEXT.quickSub);
    quick.appendChild(choiceGroup(ux, "kavel-v15-profile", TEXT.profiles, storedProfile));
    grid.appendChild(quick);

    var audio = readAudio();
    var volume = Number(audio.volumen);
    var initial = isFinite(volume) && audio.volumen !== null && volume >= 0 && volume <= 1 ? Math.round(volume * 100) : 70;
    var audioCard = card(ux, TEXT.audioTitle, TEXT.audioSub);
    var slider = ux.el("input", "kavel-v15-volume");
    slider.type = "range";
    slider.min = "0";
    slider.max = "100";
    slider.value = String(initial);
    var pct = ux.el("span", "kavel-v15-volume-pct", initial + "%");
    slider.addEventListener("input", function () { pct.textContent = slider.value + "%"; });
    audioCard.appendChild(slider);
    audioCard.appendChild(pct);
    var sw = ux.el("label", "kavel-v15-switch");
    var effects = ux.el("input");
    effects.type = "checkbox";
    effects.className = "kavel-v15-effects";
    effects.checked = audio.efectosActivados !== false;
    sw.appendChild(effects);
    sw.appendChild(ux.el("strong", "", TEXT.effects));
    sw.appendChild(ux.el("span", "", TEXT.effectsSub));
    audioCard.appendChild(sw);
    grid.appendChild(audioCard);

    var P = global.KavelPerformance;
    var perfCard = card(ux, TEXT.perfTitle, P ? P.deviceSummary() : TEXT.perfFallback);
    var perfSub = perfCard.querySelector(".kavel-v15-card-sub");
    var state = P ? P.getState() : { preference: "auto" };
    perfCard.appendChild(choiceGroup(ux, "kavel-v15-performance", TEXT.perfChoices, state.preference, function (value) {
      if (!P) return;
      perfSub.textContent = P.deviceSummary(P.setPreference(value));
    }));
    grid.appendChild(perfCard);

    var updates = card(ux, TEXT.updatesTitle, TEXT.updatesSub);
    var mount = ux.el("div", "kavel-v15-updates-mount");
    updates.appendChild(mount);
    try {
      if (global.KavelUpdater && typeof global.KavelUpdater.mountSettings === "function") global.KavelUpdater.mountSettings(mount);
    } catch (err) { console.warn("[KAVEL DORUN] Actualizaciones", err); }
    grid.appendChild(updates);
    o.card.appendChild(grid);

    var actions = ux.el("div", "kavel-v15-actions");
    actions.appendChild(button(ux, TEXT.cancel, "kavel-v15-btn kavel-v15-btn-ghost", close));
    actions.appendChild(button(ux, TEXT.save, "kavel-v15-btn kavel-v15-btn-primary", function () {
      writeLocal(KEYS.profile, checked(quick, "kavel-v15-profile") || storedProfile);
      var merged = readAudio();
      merged.volumen = Number(slider.value) / 100;
      merged.efectosActivados = effects.checked;
      writeLocal(KEYS.audio, JSON.stringify(merged));
      var perf = checked(perfCard, "kavel-v15-performance");
      if (P && perf) P.setPreference(perf);
      close();
    }));
    o.card.appendChild(actions);
    return true;
  }

  var parts = global.KavelV15Parts = global.KavelV15Parts || [];
  parts.push(function (ux) {
    ux.openSettings = function () { return openSettings(ux); };
    if (ux.page === "index.html") buildLobby(ux);
  });
})(window);
